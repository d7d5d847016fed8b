// The screen on which the candidate works an active session: top bar, left
// rail, one editor with its tabs and test dock, the side panels, the status
// bar, the banners and the command palette. Saving and sync live in the
// SavingController; the files, the editor's loading, what the workspace reads
// as it opens and the shortcuts are hooks of their own (useWorkspace.ts);
// this component holds the layout's state and wires them to its parts.
import { useCallback, useRef, useState } from "react";
import type { SessionStatusView } from "../../api/types";
import { useStepFocus } from "../../components/stepFocus";
import { formatError } from "../../api/errors";
import type { ResumeTarget, SignInExpired } from "../../lib/resume";
import { CommandPalette } from "./CommandPalette";
import type { Receipt } from "./ReceiptScreen";
import type { TestState } from "./TestPanel";
import {
  useEditorLoader,
  useSavingController,
  useSignInLost,
  useWorkspaceFiles,
  useWorkspaceOpening,
  useWorkspaceShortcuts,
} from "./useWorkspace";
import { WorkspaceStatusBar, WorkspaceTopBar } from "./WorkspaceBars";
import { WorkspaceBanners } from "./WorkspaceBanners";
import { WorkspaceDialogs } from "./WorkspaceDialogs";
import { WorkspaceEditor } from "./WorkspaceEditor";
import { WorkspaceRail, type RailTab } from "./WorkspaceRail";
import { WorkspaceSidePanel, type PanelTab } from "./WorkspaceSidePanel";
import { FileListError, WorkspaceToolRow } from "./WorkspaceToolRow";
import type { WorkspaceActionId } from "./workspaceLogic";
import "./simulation.css";

export function SimulationWorkspace({
  session,
  shown = true,
  onHome,
  onSubmitted,
  onSignInExpired,
  resume,
  onResumed,
}: {
  session: SessionStatusView;
  shown?: boolean;
  onHome: () => void;
  onSubmitted: (receipt: Receipt) => void;
  /** Back to the sign-in; the sample has none. */
  onSignInExpired?: SignInExpired;
  /** What was open when the sign-in ended here: opened again, and the saved work synced. */
  resume?: Extract<ResumeTarget, { kind: "workspace" }> | null;
  onResumed?: () => void;
}) {
  const sessionId = session.platform_session_id ?? "";
  const [railShown, setRailShown] = useState(true);
  const [railTab, setRailTab] = useState<RailTab>("files");
  const [panelShown, setPanelShown] = useState(() => window.innerWidth >= 1500);
  const [panelTab, setPanelTab] = useState<PanelTab>("team");
  const [dockShown, setDockShown] = useState(false);
  const [runRequests, setRunRequests] = useState(0);
  const [fontSize, setFontSize] = useState(15);
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [paletteOpen, setPaletteOpen] = useState(false);
  const openedAt = useRef(Date.now());
  const [cursor, setCursor] = useState<{ line: number; column: number } | null>(null);
  const [testState, setTestState] = useState<"idle" | TestState>("idle");

  const { files, fileError, setFileError, refreshFiles } = useWorkspaceFiles();
  const { controller, snap, editor } = useSavingController(refreshFiles);
  const activeTab = snap.tabs.find((t) => t.path === snap.active) ?? null;
  const { monaco, editorError, loadEditor } = useEditorLoader();
  const { brief, now, milestone, onCompletedRun, acknowledge, recovery, clearRecovery } = useWorkspaceOpening({
    sessionId,
    controller,
    loadEditor,
    refreshFiles,
    resume: resume?.sessionId === sessionId ? resume.files : null,
    onResumed,
  });

  const openFile = useCallback(
    (path: string) => {
      controller.open(path).catch((e: unknown) => setFileError(formatError(e)));
    },
    [controller, setFileError],
  );
  const flush = useCallback(() => controller.flushAll(), [controller]);
  const onHandingIn = useCallback((on: boolean) => controller.setHandingIn(on), [controller]);
  const requestRun = () => {
    setDockShown(true);
    setRunRequests((n) => n + 1);
  };
  const showPanel = (tab: PanelTab) => {
    setPanelTab(tab);
    setPanelShown(true);
  };
  // With another tab of the side panel showing, the button shows the team;
  // it hides the panel only when the team is what it shows.
  const toggleTeam = () => {
    if (panelShown && panelTab === "team") setPanelShown(false);
    else showPanel("team");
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

  useWorkspaceShortcuts(shown, controller, setPaletteOpen);
  // Each time the workspace is shown again, the focus starts at its top.
  useStepFocus(shown ? "sim-workspace" : null);

  const signInLost = useSignInLost(snap.summary);
  // The edits are written to this device first: the sign-in replaces the
  // workspace, which opens its files again once signed in.
  const signInAgain = async () => {
    try {
      await controller.flushAll();
      const { tabs, active } = controller.getSnapshot();
      onSignInExpired?.({ kind: "workspace", sessionId, files: { tabs: tabs.map((t) => t.path), active } });
    } catch (e) {
      setFileError(formatError(e));
    }
  };

  const goHome = async () => {
    try {
      await controller.flushAll();
      onHome();
    } catch (e) {
      setFileError(formatError(e));
    }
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
          clearRecovery();
          void controller.syncNow();
        }}
        snap={snap}
        controller={controller}
        milestone={milestone}
        onAcknowledge={acknowledge}
        signInLost={signInLost}
        onSignIn={onSignInExpired ? () => void signInAgain() : undefined}
      />

      <WorkspaceToolRow
        onHome={() => void goHome()}
        railShown={railShown}
        onToggleRail={() => setRailShown((s) => !s)}
        fontSize={fontSize}
        onFontSize={setFontSize}
        teamShown={panelShown && panelTab === "team"}
        onToggleTeam={toggleTeam}
      />

      <FileListError error={fileError} onRetry={() => void refreshFiles()} />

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

        <WorkspaceSidePanel shown={panelShown} tab={panelTab} onTab={setPanelTab} sessionId={sessionId} flush={flush} onSubmitted={onSubmitted} onHandingIn={onHandingIn} />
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
