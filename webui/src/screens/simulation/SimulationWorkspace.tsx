// The screen on which the candidate works an active session: top bar, left
// rail, one editor with its tabs and test dock, the side panels, the status
// bar, the banners and the command palette. Saving and sync live in the
// SavingController; this component holds the workspace's state and wires it
// to its parts.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type * as Monaco from "monaco-editor";
import { api } from "../../api/commands";
import { onEvent, windowApi } from "../../api/shell";
import type { SessionStatusView } from "../../api/types";
import { formatError } from "../../lib/errors";
import { ensureBaseline } from "./analysis";
import { CommandPalette } from "./CommandPalette";
import type { EditorHandle } from "./EditorHost";
import type { Receipt } from "./ReceiptScreen";
import { SavingController, type SyncSummary, type WorkspaceFile } from "./saving";
import type { TestState } from "./TestPanel";
import { WorkspaceStatusBar, WorkspaceTopBar } from "./WorkspaceBars";
import { WorkspaceBanners, type ShownMilestone } from "./WorkspaceBanners";
import { WorkspaceDialogs } from "./WorkspaceDialogs";
import { WorkspaceEditor } from "./WorkspaceEditor";
import { WorkspaceRail, type RailTab } from "./WorkspaceRail";
import { WorkspaceSidePanel, type PanelTab } from "./WorkspaceSidePanel";
import { workspaceFiles } from "./workspaceFiles";
import { BRIEF_PATH, parseMilestone, recoveryNote, type FileEntry, type WorkspaceActionId } from "./workspaceLogic";
import "./simulation.css";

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
  const [milestone, setMilestone] = useState<ShownMilestone | null>(null);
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


  const start = session.started_at && Number.isFinite(Date.parse(session.started_at)) ? Date.parse(session.started_at) : openedAt.current;
  return (
    <div className="workspace workbench sim-workspace">
      <WorkspaceTopBar
        session={session}
        snap={snap}
        activeTab={activeTab}
        controller={controller}
        now={now}
        onRunTests={requestRun}
        onReview={() => showPanel("submit")}
      />

      <WorkspaceBanners
        recovery={recovery}
        onSyncRecovered={() => {
          setRecovery(null);
          void controller.syncNow();
        }}
        snap={snap}
        controller={controller}
        milestone={milestone}
        onAcknowledge={acknowledge}
      />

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
          <WorkspaceRail
            tab={railTab}
            onTab={setRailTab}
            brief={brief}
            files={files}
            onRefreshFiles={() => void refreshFiles()}
            collapsed={collapsed}
            onCollapsed={setCollapsed}
            snap={snap}
            controller={controller}
            openFile={openFile}
          />
        ) : null}

        <WorkspaceEditor
          snap={snap}
          controller={controller}
          editor={editor}
          monaco={monaco}
          editorError={editorError}
          onRetryEditor={loadEditor}
          sessionId={sessionId}
          fontSize={fontSize}
          onCursor={setCursor}
          openFile={openFile}
          dockShown={dockShown}
          onCollapseDock={() => setDockShown(false)}
          runRequests={runRequests}
          flush={flush}
          onTestState={setTestState}
          onCompletedRun={onCompletedRun}
        />

        <WorkspaceSidePanel shown={panelShown} tab={panelTab} onTab={setPanelTab} sessionId={sessionId} flush={flush} onSubmitted={onSubmitted} />
      </div>

      <WorkspaceStatusBar
        snap={snap}
        activeTab={activeTab}
        controller={controller}
        elapsed={now - start}
        testState={testState}
        cursor={cursor}
        onPalette={() => setPaletteOpen(true)}
      />

      {paletteOpen ? <CommandPalette files={files} onOpenFile={openFile} onAction={runAction} onClose={() => setPaletteOpen(false)} /> : null}

      <WorkspaceDialogs snap={snap} controller={controller} />
    </div>
  );
}
