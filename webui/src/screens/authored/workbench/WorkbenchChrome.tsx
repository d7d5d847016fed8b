// The workbench's top bar, banner and navigation rail.
import { useState } from "react";
import { StatusPill } from "../../../components/basics";
import { Icon } from "../../../components/Icon";
import { formatError } from "../../../api/errors";
import { timeLeftLabel } from "../../../lib/engTask";
import type { AuthoredView } from "../types";
import { BACKUP_PILL_TONES, type AuthoredFilesView, type BackupPhase, backupStateLabel, type PillLabel } from "./files";
import type { NavId } from "./profile";

const TIME_TONES = { ok: "neutral", low: "attention", over: "error" } as const;

export function TopBar({
  view,
  specialty,
  serverNowMs,
  backup,
  save,
  handoffShown,
  onBack,
  onReset,
  onSubmit,
}: {
  view: AuthoredView;
  specialty: string;
  serverNowMs: number;
  backup: { state: AuthoredFilesView | null; phase: BackupPhase };
  save: PillLabel;
  handoffShown: boolean;
  onBack: () => void;
  onReset: () => void;
  onSubmit: () => void;
}) {
  const time = timeLeftLabel(view.attempt.dueAt, serverNowMs);
  const b = backupStateLabel(backup.state, backup.phase);
  return (
    <header className="wb-top row">
      <button type="button" className="btn ghost sm" title="Leave the workspace. The timer keeps running on Varnex's server." onClick={onBack}>
        <Icon name="arrow-left" /> Tasks
      </button>
      <div className="wb-top-title">
        <strong id="wb-title" title={view.task.title}>{view.task.title}</strong>
        <span className="muted">{specialty}</span>
      </div>
      {time ? (
        <span className="wb-timer" title="Varnex's server clock">
          <StatusPill tone={TIME_TONES[time.tone]}>{time.label}</StatusPill>
        </span>
      ) : null}
      <span title={b.text} aria-label={`Backup: ${b.label}. ${b.text}`} role="status">
        <StatusPill tone={BACKUP_PILL_TONES[b.tone]}>{b.label}</StatusPill>
      </span>
      <span title={`${save.label}. ${save.detail}`} aria-label={`${save.label}. ${save.detail}`} role="status">
        <StatusPill tone={save.tone}>{save.label}</StatusPill>
      </span>
      <span className="wb-top-gap" />
      <button type="button" className="btn quiet sm" title="Reopen every panel at its default size" onClick={onReset}>
        Reset layout
      </button>
      <button type="button" className="btn sm" disabled={handoffShown} onClick={onSubmit}>
        Submit
      </button>
    </header>
  );
}

export function Banner({
  refreshError,
  late,
  backupState,
  onRefresh,
  resolve,
}: {
  refreshError: string | null;
  late: boolean;
  backupState: AuthoredFilesView | null;
  onRefresh: () => void;
  resolve: (choice: "keep_local" | "use_website") => Promise<void>;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const state = backupState?.state;
  if (!refreshError && !late && state !== "missing" && state !== "conflict") return null;
  const choose = async (choice: "keep_local" | "use_website") => {
    setBusy(true);
    setError(null);
    try {
      await resolve(choice);
    } catch (e) {
      setError(formatError(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="wb-banner" role="region" aria-label="Notices">
      {refreshError ? (
        <p>
          Varnex could not refresh this task: {refreshError} What you see is the last state Varnex sent.{" "}
          <button type="button" className="btn link" onClick={onRefresh}>
            Try again
          </button>
        </p>
      ) : null}
      {late ? <p>The time window has passed. You can still submit during the grace period; it will be marked late.</p> : null}
      {state === "missing" ? <p>{backupStateLabel(backupState, "idle").text}</p> : null}
      {state === "conflict" ? (
        <div>
          <p>{backupStateLabel(backupState, "idle").text}</p>
          <div className="row">
            <button type="button" className="btn sm" disabled={busy} onClick={() => void choose("keep_local")}>
              Keep this computer’s files
            </button>
            <button type="button" className="btn ghost sm" disabled={busy} onClick={() => void choose("use_website")}>
              Use the website copy (this folder is kept beside it)
            </button>
          </div>
          {error ? <p className="wb-error" role="alert">{error}</p> : null}
        </div>
      ) : null}
    </div>
  );
}

const NAV: Record<NavId, { label: string; icon: string }> = {
  inbox: { label: "Inbox", icon: "inbox" },
  tasks: { label: "Tasks", icon: "file" },
  code: { label: "Code", icon: "projects" },
  resources: { label: "Resources", icon: "folder" },
  team: { label: "Team", icon: "chat" },
};

export function Rail({
  nav,
  current,
  collapsed,
  counts,
  bottomShown,
  dockShown,
  hasBottom,
  hasDock,
  onPick,
  onToggleBottom,
  onToggleDock,
  onToggleRail,
}: {
  nav: NavId[];
  current: NavId | null;
  collapsed: boolean;
  counts: { inbox: number; code: number };
  bottomShown: boolean;
  dockShown: boolean;
  hasBottom: boolean;
  hasDock: boolean;
  onPick: (id: NavId) => void;
  onToggleBottom: () => void;
  onToggleDock: () => void;
  onToggleRail: () => void;
}) {
  return (
    <nav className={collapsed ? "wb-rail collapsed" : "wb-rail"} aria-label="Workspace">
      <ul className="wb-rail-items">
        {nav.map((id) => {
          const n = id === "inbox" ? counts.inbox : id === "code" ? counts.code : 0;
          return (
            <li key={id}>
              <button
                type="button"
                className={current === id ? "wb-rail-item current" : "wb-rail-item"}
                aria-current={current === id ? "page" : undefined}
                aria-label={collapsed ? NAV[id].label : undefined}
                title={collapsed ? NAV[id].label : undefined}
                onClick={() => onPick(id)}
              >
                <Icon name={NAV[id].icon} />
                {!collapsed ? <span>{NAV[id].label}</span> : null}
                {!collapsed && n > 0 ? (
                  <span className="wb-count" title={id === "code" ? "Files with unsaved edits" : undefined}>
                    {n}
                  </span>
                ) : null}
              </button>
            </li>
          );
        })}
      </ul>
      <div className="wb-rail-foot">
        {hasBottom ? (
          <button type="button" className="wb-rail-item" aria-pressed={bottomShown}
            aria-label={collapsed ? (bottomShown ? "Hide terminal and tests" : "Show terminal and tests") : undefined}
            title="Show or hide the terminal and tests" onClick={onToggleBottom}>
            <Icon name="flask" />
            {!collapsed ? <span>{bottomShown ? "Hide terminal and tests" : "Show terminal and tests"}</span> : null}
          </button>
        ) : null}
        {hasDock ? (
          <button type="button" className="wb-rail-item" aria-pressed={dockShown}
            aria-label={collapsed ? (dockShown ? "Hide coworkers" : "Show coworkers") : undefined}
            title="Show or hide the coworker dock" onClick={onToggleDock}>
            <Icon name="chat" />
            {!collapsed ? <span>{dockShown ? "Hide coworkers" : "Show coworkers"}</span> : null}
          </button>
        ) : null}
        <button
          type="button"
          className="wb-rail-item"
          aria-pressed={collapsed}
          aria-label={collapsed ? "Collapse sidebar" : undefined}
          title={collapsed ? "Expand the sidebar" : "Collapse the sidebar"}
          onClick={onToggleRail}
        >
          <Icon name={collapsed ? "arrow-right" : "arrow-left"} />
          {!collapsed ? <span>Collapse sidebar</span> : null}
        </button>
      </div>
    </nav>
  );
}
