// The workspace's two bars: the top bar with the session, its save and sync
// state, the time left and the two main actions, and the status bar under
// the editor.
import type { SessionStatusView } from "../../api/types";
import { BrandLockup } from "../../components/BrandLockup";
import { syncStateLabel } from "../../lib/labels";
import type { OpenTab, SavingController, SavingSnapshot, SyncSummary } from "./saving";
import { leftOutText } from "./panelTexts";
import type { TestState } from "./TestPanel";
import { formatDuration, remainingLabel } from "./workspaceLogic";

/** What both bars say of the sync: the unsynced count and the phase's title. */
function syncFacts(summary: SyncSummary | null) {
  return {
    dirtyCount: summary?.dirty_paths?.length ?? 0,
    phaseTitle: summary ? summary.last_error || syncStateLabel(summary.phase, 0) : "",
  };
}

export function WorkspaceTopBar({
  session,
  snap,
  activeTab,
  controller,
  now,
  onRunTests,
  onReview,
}: {
  session: SessionStatusView;
  snap: SavingSnapshot;
  activeTab: OpenTab | null;
  controller: SavingController;
  now: number;
  onRunTests: () => void;
  onReview: () => void;
}) {
  const summary = snap.summary;
  const { dirtyCount, phaseTitle } = syncFacts(summary);
  const leftOut = leftOutText(summary?.left_out);
  const saveState = !activeTab
    ? { text: "Saved on this device", tone: "ok" }
    : activeTab.saveError
      ? { text: "Save failed", tone: "fail" }
      : activeTab.saving
        ? { text: "Saving…", tone: "" }
        : activeTab.dirty
          ? { text: "Unsaved changes", tone: "pending" }
          : { text: "Saved on this device", tone: "ok" };
  const phaseTone = (p: string) => (p === "synced" ? "ok" : p === "saved_local" ? "pending" : p === "conflict" || p === "sync_failed" ? "fail" : "");

  const scenarioText = `${session.title || session.scenario_id}${session.organization ? ` · ${session.organization}` : ""}`;
  return (
    <header className="topbar sim-topbar">
      <BrandLockup size={22} />
      <span className="chip sim-scenario" title={scenarioText}>
        {scenarioText}
      </span>
      <span className="status status-attention">In progress</span>
      <span className={`sim-state tone-${saveState.tone}`} title={activeTab?.saveError ?? undefined}>
        {saveState.text}
      </span>
      {summary ? (
        summary.phase === "sync_failed" ? (
          <button type="button" className="btn sm danger" title={summary.last_error || "Sync failed"} disabled={snap.syncing} onClick={() => void controller.syncNow()}>
            {snap.syncing ? "Syncing…" : "Sync failed — retry"}
          </button>
        ) : (
          <span className={`sim-state tone-${phaseTone(summary.phase)}`} title={phaseTitle}>
            {snap.syncing && summary.phase !== "synced" ? "Syncing…" : syncStateLabel(summary.phase, dirtyCount)}
          </span>
        )
      ) : null}
      {leftOut ? (
        <span className="sim-state tone-pending sim-leftout" title={leftOut}>
          {leftOut}
        </span>
      ) : null}
      <span className="spacer" />
      <span className="sim-timer tabular">{remainingLabel(session.ends_at, now)}</span>
      <button type="button" className="btn sm ghost" onClick={onRunTests}>
        Run tests
      </button>
      <button type="button" className="btn sm" onClick={onReview}>
        Review submission
      </button>
    </header>
  );
}

export function WorkspaceStatusBar({
  snap,
  activeTab,
  controller,
  elapsed,
  testState,
  cursor,
  onPalette,
}: {
  snap: SavingSnapshot;
  activeTab: OpenTab | null;
  controller: SavingController;
  elapsed: number;
  testState: "idle" | TestState;
  cursor: { line: number; column: number } | null;
  onPalette: () => void;
}) {
  const summary = snap.summary;
  const { dirtyCount, phaseTitle } = syncFacts(summary);
  return (
    <footer className="statusbar sim-statusbar">
      <span title="Session elapsed time" className="tabular">
        {formatDuration(elapsed)}
      </span>
      <span title="Last test run">
        Tests: {testState === "idle" ? "not run" : testState === "running" ? "running…" : testState}
      </span>
      {summary ? (
        <button type="button" className={`sim-statusbtn tone-${summary.phase === "synced" ? "ok" : summary.phase === "sync_failed" || summary.phase === "conflict" ? "fail" : ""}`} title={phaseTitle} onClick={() => void controller.syncNow()}>
          {snap.syncing ? "Syncing…" : syncStateLabel(summary.phase, dirtyCount)}
        </button>
      ) : null}
      <span className="spacer" />
      {activeTab ? (
        <span title="Current file" className="mono">
          {activeTab.path}
          {activeTab.dirty ? " ●" : ""}
        </span>
      ) : null}
      {cursor ? (
        <span>
          Ln {cursor.line}, Col {cursor.column}
        </span>
      ) : null}
      <button type="button" className="sim-statusbtn" title="Command palette (Ctrl+K)" onClick={onPalette}>
        ⌘K
      </button>
    </footer>
  );
}
