// The screen on which the candidate works an active session: top bar, left
// rail, one editor with its tabs and test dock, the side panels, the status
// bar, the banners and the command palette. Saving and sync live in the
// SavingController; this component wires it to the page.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type * as Monaco from "monaco-editor";
import { api } from "../../api/commands";
import { onEvent, windowApi } from "../../api/shell";
import type { SessionStatusView } from "../../api/types";
import { BrandLockup } from "../../components/BrandLockup";
import { Dialog } from "../../components/Dialog";
import { EmptyState, EvidenceTag } from "../../components/basics";
import { renderBrief } from "../../lib/brief";
import { formatError } from "../../lib/errors";
import { syncStateLabel } from "../../lib/labels";
import { ensureBaseline } from "./analysis";
import { AnalysisPanel } from "./AnalysisPanel";
import { CommandPalette } from "./CommandPalette";
import { EditorHost, type EditorHandle } from "./EditorHost";
import { EventTrailPanel } from "./EventTrailPanel";
import type { Receipt } from "./ReceiptScreen";
import { Runs } from "./Runs";
import { quitParagraphs, SavingController, type SyncSummary, type WorkspaceFile } from "./saving";
import { SubmitPanel } from "./SubmitPanel";
import { TeamChatPanel } from "./TeamChatPanel";
import { TestPanel, type TestState } from "./TestPanel";
import { workspaceFiles } from "./workspaceFiles";
import {
  baseName,
  BRIEF_PATH,
  fileIcon,
  formatDuration,
  groupFiles,
  isReadOnly,
  parseMilestone,
  recoveryNote,
  remainingLabel,
  type FileEntry,
  type Milestone,
  type WorkspaceActionId,
} from "./workspaceLogic";
import "./simulation.css";

type RailTab = "brief" | "files" | "changes";
type PanelTab = "team" | "analysis" | "submit" | "timeline";
const PANEL_TABS: Array<{ id: PanelTab; label: string }> = [
  { id: "team", label: "Team" },
  { id: "analysis", label: "Analysis" },
  { id: "submit", label: "Submit" },
  { id: "timeline", label: "Timeline" },
];
const FONT_SIZES = [14, 15, 16, 18, 20];

type MonacoApi = typeof Monaco;

export function SimulationWorkspace({
  session,
  shown = true,
  onHome,
  onSubmitted,
}: {
  session: SessionStatusView;
  shown?: boolean;
  onHome: () => void;
  onSubmitted: (receipt: Receipt) => void;
}) {
  const sessionId = session.platform_session_id ?? "";
  const [files, setFiles] = useState<FileEntry[]>([]);
  const [fileError, setFileError] = useState<string | null>(null);
  const [brief, setBrief] = useState<string | null | undefined>(undefined);
  const [railShown, setRailShown] = useState(true);
  const [railTab, setRailTab] = useState<RailTab>("files");
  const [panelShown, setPanelShown] = useState(() => window.innerWidth >= 1500);
  const [panelTab, setPanelTab] = useState<PanelTab>("team");
  const [dockShown, setDockShown] = useState(false);
  const [runRequests, setRunRequests] = useState(0);
  const [fontSize, setFontSize] = useState(15);
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const openedAt = useRef(Date.now());
  const [cursor, setCursor] = useState<{ line: number; column: number } | null>(null);
  const [testState, setTestState] = useState<"idle" | TestState>("idle");
  const [milestone, setMilestone] = useState<(Milestone & { shown: boolean; acknowledged: boolean }) | null>(null);
  const [recovery, setRecovery] = useState<string | null>(null);
  const [monaco, setMonaco] = useState<MonacoApi | null>(null);
  const [editorError, setEditorError] = useState<string | null>(null);
  const editor = useRef<EditorHandle | null>(null);

  const refreshFiles = useCallback(async () => {
    try {
      const list = ((await api.listFiles()) ?? []) as FileEntry[];
      setFiles(list);
      setFileError(null);
    } catch (e) {
      setFileError(formatError(e));
    }
  }, []);

  const controller = useMemo(
    () =>
      new SavingController({
        readFile: (path) => api.readFile(path) as Promise<WorkspaceFile>,
        writeFile: (path, content, rev) => api.writeFile(path, content, rev) as Promise<WorkspaceFile>,
        syncNow: () => api.syncNow() as Promise<SyncSummary>,
        syncStatus: () => api.syncStatus() as Promise<SyncSummary>,
        resolveSyncConflict: (strategy) => api.resolveSyncConflict(strategy) as Promise<SyncSummary>,
        refreshFiles: () => void refreshFiles(),
        editorText: () => editor.current?.text() ?? null,
        setEditorText: (path, text) => editor.current?.setText(path, text),
        closeWindow: () => void windowApi.close().catch(() => {}),
      }),
    [refreshFiles],
  );
  useEffect(() => () => controller.dispose(), [controller]);
  const snap = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const activeTab = snap.tabs.find((t) => t.path === snap.active) ?? null;

  const loadEditor = useCallback(() => {
    setEditorError(null);
    import("../../editor/loadEditor")
      .then((m) => m.loadMonaco())
      .then(setMonaco, (e: unknown) => setEditorError(e instanceof Error ? e.message : String(e)));
  }, []);

  // Opening the workspace.
  useEffect(() => {
    let alive = true;
    loadEditor();
    void refreshFiles();
    api.readFile(".varnex/milestones.json").then(
      (f) => {
        const m = parseMilestone(String((f as { content?: unknown })?.content ?? ""));
        if (alive && m) setMilestone({ ...m, shown: false, acknowledged: false });
      },
      () => {},
    );
    api.readFile(BRIEF_PATH).then(
      (f) => alive && setBrief(String((f as { content?: unknown })?.content ?? "")),
      () => alive && setBrief(null),
    );
    api.syncStatus().then(
      (s) => alive && controller.setSummary(s as SyncSummary),
      () => {},
    );
    api.recoveryStatus().then(
      (r) => alive && setRecovery(recoveryNote(r)),
      () => {},
    );
    // The baseline is the workspace as it opened, not as it was at the first analysis.
    void ensureBaseline(sessionId, workspaceFiles()).catch(() => {});
    const tick = window.setInterval(() => setNow(Date.now()), 1000);
    const stops: Array<() => void> = [];
    const keep = (p: Promise<() => void>) => p.then((stop) => (alive ? stops.push(stop) : stop()), () => {});
    keep(onEvent("sync-changed", (payload) => controller.setSummary(payload as SyncSummary)));
    keep(onEvent("window-close-requested", () => void controller.requestClose()));
    return () => {
      alive = false;
      window.clearInterval(tick);
      for (const stop of stops) stop();
    };
  }, [controller, loadEditor, refreshFiles, sessionId]);

  const openFile = useCallback(
    (path: string) => {
      controller.open(path).catch((e: unknown) => setFileError(formatError(e)));
    },
    [controller],
  );
  const flush = useCallback(() => controller.flushAll(), [controller]);
  const requestRun = () => {
    setDockShown(true);
    setRunRequests((n) => n + 1);
  };
  const showPanel = (tab: PanelTab) => {
    setPanelTab(tab);
    setPanelShown(true);
  };

  const runAction = (id: WorkspaceActionId) => {
    switch (id) {
      case "run-tests":
        return requestRun();
      case "open-brief":
        setRailShown(true);
        return setRailTab("brief");
      case "open-team":
        return showPanel("team");
      case "open-analysis":
        return showPanel("analysis");
      case "open-submit":
        return showPanel("submit");
      case "sync":
        return void controller.syncNow();
    }
  };

  // The shortcuts act only while the workspace is the screen shown; a hidden
  // workspace keeps its other listeners. They are taken in the capture phase,
  // before the editor, which would read Ctrl+K as the start of its own chords.
  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!shownRef.current || !(e.ctrlKey || e.metaKey)) return;
      const key = e.key.toLowerCase();
      if (key === "k") {
        e.preventDefault();
        e.stopPropagation();
        setPaletteOpen((o) => !o);
      } else if (key === "s") {
        e.preventDefault();
        e.stopPropagation();
        const active = controller.getSnapshot().active;
        if (active) void controller.save(active);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [controller]);

  const goHome = async () => {
    try {
      await controller.flushAll();
      onHome();
    } catch (e) {
      setFileError(formatError(e));
    }
  };

  const onCompletedRun = () =>
    setMilestone((m) => (m && !m.acknowledged && !m.shown ? { ...m, shown: true } : m));
  const acknowledge = async () => {
    if (!milestone) return;
    await api.appendEvent("milestone_acknowledged", { milestone_id: milestone.id }).catch(() => {});
    setMilestone((m) => (m ? { ...m, acknowledged: true, shown: false } : m));
  };

  const summary = snap.summary;
  const start = session.started_at && Number.isFinite(Date.parse(session.started_at)) ? Date.parse(session.started_at) : openedAt.current;
  const dirtyCount = summary?.dirty_paths?.length ?? 0;
  const phaseTitle = summary ? summary.last_error || syncStateLabel(summary.phase, 0) : "";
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
    <div className="workspace workbench sim-workspace">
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
        <span className="spacer" />
        <span className="sim-timer tabular">{remainingLabel(session.ends_at, now)}</span>
        <button type="button" className="btn sm ghost" onClick={requestRun}>
          Run tests
        </button>
        <button type="button" className="btn sm" onClick={() => showPanel("submit")}>
          Review submission
        </button>
      </header>

      {recovery ? (
        <div className="notice sim-banner" role="status">
          <span className="strong">Recovered work</span> <EvidenceTag kind="attention" />
          <span>{recovery}</span>
          <button
            type="button"
            className="btn sm ghost"
            onClick={() => {
              setRecovery(null);
              void controller.syncNow();
            }}
          >
            Sync now
          </button>
        </div>
      ) : null}
      {summary?.phase === "conflict" ? (
        <div className="notice sim-banner" role="alert">
          <span className="strong">Sync conflict</span> <EvidenceTag kind="attention" />
          <span>
            Another session changed this assignment on the server
            {summary.conflict_server_rev !== null && summary.conflict_server_rev !== undefined ? ` (revision ${summary.conflict_server_rev})` : ""}. Your
            local work is untouched — nothing was overwritten. Choose which version wins.
          </span>
          {snap.resolveError ? <span className="error">{snap.resolveError}</span> : null}
          <button type="button" className="btn sm ghost" onClick={() => void controller.resolve("take_remote")}>
            Use server version
          </button>
          <button type="button" className="btn sm" onClick={() => void controller.resolve("keep_local")}>
            Keep my version
          </button>
        </div>
      ) : null}
      {milestone?.shown && !milestone.acknowledged ? (
        <div className="notice sim-banner" role="status">
          <span className="strong">Requirement update — {milestone.title}</span> <EvidenceTag kind="generated" />
          <span>{milestone.body}</span>
          <button type="button" className="btn sm" onClick={() => void acknowledge()}>
            Acknowledge
          </button>
        </div>
      ) : null}

      <div className="row sim-toolrow">
        <button type="button" className="btn sm ghost" onClick={() => void goHome()}>
          ← Home
        </button>
        <button type="button" className="btn sm ghost" aria-pressed={railShown} onClick={() => setRailShown((s) => !s)}>
          Brief &amp; files
        </button>
        <span className="spacer" />
        <label className="sim-fontsize">
          Editor size{" "}
          <select value={fontSize} onChange={(e) => setFontSize(Number(e.target.value))}>
            {FONT_SIZES.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          className="btn sm ghost"
          aria-pressed={panelShown && panelTab === "team"}
          onClick={() => {
            setPanelShown((s) => !s);
            setPanelTab("team");
          }}
        >
          Simulated team
        </button>
      </div>

      {fileError ? (
        <div className="notice sim-banner" role="alert">
          <span className="error">{fileError}</span>
          <button type="button" className="btn sm ghost" onClick={() => void refreshFiles()}>
            Retry files
          </button>
        </div>
      ) : null}

      <div className="sim-main">
        {railShown ? (
          <aside className="filetree sim-rail" aria-label="Brief and files">
            <div className="sim-tabs" role="tablist">
              {(["brief", "files", "changes"] as RailTab[]).map((t) => (
                <button key={t} type="button" role="tab" aria-selected={railTab === t} className={railTab === t ? "panel-tab active" : "panel-tab"} onClick={() => setRailTab(t)}>
                  {t}
                </button>
              ))}
            </div>
            <div className="sim-rail-body">
              {railTab === "brief" ? (
                <section className="sim-brief" aria-label="Candidate brief">
                  <h2 className="sim-panel-title">Candidate brief</h2>
                  {brief === null ? (
                    <p className="muted">No brief found.</p>
                  ) : brief !== undefined ? (
                    // renderBrief escapes every character of the text before its few marks.
                    <div className="sim-brief-text" dangerouslySetInnerHTML={{ __html: renderBrief(brief) }} />
                  ) : null}
                </section>
              ) : null}
              {railTab === "files" ? (
                files.length === 0 ? (
                  <EmptyState
                    icon="folder"
                    title="No files yet"
                    body="The workspace hasn't synced any files. Check your connection and try again."
                    action={{ label: "Refresh", onClick: () => void refreshFiles() }}
                  />
                ) : (
                  <ul className="sim-tree">
                    {groupFiles(files).map((g) => {
                      const open = g.folder === "" || !collapsed.has(g.folder);
                      return (
                        <li key={g.folder || "(top)"}>
                          {g.folder !== "" ? (
                            <button
                              type="button"
                              className="sim-folder"
                              aria-expanded={open}
                              onClick={() =>
                                setCollapsed((c) => {
                                  const next = new Set(c);
                                  if (next.has(g.folder)) next.delete(g.folder);
                                  else next.add(g.folder);
                                  return next;
                                })
                              }
                            >
                              {open ? "▾" : "▸"} {g.folder}/
                            </button>
                          ) : null}
                          {open ? (
                            <ul>
                              {g.files.map((f) => (
                                <li key={f.path}>
                                  <button
                                    type="button"
                                    className={snap.active === f.path ? "sim-file active" : "sim-file"}
                                    aria-current={snap.active === f.path ? "true" : undefined}
                                    title={f.path}
                                    onClick={() => openFile(f.path)}
                                  >
                                    <span aria-hidden="true">{fileIcon(f.path)}</span> {baseName(f.path)}
                                  </button>
                                </li>
                              ))}
                            </ul>
                          ) : null}
                        </li>
                      );
                    })}
                  </ul>
                )
              ) : null}
              {railTab === "changes" ? (
                <section aria-label="Local changes">
                  <h2 className="sim-panel-title">Local changes</h2>
                  <ul className="sim-tree">
                    {snap.tabs
                      .filter((t) => t.dirty)
                      .map((t) => (
                        <li key={t.path}>
                          <button type="button" className="sim-file" onClick={() => controller.activate(t.path)}>
                            {t.path} · unsaved
                          </button>
                        </li>
                      ))}
                  </ul>
                  <p className="muted">{dirtyCount} saved files awaiting server acknowledgement.</p>
                  <ul className="sim-tree">
                    {(summary?.dirty_paths ?? []).map((p) => (
                      <li key={p}>
                        <button type="button" className="sim-file" onClick={() => openFile(p)}>
                          {p}
                        </button>
                      </li>
                    ))}
                  </ul>
                </section>
              ) : null}
            </div>
          </aside>
        ) : null}

        <section className="editor-area sim-editor-area" aria-label="Editor">
          <div className="tabs sim-tabstrip" role="group" aria-label="Open files">
            {snap.tabs.map((t) => (
              <div key={t.path} className={t.path === snap.active ? "tab active sim-tab" : "tab sim-tab"}>
                <button type="button" aria-current={t.path === snap.active || undefined} className="sim-tab-name" title={t.path} onClick={() => controller.activate(t.path)}>
                  {t.dirty ? "● " : ""}
                  {baseName(t.path)}
                </button>
                <button
                  type="button"
                  className="sim-tab-close"
                  aria-label={`Close ${t.path}`}
                  onClick={(e) => {
                    e.stopPropagation();
                    void controller.closeTab(t.path).then(() => {
                      if (!controller.tab(t.path)) editor.current?.drop(t.path);
                    });
                  }}
                >
                  ×
                </button>
              </div>
            ))}
          </div>
          <div className="editor-host sim-editor-host">
            {activeTab ? (
              editorError ? (
                <EmptyState title="Editor could not load" body={editorError} action={{ label: "Retry editor", onClick: loadEditor }} />
              ) : !monaco ? (
                <p className="muted sim-editor-loading" role="status">
                  Loading the bundled editor… Your drafts are preserved.
                </p>
              ) : (
                <EditorHost
                  lib={monaco}
                  sessionId={sessionId}
                  path={activeTab.path}
                  initialText={activeTab.content}
                  fontSize={fontSize}
                  readOnly={isReadOnly(sessionId, activeTab.path)}
                  onChange={(path, text) => controller.edit(path, text)}
                  onCursor={setCursor}
                  handle={editor}
                />
              )
            ) : (
              <EmptyState
                title="No file open"
                body="Open a file from the tree to start working. The brief describes your assignment."
                action={{ label: "Open BRIEF.md", onClick: () => openFile(BRIEF_PATH) }}
              />
            )}
          </div>
          <div className="sim-dock" hidden={!dockShown}>
            <div className="row sim-dock-head">
              <h2 className="sim-panel-title">Tests &amp; output</h2>
              <span className="spacer" />
              <button type="button" className="btn sm ghost" onClick={() => setDockShown(false)}>
                Collapse
              </button>
            </div>
            <TestPanel runRequests={runRequests} flush={flush} onState={setTestState} onCompleted={onCompletedRun} />
          </div>
        </section>

        <aside className="sidepanel sim-side" aria-label="Side panel" hidden={!panelShown}>
          <div className="sim-tabs" role="tablist">
            {PANEL_TABS.map((t) => (
              <button key={t.id} type="button" role="tab" aria-selected={panelTab === t.id} className={panelTab === t.id ? "panel-tab active" : "panel-tab"} onClick={() => setPanelTab(t.id)}>
                {t.label}
              </button>
            ))}
          </div>
          <div className="sim-side-body">
            <div hidden={panelTab !== "team"}>
              <TeamChatPanel />
            </div>
            <div hidden={panelTab !== "submit"}>
              <SubmitPanel sessionId={sessionId} flush={flush} onSubmitted={onSubmitted} />
            </div>
            {panelTab === "analysis" ? <AnalysisPanel sessionId={sessionId} /> : null}
            {panelTab === "timeline" ? <EventTrailPanel /> : null}
          </div>
        </aside>
      </div>

      <footer className="statusbar sim-statusbar">
        <span title="Session elapsed time" className="tabular">
          {formatDuration(now - start)}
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
        <button type="button" className="sim-statusbtn" title="Command palette (Ctrl+K)" onClick={() => setPaletteOpen(true)}>
          ⌘K
        </button>
      </footer>

      {paletteOpen ? <CommandPalette files={files} onOpenFile={openFile} onAction={runAction} onClose={() => setPaletteOpen(false)} /> : null}

      {snap.conflict ? (
        <Dialog
          title="Conflicting changes"
          onClose={() => controller.dismissConflict()}
          actions={[
            { label: "Use server version", kind: "ghost", onClick: () => controller.useServerVersion() },
            { label: "Keep mine", onClick: () => controller.keepMine(), autoFocus: true },
          ]}
        >
          <p>
            <strong>{snap.conflict.path}</strong> changed on disk since you started editing. Your unsaved edits are safe — choose which version to
            keep.
          </p>
        </Dialog>
      ) : null}

      {snap.quit ? (
        <Dialog
          title="Quit with unpersisted work?"
          onClose={() => controller.keepWorking()}
          actions={[
            { label: "Keep working", kind: "ghost", onClick: () => controller.keepWorking(), disabled: snap.quitBusy },
            { label: "Quit without syncing", kind: "danger", onClick: () => controller.quitWithoutSyncing(), disabled: snap.quitBusy },
            { label: "Sync & quit", onClick: () => void controller.syncAndQuit(), disabled: snap.quitBusy, busyLabel: "Working…" },
          ]}
        >
          {quitParagraphs(snap.quit).map((p, i) => (
            <p key={i}>
              <Runs parts={p} />
            </p>
          ))}
        </Dialog>
      ) : null}
    </div>
  );
}
