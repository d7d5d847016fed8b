// Home: what to continue, which reports are ready, what needs attention; for
// a new user, three ways to start.
import { useMemo, useRef, useState } from "react";
import { api, captureApi, engApi } from "../../api/commands";
import type { CaptureSessionList, EngTaskList, SessionStatusView } from "../../api/types";
import { EmptyState, Spinner } from "../../components/basics";
import { formatError } from "../../api/errors";
import { attentionItems, type AttentionItem, type SyncView } from "../../lib/evidence/attention";
import { importAction, importInProgress, importStageLabel, importsNeedingAttention, projectState, type ImportJob } from "../../lib/evidence/projectRows";
import { pendingCaptureEvents, WEBSITE } from "../../lib/evidence/sessions";
import { relativeTime } from "../../lib/evidence/time";
import { readyReports } from "../../lib/reports";
import { OPENED_REPORTS_KEY, readIdSet } from "../../lib/storage";
import { taskRowStatus } from "../../lib/taskRowStatus";
import type { ProjectsData } from "../projectsData";
import { useConnectFolder } from "./ConnectFolder";
import { Callout, ItemList, PageHead, PlaceholderRows, RefreshButton, Section, type ListItem } from "./parts";
import { useLatestLoad } from "../../components/useLatestLoad";

interface HomeAnswer {
  tasks: EngTaskList | null;
  tasksError: string | null;
  sync: SyncView | null;
  capturePending: number;
}

export interface HomeNav {
  continueSession: () => void;
  openInvitations: () => void;
  openAttempt: (id: string, kind: "authored" | "standard") => void;
  openPassport: () => void;
  openProjects: () => void;
  openProject: (rowKey: string) => void;
  openReport: (projectId: string, reportId: string) => void;
  openAgentSessions: () => void;
}

/** Where Home reads from; the sample workspace passes its own. */
export interface HomeLoads {
  tasks: () => Promise<EngTaskList>;
  sync: () => Promise<unknown>;
  captures: () => Promise<CaptureSessionList>;
  openInbox: () => Promise<unknown>;
}

// Looked up at each call: while the sample is open its stand-ins answer
// for the `api` group's methods.
const LIVE: HomeLoads = {
  tasks: () => engApi.listTasks(),
  sync: () => api.syncStatus(),
  captures: () => captureApi.listSessions(),
  openInbox: () => api.openInboxWeb(),
};

interface Attempt {
  id: string;
  status?: string;
  reportReleased?: boolean;
  dueAt?: string | null;
  roleTitle?: string;
  organizationName?: string;
  kind?: string;
}

const dueText = (when: string | null | undefined) => {
  const d = when ? new Date(when) : null;
  return d && Number.isFinite(d.getTime())
    ? ` · due ${d.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" })}`
    : "";
};

export function HomeScreen({
  session,
  email,
  projects,
  nav,
  loads = LIVE,
  now = Date.now,
}: {
  session: SessionStatusView | null;
  email: string | null;
  projects: ProjectsData;
  nav: HomeNav;
  loads?: HomeLoads;
  now?: () => number;
}) {
  const [actionError, setActionError] = useState<string | null>(null);
  const loadsRef = useRef(loads);
  loadsRef.current = loads;

  // A part that fails keeps what it showed; a refresh that cannot read the
  // CLI's sessions no longer claims events are waiting.
  const home = useLatestLoad(async (prev: HomeAnswer | null, refresh = false): Promise<HomeAnswer> => {
    const l = loadsRef.current;
    const [t, s, c] = await Promise.allSettled([l.tasks(), l.sync(), l.captures()]);
    return {
      tasks: t.status === "fulfilled" ? (t.value ?? {}) : (prev?.tasks ?? null),
      tasksError: t.status === "fulfilled" ? null : formatError(t.reason),
      sync: s.status === "fulfilled" ? ((s.value ?? null) as SyncView | null) : (prev?.sync ?? null),
      capturePending:
        c.status === "fulfilled" ? pendingCaptureEvents(c.value?.sessions ?? []) : refresh ? 0 : (prev?.capturePending ?? 0),
    };
  });
  const { tasks = null, tasksError = null, sync = null, capturePending = 0 } = home.value ?? {};
  const loading = home.loading;
  const load = home.load;

  const refresh = () => {
    void load(true);
    void projects.reload();
  };

  const connect = useConnectFolder((link) => {
    void projects.reload();
    nav.openProject(`link:${link.id}`);
  });

  const simActive = session?.status === "active" || session?.status === "joined";
  const links = useMemo(() => projects.links ?? [], [projects.links]);
  const rows = projects.rows;
  const jobs = useMemo(() => (projects.jobs ?? []) as ImportJob[], [projects.jobs]);

  const cont = useMemo(() => {
    const items: ListItem[] = [];
    if (simActive && session) {
      const row = taskRowStatus(session.status === "joined" ? "accepted" : "in_progress", false, null);
      items.push({
        key: "sim",
        title: session.title || "Your simulation",
        meta: `${session.organization || "Simulation"} · ${row.label}${dueText(session.ends_at)}`,
        action: { label: row.action, onClick: nav.continueSession },
      });
    }
    for (const a of ((tasks?.attempts ?? []) as Attempt[])) {
      const row = taskRowStatus(a.status ?? "", a.reportReleased, a.dueAt, now());
      if (!row.open) continue;
      items.push({
        key: `task-${a.id}`,
        title: a.roleTitle ?? "",
        meta: `${a.organizationName ?? ""} · ${row.label}${dueText(a.dueAt)}`,
        action: { label: row.action, onClick: () => nav.openAttempt(a.id, a.kind === "authored" ? "authored" : "standard") },
      });
    }
    for (const j of jobs) {
      const act = importAction(j);
      if (!importInProgress(j) || !act) continue;
      items.push({
        key: `job-${j.id}`,
        title: `${j.repository ?? ""}: import in progress`,
        meta: importStageLabel(j.stage) || (j.state ?? "").replaceAll("_", " "),
        action: { label: act.label, onClick: nav.openProjects },
      });
    }
    for (const r of rows) {
      const p = r.link?.pending;
      if (!p || p.error || p.stage === "previewed") continue;
      items.push({
        key: `pend-${r.key}`,
        title: `${r.name}: analysis not finished`,
        meta: `Upload stage: ${p.stage ?? ""}`,
        action: { label: "Continue", onClick: () => nav.openProject(r.key) },
      });
    }
    return items;
  }, [simActive, session, tasks, jobs, rows, nav, now]);

  const ready = useMemo(() => {
    if (!projects.server) return [];
    return readyReports(projects.server, readIdSet(OPENED_REPORTS_KEY), now()).map(
      (r): ListItem => ({
        key: `rep-${r.reportId}`,
        title: r.name,
        meta: `Report version ${r.version ?? ""} · ${relativeTime(r.createdAt, now())}`,
        action: { label: "Open report", onClick: () => nav.openReport(r.projectId, r.reportId) },
      }),
    );
  }, [projects.server, nav, now]);

  const attention = useMemo(() => {
    const items = attentionItems({
      links,
      failedImports: importsNeedingAttention(jobs),
      changed: rows.filter((r) => r.link && projectState(r).kind === "changed").map((r) => ({ key: r.key, name: r.name })),
      sync,
      simulationActive: simActive,
      inboxVerified: tasks ? (tasks.inboxVerified ?? null) : null,
      capturePending,
      bufferedUploads: links.filter((l) => l.pending && !l.pending.error).length,
      websiteName: WEBSITE,
    });
    const act = (it: AttentionItem): ListItem["action"] => {
      switch (it.kind) {
        case "verify":
          return {
            label: `Confirm on ${WEBSITE}`,
            onClick: () => {
              setActionError(null);
              loadsRef.current.openInbox().catch((e) => setActionError(formatError(e)));
            },
          };
        case "sync":
          return { label: "Open workspace", onClick: nav.continueSession };
        case "capture":
          return { label: "Open agent sessions", onClick: nav.openAgentSessions };
        case "upload":
          return { label: "Review and retry", onClick: () => nav.openProject(it.rowKey!) };
        case "changed":
          return { label: "Review", onClick: () => nav.openProject(it.rowKey!) };
        default:
          return { label: "Open projects", onClick: nav.openProjects };
      }
    };
    return items.map(
      (it): ListItem => ({
        key: it.key,
        title: it.title,
        meta: it.meta,
        pill: it.tone === "error" ? { label: "Needs action", tone: "error" } : { label: "Attention", tone: "attention" },
        action: act(it),
      }),
    );
  }, [links, jobs, rows, sync, simActive, tasks, capturePending, nav]);

  // The first row of the first list is the one primary action.
  if (cont[0]?.action) cont[0].action.primary = true;
  else if (ready[0]?.action) ready[0].action.primary = true;

  const isLoading = (loading && tasks === null) || (projects.loading && projects.links === null);
  const firstRun =
    !isLoading && !simActive && cont.length === 0 && ready.length === 0 && attention.length === 0 && rows.length === 0;
  const unavailable = [
    ...(tasksError ? [`Engineering tasks: ${tasksError}`] : []),
    ...(projects.serverError ? [`Projects on Varnex: ${projects.serverError}`] : []),
  ];

  const sub = email
    ? firstRun
      ? `Signed in as ${email}. Pick one place to start.`
      : `Signed in as ${email}. Continue work, review reports, or resolve what needs attention.`
    : "Your projects, assignments and reports.";

  return (
    <div className="page ev-home">
      <PageHead title={firstRun ? "Welcome to Varnex" : "Home"} sub={sub}>
        <RefreshButton busy={loading || projects.loading} onClick={refresh} />
      </PageHead>
      {connect.dialog}
      {unavailable.length > 0 ? (
        <Callout title="Some information is unavailable" action={{ label: "Try again", onClick: refresh }}>
          <ul>
            {unavailable.map((u) => (
              <li key={u}>{u}</li>
            ))}
          </ul>
        </Callout>
      ) : null}
      {actionError ? <Callout>{actionError}</Callout> : null}
      {connect.pickerError ? (
        <Callout title="The folder picker could not open">{connect.pickerError}</Callout>
      ) : null}
      {isLoading ? (
        <PlaceholderRows label="Loading" />
      ) : firstRun ? (
        <Section id="home-start" title="Get started">
          <p className="muted">Start with whichever applies to you. Nothing is uploaded or shared until you choose to.</p>
          <div className="ev-choices">
            <button type="button" className="ev-choice" disabled={connect.picking} onClick={() => void connect.start()}>
              <span className="strong">
                {connect.picking ? <Spinner /> : null}Connect a project
              </span>
              <span className="muted">Choose a folder on this computer and review exactly what Varnex would read.</span>
            </button>
            <button type="button" className="ev-choice" onClick={nav.openPassport}>
              <span className="strong">Preview your Engineering Passport</span>
              <span className="muted">See what employers see once you add work.</span>
            </button>
            <button type="button" className="ev-choice" onClick={nav.openInvitations}>
              <span className="strong">Open an assignment</span>
              <span className="muted">Accept an invitation or paste an invite code from an employer.</span>
            </button>
          </div>
        </Section>
      ) : cont.length + ready.length + attention.length === 0 ? (
        <EmptyState
          icon="inbox"
          title="Nothing queued"
          body="When you have a simulation in progress, an unfinished import, a report to review, or something that failed, it appears here."
        />
      ) : (
        <>
          {cont.length ? (
            <Section id="home-continue" title="Continue">
              <ItemList items={cont} />
            </Section>
          ) : null}
          {ready.length ? (
            <Section id="home-ready" title="Ready to review" count={ready.length}>
              <ItemList items={ready} />
            </Section>
          ) : null}
          {attention.length ? (
            <Section id="home-attention" title="Needs attention" count={attention.length}>
              <ItemList items={attention} />
            </Section>
          ) : null}
        </>
      )}
    </div>
  );
}
