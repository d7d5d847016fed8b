import { type MutableRefObject, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useCoverWindow } from "../../../components/coverWindow";
import { underModal } from "../../../components/layers";
import { guardEnding } from "../../../components/endings";
import { guardLeave, leaveThen } from "../../../components/leaveGuard";
import { useStepFocus } from "../../../components/stepFocus";
import { formatError } from "../../../api/errors";
import { heldOf, type OpenFiles, withHeld } from "../../../lib/resume";
import type { EditorHandle } from "../../simulation/EditorHost";
import type { TerminalPanelProps } from "../terminal/terminalTypes";
import type { AuthoredLocalView, AuthoredView } from "../types";
import { BackupSync } from "./BackupSync";
import { BottomPanel } from "./BottomPanel";
import { type CollabState, InboxView, ResourcesView, TasksView, TeamView } from "./CentreViews";
import { CodeView } from "./CodeView";
import { browserClock, browserSignals, WORKBENCH_COMMANDS } from "./commands";
import { asCollaboration, type Collaboration } from "./coworkers";
import { CoworkerDock } from "./CoworkerDock";
import { DiscardDialog } from "./DiscardDialog";
import { type AuthoredFilesView, saveStateLabel } from "./files";
import { HandoffScreen } from "./HandoffScreen";
import { fitLayout, loadLayout, RAIL_COLLAPSED, resetLayout, saveLayout, type WorkbenchLayout } from "./layout";
import { PanelSplitter } from "./PanelSplitter";
import { type BottomTab, type NavId, resolveWorkbenchProfile } from "./profile";
import { runStatusText } from "./publicTests";
import { usePublicTests } from "./usePublicTests";
import { Banner, Rail, TopBar } from "./WorkbenchChrome";
import { WorkbenchFiles } from "./WorkbenchFiles";
import "./workbench.css";

// The full-window work surface of an authored task while its timer runs.
export interface WorkbenchProps {
  view: AuthoredView;
  local: AuthoredLocalView | null;
  // The server's current time in milliseconds, ticking every second.
  serverNowMs: number;
  refreshError: string | null;
  onBack: () => void;
  onRefresh: () => void;
  onReloadLocal: () => void;
  /** What was open when the sign-in ended, shown again as the workbench opens. */
  resume?: WorkbenchPlace;
  /** Set while the workbench is shown: what the task view asks of it when the task ends under it. */
  keepRef?: MutableRefObject<WorkbenchEnding | null>;
}

export interface WorkbenchEnding {
  /**
   * The sign-in ended: writes every edit it can to disk, holds the rest
   * beside the task and answers where it stands.
   */
  keep(): Promise<WorkbenchPlace>;
  /**
   * The task ends under it (the platform's end state, the window's close, an
   * update's restart): writes every edit it can and asks about the rest;
   * true once nothing is left or the candidate discards it, false to stay.
   */
  end(): Promise<boolean>;
}

export interface WorkbenchPlace {
  nav?: string;
  files?: OpenFiles;
  // The handoff screen was shown.
  handoff?: boolean;
}

export const COLLABORATION_MS = 30_000;
const commands = WORKBENCH_COMMANDS;

const viewport = () => ({ width: window.innerWidth, height: window.innerHeight });

const terminalEnvironment = (runtime: string): TerminalPanelProps["environment"] =>
  runtime === "python" ? "python-stdlib" : runtime === "node" ? "node-stdlib" : null;

function useCollaboration(attemptId: string) {
  const [record, setRecord] = useState<Collaboration | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reload = useCallback(() => {
    commands.collaboration(attemptId).then(
      (r) => {
        setRecord(asCollaboration(r));
        setError(null);
      },
      (e: unknown) => setError(formatError(e)),
    );
  }, [attemptId]);
  useEffect(() => {
    reload();
    return browserClock.every(COLLABORATION_MS, reload);
  }, [reload]);
  return { record, error, reload, setRecord };
}

export function Workbench(props: WorkbenchProps) {
  const { view } = props;
  const attemptId = view.attempt.id;
  const profile = useMemo(() => resolveWorkbenchProfile(view.task.specialtyTrack, view.task.scenarioKey), [view.task.specialtyTrack, view.task.scenarioKey]);
  const ranges = profile.layout;
  const [size, setSize] = useState(viewport);
  const [stored, setStored] = useState<WorkbenchLayout>(() => fitLayout(loadLayout(profile.storageKey, ranges), ranges, viewport()));
  const [nav, setNav] = useState<NavId>(() => {
    const back = props.resume?.nav;
    return profile.layout.nav.find((n) => n === back) ?? profile.layout.defaultNav;
  });
  const [tab, setTab] = useState<BottomTab>(profile.layout.defaultBottomTab);
  const [handoff, setHandoff] = useState(() => props.resume?.handoff === true);
  // Leaving drops the buffers: with unsaved edits the candidate is asked first,
  // and the way out chosen (Tasks, or an action drawn over the workbench) waits;
  // an ending asks about what could not be written.
  const [question, setQuestion] = useState<{ keep: () => void; discard: () => void; ending?: boolean } | null>(null);
  // The shell under the workbench is out of reach while it is shown.
  const frame = useRef<HTMLElement>(null);
  useCoverWindow(frame);
  useStepFocus("authored-working");

  useEffect(() => {
    const onResize = () => setSize(viewport());
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  useEffect(() => {
    saveLayout(profile.storageKey, stored);
  }, [profile.storageKey, stored]);
  const change = (patch: Partial<WorkbenchLayout>) => setStored((s) => fitLayout({ ...s, ...patch }, ranges, viewport()));
  const shown = fitLayout(stored, ranges, size);

  // Files and backup: started with the workbench, stopped when it closes.
  const editorHandle = useRef<EditorHandle | null>(null);
  const reloadLocal = useRef(props.onReloadLocal);
  reloadLocal.current = props.onReloadLocal;
  const filesCtl = useMemo(
    () =>
      new WorkbenchFiles({
        attemptId,
        commands: commands.files,
        clock: browserClock,
        signals: browserSignals,
        onClose: (p) => editorHandle.current?.drop(p),
      }),
    [attemptId],
  );
  const backupCtl = useMemo(
    () => new BackupSync({ attemptId, commands, clock: browserClock, signals: browserSignals, onMissing: () => reloadLocal.current() }),
    [attemptId],
  );
  useEffect(() => {
    filesCtl.start();
    backupCtl.start();
    return () => {
      filesCtl.stop();
      backupCtl.stop();
    };
  }, [filesCtl, backupCtl]);
  // What was open when the sign-in ended, with the edits held beside the task
  // (taken back as they open: the buffers hold them again).
  const reopen = useRef(props.resume?.files);
  useEffect(() => {
    filesCtl.reopenOnce(async () => withHeld(reopen.current, await commands.holdEdits(attemptId, []).catch(() => [])));
  }, [filesCtl, attemptId]);
  const files = useSyncExternalStore(filesCtl.subscribe, filesCtl.getSnapshot);
  const navRef = useRef(nav);
  navRef.current = nav;
  const handoffRef = useRef(handoff);
  handoffRef.current = handoff;
  const { keepRef } = props;
  const dirty = useRef(false);
  dirty.current = files.dirtyPaths.length > 0;
  const ending = useMemo<WorkbenchEnding>(() => {
    // One writing at a time: two writes on the same disk copy would meet as a conflict.
    let writing: Promise<OpenFiles> | null = null;
    let asking: ((go: boolean) => void) | null = null;
    const write = () => (writing ??= filesCtl.keep().finally(() => (writing = null)));
    return {
      keep: async () => {
        const kept = await write();
        const held = heldOf(kept);
        if (held.length > 0) await commands.holdEdits(attemptId, held).catch(() => []);
        return { nav: navRef.current, files: kept, handoff: handoffRef.current };
      },
      end: async () => {
        if (heldOf(await write()).length === 0) return true;
        return new Promise<boolean>((resolve) => {
          // A second ending while one asks: the first stays, the second asks.
          asking?.(false);
          asking = resolve;
          const answer = (go: boolean) => () => {
            if (asking === resolve) asking = null;
            setQuestion(null);
            resolve(go);
          };
          setQuestion({ keep: answer(false), discard: answer(true), ending: true });
        });
      },
    };
  }, [filesCtl, attemptId]);
  useEffect(() => {
    if (!keepRef) return;
    keepRef.current = ending;
    return () => {
      keepRef.current = null;
    };
  }, [keepRef, ending]);
  useEffect(() => guardEnding(ending.end), [ending]);
  useEffect(() => guardLeave((go) => (dirty.current ? setQuestion({ keep: () => setQuestion(null), discard: go }) : go())), []);
  // An ending's question whose edits were settled meanwhile has nothing left to ask.
  useEffect(() => {
    if (question?.ending && files.dirtyPaths.length === 0) question.discard();
  }, [question, files.dirtyPaths.length]);
  const leave = () => leaveThen(props.onBack);
  const backup = useSyncExternalStore(backupCtl.subscribe, backupCtl.getSnapshot);
  const collab = useCollaboration(attemptId);
  const collabState: CollabState = { record: collab.record, error: collab.error, reload: collab.reload };
  const tests = usePublicTests(view, props.serverNowMs, commands.runTests, props.onRefresh);

  // Ctrl+S (Cmd+S) anywhere saves the active file instead of the page.
  const activeRef = useRef(files.active);
  activeRef.current = files.active;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "s") {
        e.preventDefault();
        if (activeRef.current && !underModal()) void filesCtl.save(activeRef.current);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [filesCtl]);

  const saveAll = useCallback(() => filesCtl.saveAll(), [filesCtl]);
  const env = view.task.environment;
  const testCommand = env.publicTestCommand || env.testCommand;
  const terminal: TerminalPanelProps = {
    attemptId,
    testCommand,
    environment: terminalEnvironment(env.runtime),
    tests: {
      refusal: () => tests.gate,
      run: async () => {
        const r = await tests.run();
        return r ? { status: r.status, output: r.output ?? "", statusText: runStatusText(r) } : null;
      },
      busy: tests.busy,
    },
    dirtyCount: files.dirtyPaths.length,
    onSaveAll: () => void saveAll(),
    terminal: commands.terminal,
    record: commands.files.record,
  };

  const hasBottom = profile.layout.bottomTabs.length > 0;
  const hasDock = profile.capabilities.coworkers;
  const bottomShown = !handoff && hasBottom && !shown.bottomCollapsed;
  const dockShown = hasDock && !shown.rightCollapsed;
  const rail = shown.leftCollapsed ? RAIL_COLLAPSED : shown.left;
  const inboxCount = collab.record?.messages.filter((m) => m.kind === "scenario_event").length ?? 0;
  const starterFiles = (props.local?.local?.starterFiles as Array<{ path: string; sha256: string }> | undefined) ?? [];

  const centre = () => {
    switch (nav) {
      case "inbox":
        return <InboxView collab={collabState} />;
      case "tasks":
        return <TasksView view={view} />;
      case "code":
        return <CodeView attemptId={attemptId} files={files} ctl={filesCtl} commands={commands} editorHandle={editorHandle} />;
      case "resources":
        return <ResourcesView view={view} local={props.local} unavailableTabs={profile.unavailableTabs} commands={commands} />;
      case "team":
        return <TeamView collab={collabState} />;
    }
  };

  const columns = [`${rail}px`, shown.leftCollapsed ? "" : "auto", "minmax(0, 1fr)", dockShown ? "auto" : "", dockShown ? `${shown.right}px` : ""]
    .filter(Boolean)
    .join(" ");
  const style = {
    "--sim-left": `${rail}px`,
    "--sim-right": `${dockShown ? shown.right : 0}px`,
    "--sim-bottom": `${shown.bottom}px`,
  } as React.CSSProperties;

  return (
    <main ref={frame} className="wb-frame" style={style} aria-label={`Workbench: ${view.task.title}`}>
      <TopBar
        view={view}
        specialty={profile.specialtyLabel ?? env.label}
        serverNowMs={props.serverNowMs}
        backup={backup}
        save={saveStateLabel(files.saveState, files.dirtyPaths.length)}
        handoffShown={handoff}
        onBack={leave}
        onReset={() => setStored(fitLayout(resetLayout(profile.storageKey, ranges), ranges, viewport()))}
        onSubmit={() => setHandoff(true)}
      />
      <Banner
        refreshError={props.refreshError}
        late={view.attempt.window === "late"}
        backupState={backup.state}
        onRefresh={props.onRefresh}
        resolve={async (choice) => backupCtl.setState((await commands.resolveFiles(attemptId, choice)) as AuthoredFilesView)}
      />
      <div className="wb-body-grid" style={{ gridTemplateColumns: columns }}>
        <Rail
          nav={profile.layout.nav}
          current={handoff ? null : nav}
          collapsed={shown.leftCollapsed}
          counts={{ inbox: inboxCount, code: files.dirtyPaths.length }}
          bottomShown={!shown.bottomCollapsed}
          dockShown={dockShown}
          hasBottom={hasBottom}
          hasDock={hasDock}
          onPick={(id) => {
            setNav(id);
            setHandoff(false);
          }}
          onToggleBottom={() => change({ bottomCollapsed: !stored.bottomCollapsed })}
          onToggleDock={() => change({ rightCollapsed: !stored.rightCollapsed })}
          onToggleRail={() => change({ leftCollapsed: !stored.leftCollapsed })}
        />
        {!shown.leftCollapsed ? (
          <PanelSplitter orientation="vertical" label="Resize the sidebar" value={shown.left} edge={1} onChange={(v) => change({ left: v })} />
        ) : null}
        <div className="wb-centre" style={{ gridTemplateRows: bottomShown ? `minmax(0, 1fr) auto ${shown.bottom}px` : "minmax(0, 1fr)" }}>
          <div className="wb-centre-view">
            {handoff ? (
              <HandoffScreen
                view={view}
                starterFiles={starterFiles}
                commands={commands}
                tests={tests}
                dirtyCount={files.dirtyPaths.length}
                conflictCount={files.conflictPaths.length}
                onSaveAll={saveAll}
                onBack={() => setHandoff(false)}
                onSubmitted={props.onRefresh}
              />
            ) : (
              centre()
            )}
          </div>
          {bottomShown ? (
            <>
              <PanelSplitter
                orientation="horizontal"
                label="Resize the terminal and tests panel"
                value={shown.bottom}
                edge={-1}
                onChange={(v) => change({ bottom: v })}
              />
              <BottomPanel
                tabs={profile.layout.bottomTabs}
                active={tab}
                onTab={setTab}
                onCollapse={() => change({ bottomCollapsed: true })}
                tests={tests}
                terminal={terminal}
                dirtyCount={files.dirtyPaths.length}
                onSaveAll={() => void saveAll()}
              />
            </>
          ) : null}
        </div>
        {dockShown ? (
          <>
            <PanelSplitter orientation="vertical" label="Resize the coworker dock" value={shown.right} edge={-1} onChange={(v) => change({ right: v })} />
            <CoworkerDock
              attemptId={attemptId}
              collab={collabState}
              onReplace={collab.setRecord}
              onCollapse={() => change({ rightCollapsed: true })}
              sendTeam={commands.sendTeam}
            />
          </>
        ) : null}
      </div>
      {question && files.dirtyPaths.length > 0 ? (
        <DiscardDialog paths={files.dirtyPaths} onKeep={question.keep} onDiscard={question.discard} />
      ) : null}
    </main>
  );
}
