// The signed-in shell: sidebar, banners, badges, the report toast, incoming
// assignment links and the screen of the selected item.
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api } from "../api/commands";
import { onSignInEnded } from "../api/signInEnded";
import type { SessionStatusView } from "../api/types";
import { OfflineNotice } from "../components/basics";
import { ReconnectBanner } from "../components/ReconnectBanner";
import { OverAll, underModal } from "../components/layers";
import { leaveThen } from "../components/leaveGuard";
import { focusStep } from "../components/stepFocus";
import { Toast } from "../components/Toast";
import { useLatestCall } from "../components/useLatestLoad";
import { useOnline } from "../components/useOnline";
import { readyReports } from "../lib/reports";
import type { ResumeTarget, SignInExpired } from "../lib/resume";
import { addIds, NOTICED_REPORT_TOASTS_KEY, OPENED_REPORTS_KEY, readIdSet } from "../lib/storage";
import { AssignmentLinkDialog, AssignmentLinkError, useAssignmentLink } from "./AssignmentLink";
import { BugReportDialog } from "./BugReport";
import { bufferedUploads, useProjectsData } from "./projectsData";
import { ShellScreen, type ReportTarget, type ShellAttempt, type ShellCallbacks } from "./ShellScreen";
import { SIDEBAR_GROUPS, Sidebar, type NavId } from "./Sidebar";
import { ScreenBoundary } from "../components/ScreenBoundary";
import { retryFailedScreens, ScreenLoading } from "./lazyScreens";

export interface ShellProps {
  email: string | null;
  // Whether the frame shows the shell (it stays mounted under the workspace).
  shown: boolean;
  // Shows the shell, for a task opened from a link while the workspace is shown.
  onShow: () => void;
  session: SessionStatusView | null;
  onSignOut: () => void;
  onSignInExpired: SignInExpired;
  /** The task or screen the sign-in ended in, opened again as the shell starts. */
  resume?: Extract<ResumeTarget, { kind: "task" | "screen" }> | null;
  onResumed?: () => void;
  onContinueSession: () => void;
  onAcceptSimInvitation: (inv: { id: string; organizationName: string; simulationTitle: string }) => void;
  onTaskTimer: (running: boolean) => void;
}

const NAV_IDS: readonly string[] = SIDEBAR_GROUPS.flatMap((g) => g.items.map((i) => i.id));

/** The sidebar item a shell opened after a sign-in ended starts on. */
function resumedNav(resume: ShellProps["resume"]): NavId {
  if (resume?.kind === "task") return "simulations";
  if (resume?.kind === "screen" && NAV_IDS.includes(resume.nav)) return resume.nav as NavId;
  return "home";
}

export function AppShell(props: ShellProps) {
  const { email, session, onSignInExpired, onTaskTimer, onResumed } = props;
  const [selected, setSelected] = useState<NavId>(() => resumedNav(props.resume));
  const [bugOpen, setBugOpen] = useState(false);
  const [bugClosings, setBugClosings] = useState(0);
  const [attempt, setAttempt] = useState<ShellAttempt | null>(() =>
    props.resume?.kind === "task" ? { id: props.resume.attemptId, kind: props.resume.taskKind, resume: props.resume } : null,
  );
  const resumedAtStart = useRef(!!props.resume);
  useEffect(() => {
    if (resumedAtStart.current) onResumed?.();
  }, [onResumed]);
  const [simTab, setSimTab] = useState("tasks");
  const [projectRow, setProjectRow] = useState<string | null>(null);
  const [report, setReport] = useState<(ReportTarget & { from: NavId }) | null>(null);
  const [invitationCount, setInvitationCount] = useState<number | null>(null);
  const [displayName, setDisplayName] = useState<string | null>(null);
  const [announced, setAnnounced] = useState(() => readIdSet(NOTICED_REPORT_TOASTS_KEY));
  // The reports opened on this computer, read again after each opening.
  const [openedIds, setOpenedIds] = useState(() => readIdSet(OPENED_REPORTS_KEY));
  const online = useOnline();
  const projects = useProjectsData();
  const countReads = useLatestCall();
  const profileReads = useLatestCall();
  const timerRef = useRef(onTaskTimer);
  timerRef.current = onTaskTimer;

  useEffect(() => {
    return () => {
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
  // The first screen is focused by the change that led to the frame (AppFlow).
  const view = `${selected}|${attempt?.id ?? ""}|${projectRow ?? ""}|${report ? "report" : ""}`;
  const shownView = useRef(view);
  useEffect(() => {
    if (shownView.current === view) return;
    shownView.current = view;
    return focusStep("screen");
  }, [view]);

  // Invitation count, once.
  useEffect(() => {
    const live = countReads.begin();
    api.listInvitations().then(
      (list) => {
        if (live()) setInvitationCount(Array.isArray(list) ? list.length : null);
      },
      () => {},
    );
  }, [countReads]);

  // Display name, again on every selection except the Passport.
  useEffect(() => {
    if (selected === "profile") return;
    const live = profileReads.begin();
    api.getProfile().then(
      (p) => {
        if (!live()) return;
        const name = (p?.displayName ?? "").trim();
        setDisplayName(name === "" ? null : name);
      },
      () => {},
    );
  }, [selected, profileReads]);

  const showRef = useRef(props.onShow);
  showRef.current = props.onShow;
  const openTask = useRef<string | null>(null);
  openTask.current = selected === "simulations" ? (attempt?.id ?? null) : null;
  // Drawn over the workbench, the link's task takes its place only once the
  // workbench lets go; the shell is shown first, so its question is seen.
  // The link of the task already open leaves it as it is.
  const openLinkedAttempt = useCallback(
    (id: string, kind: string) => {
      showRef.current();
      if (openTask.current === id) return;
      leaveThen(() => openAttempt(id, kind));
    },
    [openAttempt],
  );
  const link = useAssignmentLink({ openAttempt: openLinkedAttempt, onSignInExpired });

  // A command refused for an ended sign-in, from the shell or any screen it
  // shows, leads to the sign-in screen and, once signed in, back to that
  // screen. An open task has its own way there (its edits go to disk first),
  // behind the workspace the shell leaves it to the workspace, and a dialog
  // open on top says so itself, with what was typed in it kept (its list,
  // loaded again as it closes, then leads there).
  const where = useRef({ shown: props.shown, selected, task: false });
  where.current = { shown: props.shown, selected, task: selected === "simulations" && attempt !== null };
  const expiredRef = useRef(onSignInExpired);
  expiredRef.current = onSignInExpired;
  useEffect(
    () =>
      onSignInEnded(() => {
        const { shown, selected: nav, task } = where.current;
        if (shown && !task && !underModal()) expiredRef.current({ kind: "screen", nav });
      }),
    [],
  );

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

  const callbacks: ShellCallbacks = {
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

  const badge = (id: NavId): { n: number; label: string } | null => {
    if (id === "simulations" && invitationCount && invitationCount > 0) {
      return { n: invitationCount, label: `${invitationCount} new invitations` };
    }
    if (id === "reports" && ready.length > 0) return { n: ready.length, label: `${ready.length} reports ready to review` };
    return null;
  };

  const isActive = (id: NavId) => id === selected || (report !== null && id === report.from);

  return (
    <div className="app-shell">
      <Sidebar
        selected={selected}
        isActive={isActive}
        badge={badge}
        session={session}
        email={email}
        displayName={displayName}
        onSelect={select}
        onContinueSession={props.onContinueSession}
        onReportBug={() => setBugOpen(true)}
        onSignOut={props.onSignOut}
      />
      <main className="shell-main">
        <ReconnectBanner online={online} buffered={bufferedUploads(projects.links)} />
        <OfflineNotice online={online} />
        <AssignmentLinkError link={link} />
        <ScreenBoundary resetKey={view} onRetry={retryFailedScreens}>
          <Suspense fallback={<ScreenLoading />}>
            <ShellScreen
              selected={selected}
              email={email}
              session={session}
              bugListKey={bugClosings}
              attempt={attempt}
              simTab={simTab}
              invitationCount={invitationCount}
              projectRow={projectRow}
              report={report}
              projects={projects}
              callbacks={callbacks}
              select={select}
              closeProject={() => setProjectRow(null)}
            />
          </Suspense>
        </ScreenBoundary>
      </main>
      {/* Over everything, the workspace and the workbench's cover included,
          each in a layer of its own: the one that opens last is on top. */}
      <OverAll>
        <AssignmentLinkDialog link={link} email={email} />
      </OverAll>
      {bugOpen ? (
        <OverAll>
          <BugReportDialog
            screen={selected}
            onClose={() => {
              setBugOpen(false);
              setBugClosings((n) => n + 1);
            }}
          />
        </OverAll>
      ) : null}
      {props.shown && toAnnounce.length > 0 ? (
        <OverAll corner>
          <Toast
            key={toAnnounce.map((r) => r.reportId).join(",")}
            message={
              toAnnounce.length === 1 ? "1 report ready to review" : `${toAnnounce.length} reports ready to review`
            }
            action={{
              label: "Open reports",
              // Announced once the way to the reports is taken: kept editing, the toast stays.
              onClick: () => {
                const ids = toAnnounce.map((r) => r.reportId);
                leaveThen(() => {
                  markAnnounced(ids);
                  select("reports");
                });
              },
            }}
            onDismiss={() => markAnnounced(toAnnounce.map((r) => r.reportId))}
          />
        </OverAll>
      ) : null}
    </div>
  );
}
