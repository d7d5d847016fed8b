// The signed-in shell: sidebar, banners, badges, the report toast, incoming
// assignment links and the screen of the selected item.
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, engApi } from "../api/commands";
import { onEvent } from "../api/shell";
import type { SessionStatusView } from "../api/types";
import { BrandLockup } from "../components/BrandLockup";
import { Dialog } from "../components/Dialog";
import { Icon } from "../components/Icon";
import { OfflineNotice } from "../components/basics";
import { ReconnectBanner } from "../components/ReconnectBanner";
import { Toast } from "../components/Toast";
import { useOnline } from "../components/useOnline";
import { formatError, isAuthRequired } from "../lib/errors";
import { readyReports } from "../lib/reports";
import { addIds, NOTICED_REPORT_TOASTS_KEY, OPENED_REPORTS_KEY, readIdSet } from "../lib/storage";
import { BugReportDialog } from "./BugReport";
import { bufferedUploads, useProjectsData } from "./projectsData";
import { SettingsScreen } from "./Settings";
import type { SimTab } from "./eng/SimulationsScreen";
import { AuthoredTaskView, EngTaskView, EvidenceScreen, ScreenLoading, SimulationsScreen } from "./lazyScreens";

export const SIDEBAR_GROUPS = [
  {
    label: "Work",
    items: [
      { id: "home", label: "Home", icon: "home" },
      { id: "projects", label: "Projects", icon: "projects" },
      { id: "simulations", label: "Simulations", icon: "simulations" },
    ],
  },
  {
    label: "Evidence",
    items: [
      { id: "profile", label: "Passport", icon: "person" },
      { id: "reports", label: "Reports", icon: "reports" },
      { id: "agent-sessions", label: "Agent sessions", icon: "agent-sessions" },
      { id: "analytics", label: "Analytics", icon: "analytics" },
    ],
  },
  {
    label: "Account",
    items: [
      { id: "connections", label: "Connections", icon: "connections" },
      { id: "settings", label: "Privacy & settings", icon: "settings" },
    ],
  },
] as const;

export type NavId = (typeof SIDEBAR_GROUPS)[number]["items"][number]["id"];

export interface ReportTarget {
  projectId?: string;
  reportId?: string;
  attemptId?: string;
}

export interface ShellProps {
  email: string | null;
  session: SessionStatusView | null;
  onSignOut: () => void;
  onSignInExpired: () => void;
  onContinueSession: () => void;
  onAcceptSimInvitation: (inv: { id: string; organizationName: string; simulationTitle: string }) => void;
  onTaskTimer: (running: boolean) => void;
}

export function AppShell(props: ShellProps) {
  const { email, session, onSignInExpired, onTaskTimer } = props;
  const [selected, setSelected] = useState<NavId>("home");
  const [bugOpen, setBugOpen] = useState(false);
  const [bugClosings, setBugClosings] = useState(0);
  const [attempt, setAttempt] = useState<{ id: string; kind: string } | null>(null);
  const [simTab, setSimTab] = useState("tasks");
  const [projectRow, setProjectRow] = useState<string | null>(null);
  const [report, setReport] = useState<(ReportTarget & { from: NavId }) | null>(null);
  const [invitationCount, setInvitationCount] = useState<number | null>(null);
  const [displayName, setDisplayName] = useState<string | null>(null);
  const [announced, setAnnounced] = useState(() => readIdSet(NOTICED_REPORT_TOASTS_KEY));
  // The reports opened on this computer, read again after each opening.
  const [openedIds, setOpenedIds] = useState(() => readIdSet(OPENED_REPORTS_KEY));
  const [linkError, setLinkError] = useState<string | null>(null);
  const [pendingLink, setPendingLink] = useState<string | null>(null);
  const [linkBusy, setLinkBusy] = useState(false);
  const online = useOnline();
  const projects = useProjectsData();
  const gone = useRef(false);
  const mainRef = useRef<HTMLElement>(null);
  const timerRef = useRef(onTaskTimer);
  timerRef.current = onTaskTimer;

  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
      timerRef.current(false);
    };
  }, []);

  const select = useCallback((id: NavId) => {
    if (id === "projects") setProjectRow(null);
    if (id === "simulations") {
      setAttempt(null);
      timerRef.current(false);
    }
    if (id === "reports") setReport(null);
    setSelected((prev) => {
      if (prev === "simulations" && id !== "simulations") timerRef.current(false);
      return id;
    });
  }, []);

  const openAttempt = useCallback((id: string, kind: string) => {
    setAttempt({ id, kind });
    setSelected("simulations");
  }, []);

  // A newly chosen screen takes the focus to its heading, so keyboard and
  // screen reader users land at its top rather than back in the sidebar.
  const view = `${selected}|${attempt?.id ?? ""}|${projectRow ?? ""}|${report ? "report" : ""}`;
  const shownView = useRef(view);
  useEffect(() => {
    if (shownView.current === view) return;
    shownView.current = view;
    const heading = mainRef.current?.querySelector<HTMLElement>("h1");
    if (!heading) return;
    if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
    heading.focus();
  }, [view]);

  // Invitation count, once.
  useEffect(() => {
    api.listInvitations().then(
      (list) => {
        if (!gone.current) setInvitationCount(Array.isArray(list) ? list.length : null);
      },
      () => {},
    );
  }, []);

  // Display name, again on every selection except the Passport.
  useEffect(() => {
    if (selected === "profile") return;
    api.getProfile().then(
      (p) => {
        if (gone.current) return;
        const name = (p?.displayName ?? "").trim();
        setDisplayName(name === "" ? null : name);
      },
      () => {},
    );
  }, [selected]);

  // Assignment links: a link from outside is only taken here; it is accepted
  // after the candidate confirms it, since any web page can fire one.
  useEffect(() => {
    const take = () => {
      engApi.takeAssignmentLink().then(
        (id) => {
          if (gone.current || typeof id !== "string" || id === "") return;
          setLinkError(null);
          setPendingLink(id);
        },
        () => {},
      );
    };
    take();
    let stop: (() => void) | null = null;
    onEvent("assignment-link", take).then(
      (unsub) => {
        if (gone.current) unsub();
        else stop = unsub;
      },
      () => {},
    );
    return () => stop?.();
  }, []);

  const acceptLink = async (id: string) => {
    setLinkBusy(true);
    try {
      const attemptId = await engApi.acceptInvitation(id);
      let kind = "authored";
      try {
        const list = await engApi.listTasks();
        const found = list?.attempts?.find((a) => a.id === attemptId);
        if (found?.kind === "standard") kind = "standard";
      } catch {
        // Without the list the task opens in the authored view.
      }
      if (gone.current) return;
      setPendingLink((cur) => (cur === id ? null : cur));
      openAttempt(attemptId, kind);
    } catch (e) {
      if (gone.current) return;
      setPendingLink((cur) => (cur === id ? null : cur));
      if (isAuthRequired(e)) onSignInExpired();
      else setLinkError(`Could not open the assignment link: ${formatError(e)}`);
    } finally {
      if (!gone.current) setLinkBusy(false);
    }
  };

  const openReport = useCallback(
    (target: ReportTarget) => {
      if (target.reportId) {
        addIds(OPENED_REPORTS_KEY, [target.reportId]);
        setOpenedIds(readIdSet(OPENED_REPORTS_KEY));
      }
      setReport((cur) => ({ ...target, from: cur ? cur.from : selected }));
      setSelected("reports");
    },
    [selected],
  );

  const ready = useMemo(() => {
    const opened = new Set(openedIds);
    if (report?.reportId) opened.add(report.reportId);
    return readyReports(projects.server ?? [], opened, Date.now());
  }, [projects.server, report, openedIds]);
  const toAnnounce = ready.filter((r) => !announced.has(r.reportId));

  const markAnnounced = (ids: string[]) => {
    addIds(NOTICED_REPORT_TOASTS_KEY, ids);
    setAnnounced((prev) => new Set([...prev, ...ids]));
  };

  const callbacks = {
    openAttempt,
    closeAttempt: () => {
      setAttempt(null);
      timerRef.current(false);
    },
    openProject: (key: string) => {
      setProjectRow(key);
      setSelected("projects");
    },
    openReport,
    closeReport: () => {
      const back = report?.from ?? "home";
      setReport(null);
      setSelected(back);
    },
    openInvitations: () => {
      setSimTab("invitations");
      setSelected("simulations");
    },
    acceptSimInvitation: props.onAcceptSimInvitation,
    continueSession: props.onContinueSession,
    signInExpired: onSignInExpired,
    taskTimer: (running: boolean) => timerRef.current(running),
    reportBug: () => setBugOpen(true),
    signOut: props.onSignOut,
  };

  const screen = () => {
    switch (selected) {
      case "settings":
        return (
          <SettingsScreen
            email={email}
            onSignOut={callbacks.signOut}
            onReportBug={callbacks.reportBug}
            bugListKey={bugClosings}
          />
        );
      case "simulations":
        if (attempt?.kind === "standard") {
          return (
            <EngTaskView
              key={attempt.id}
              attemptId={attempt.id}
              onBack={callbacks.closeAttempt}
              onSignInExpired={callbacks.signInExpired}
              onTimer={callbacks.taskTimer}
            />
          );
        }
        if (attempt) {
          return (
            <AuthoredTaskView
              key={attempt.id}
              attemptId={attempt.id}
              onBack={callbacks.closeAttempt}
              onSignInExpired={callbacks.signInExpired}
              onTimer={callbacks.taskTimer}
            />
          );
        }
        return (
          <SimulationsScreen
            key={simTab}
            initialTab={simTab as SimTab}
            invitationCount={invitationCount}
            onOpenTask={callbacks.openAttempt}
            onSignInExpired={callbacks.signInExpired}
            onAcceptSimInvitation={callbacks.acceptSimInvitation}
          />
        );
      default:
        return (
          <EvidenceScreen
            item={selected}
            projectRow={projectRow}
            report={report}
            projects={projects}
            session={session}
            email={email}
            nav={{ ...callbacks, select, closeProject: () => setProjectRow(null) }}
          />
        );
    }
  };

  const badge = (id: NavId): { n: number; label: string } | null => {
    if (id === "simulations" && invitationCount && invitationCount > 0) {
      return { n: invitationCount, label: `${invitationCount} new invitations` };
    }
    if (id === "reports" && ready.length > 0) return { n: ready.length, label: `${ready.length} reports ready to review` };
    return null;
  };

  const isActive = (id: NavId) => id === selected || (report !== null && id === report.from);
  const showSession =
    session && (session.status === "active" || session.status === "joined") && session.platform_session_id;
  const initial = (displayName || email || "Varnex").charAt(0).toUpperCase();

  return (
    <div className="app-shell">
      <nav className="sidebar" aria-label="Main">
        <div className="sidebar-brand">
          <BrandLockup size={24} />
        </div>
        {SIDEBAR_GROUPS.map((g) => (
          <div className="nav-group" key={g.label}>
            <div className="nav-group-label">{g.label}</div>
            {g.items.map((item) => {
              const b = badge(item.id);
              return (
                <button
                  key={item.id}
                  type="button"
                  className={isActive(item.id) ? "nav-item active" : "nav-item"}
                  aria-current={isActive(item.id) ? "page" : undefined}
                  onClick={() => select(item.id)}
                >
                  <Icon name={item.icon} />
                  <span className="nav-label">{item.label}</span>
                  {b ? (
                    <span className="nav-badge" aria-label={b.label}>
                      {b.n}
                    </span>
                  ) : null}
                </button>
              );
            })}
          </div>
        ))}
        {showSession ? (
          <div className="sidebar-session">
            <span className="eyebrow">Simulation</span>
            <span className="strong">{session.title || "Your assignment"}</span>
            <button type="button" className="btn sm" onClick={props.onContinueSession}>
              {session.status === "active" ? "Continue" : "Continue setup"}
            </button>
          </div>
        ) : null}
        <div className="spacer" />
        <div className="sidebar-foot">
          <button
            type="button"
            className={selected === "profile" ? "sidebar-account active" : "sidebar-account"}
            title={email || "Your profile"}
            onClick={() => select("profile")}
          >
            <span className="avatar" aria-hidden="true">
              {initial}
            </span>
            <span className="who">
              <span className="name">{displayName || "Your profile"}</span>
              <span className="email">{email || "Signed in"}</span>
            </span>
          </button>
          <button type="button" className="nav-item" onClick={() => setBugOpen(true)}>
            <Icon name="bug" />
            <span className="nav-label">Report a bug</span>
          </button>
          <button type="button" className="nav-item" onClick={props.onSignOut}>
            <Icon name="sign-out" />
            <span className="nav-label">Sign out</span>
          </button>
        </div>
      </nav>
      <main className="shell-main" ref={mainRef}>
        <ReconnectBanner online={online} buffered={bufferedUploads(projects.links)} />
        <OfflineNotice online={online} />
        {linkError ? (
          <div className="error link-error" role="alert">
            <span>{linkError}</span>{" "}
            <button type="button" className="btn sm ghost" onClick={() => setLinkError(null)}>
              Dismiss
            </button>
          </div>
        ) : null}
        <Suspense fallback={<ScreenLoading />}>{screen()}</Suspense>
      </main>
      {pendingLink ? (
        <Dialog
          title="Open this assignment?"
          onClose={() => {
            if (!linkBusy) setPendingLink(null);
          }}
          actions={[
            // Focus starts on the safe choice, so a stray Enter accepts nothing.
            { label: "Not now", kind: "ghost", onClick: () => setPendingLink(null), disabled: linkBusy, autoFocus: true },
            {
              label: "Accept and open",
              disabled: linkBusy,
              busyLabel: "Opening…",
              onClick: () => void acceptLink(pendingLink),
            },
          ]}
        >
          <p>
            A link from outside this app asks Varnex to accept an engineering task invitation for your account
            {email ? ` (${email})` : ""} and open the task.
          </p>
          <p className="muted">
            Invitation <span className="mono">{pendingLink}</span>. Continue only if you expected this invitation;
            nothing is accepted until you choose “Accept and open”.
          </p>
        </Dialog>
      ) : null}
      {bugOpen ? (
        <BugReportDialog
          screen={selected}
          onClose={() => {
            setBugOpen(false);
            setBugClosings((n) => n + 1);
          }}
        />
      ) : null}
      {toAnnounce.length > 0 ? (
        <Toast
          key={toAnnounce.map((r) => r.reportId).join(",")}
          message={
            toAnnounce.length === 1 ? "1 report ready to review" : `${toAnnounce.length} reports ready to review`
          }
          action={{
            label: "Open reports",
            onClick: () => {
              markAnnounced(toAnnounce.map((r) => r.reportId));
              select("reports");
            },
          }}
          onDismiss={() => markAnnounced(toAnnounce.map((r) => r.reportId))}
        />
      ) : null}
    </div>
  );
}
