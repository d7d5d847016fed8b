// The simulation workspace's state outside its layout: the file list, the
// saving controller with the editor it writes through, the code editor's
// loading, what the workspace reads as it opens (brief, milestone, recovery,
// the clock) and its keyboard shortcuts.
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type Dispatch,
  type SetStateAction,
} from "react";
import type * as Monaco from "monaco-editor";
import { api } from "../../api/commands";
import { onEvent, windowApi } from "../../api/shell";
import { underModal } from "../../components/layers";
import { guardEnding } from "../../components/endings";
import { useLatestCall } from "../../components/useLatestLoad";
import { formatError } from "../../api/errors";
import type { OpenFiles } from "../../lib/resume";
import { ensureBaseline } from "./analysis";
import type { EditorHandle } from "./EditorHost";
import { SavingController, type SyncSummary, type WorkspaceFile } from "./saving";
import type { ShownMilestone } from "./WorkspaceBanners";
import { workspaceFiles } from "./workspaceFiles";
import { BRIEF_PATH, parseMilestone, recoveryNote, type FileEntry } from "./workspaceLogic";

type MonacoApi = typeof Monaco;

/** The workspace's file list and the failure of its last read. */
export function useWorkspaceFiles() {
  const [files, setFiles] = useState<FileEntry[]>([]);
  const [fileError, setFileError] = useState<string | null>(null);

  const refreshFiles = useCallback(async () => {
    try {
      const list = ((await api.listFiles()) ?? []) as FileEntry[];
      setFiles(list);
      setFileError(null);
    } catch (e) {
      setFileError(formatError(e));
    }
  }, []);

  return { files, fileError, setFileError, refreshFiles };
}

/** The saving controller, its snapshot and the editor it reads and writes. */
export function useSavingController(refreshFiles: () => Promise<void>) {
  const editor = useRef<EditorHandle | null>(null);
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
  return { controller, snap, editor };
}

/** The code editor's modules, loaded on first use; a failure can be retried. */
export function useEditorLoader() {
  const [monaco, setMonaco] = useState<MonacoApi | null>(null);
  const [editorError, setEditorError] = useState<string | null>(null);

  const loadEditor = useCallback(() => {
    setEditorError(null);
    import("../../editor/loadEditor")
      .then((m) => m.loadMonaco())
      .then(setMonaco, (e: unknown) => setEditorError(e instanceof Error ? e.message : String(e)));
  }, []);

  return { monaco, editorError, loadEditor };
}

/** What the workspace reads as it opens, the clock, and the events it follows. */
export function useWorkspaceOpening({
  sessionId,
  controller,
  loadEditor,
  refreshFiles,
  resume,
  onResumed,
}: {
  sessionId: string;
  controller: SavingController;
  loadEditor: () => void;
  refreshFiles: () => Promise<void>;
  /** Back after signing in again: these files open again, and the work saved meanwhile syncs. */
  resume?: OpenFiles | null;
  onResumed?: () => void;
}) {
  const [brief, setBrief] = useState<string | null | undefined>(undefined);
  const [now, setNow] = useState(() => Date.now());
  const [milestone, setMilestone] = useState<ShownMilestone | null>(null);
  const [recovery, setRecovery] = useState<string | null>(null);

  const resumeRef = useRef(resume);
  const onResumedRef = useRef(onResumed);
  onResumedRef.current = onResumed;
  const opening = useLatestCall();
  useEffect(() => {
    const live = opening.begin();
    loadEditor();
    void refreshFiles();
    api.readFile(".varnex/milestones.json").then(
      (f) => {
        const m = parseMilestone(String((f as { content?: unknown })?.content ?? ""));
        if (live() && m) setMilestone({ ...m, shown: false, acknowledged: false });
      },
      () => {},
    );
    api.readFile(BRIEF_PATH).then(
      (f) => live() && setBrief(String((f as { content?: unknown })?.content ?? "")),
      () => live() && setBrief(null),
    );
    // As the workspace first opened; the frame forgets it once it is taken.
    const back = resumeRef.current;
    api.syncStatus().then(
      (s) => live() && controller.setSummary(s as SyncSummary),
      () => {},
    ).then(() => {
      // After the status, so its older summary never replaces the sync's.
      if (back && live()) void controller.syncNow();
    });
    if (back) {
      onResumedRef.current?.();
      void (async () => {
        for (const path of back.tabs) if (live()) await controller.open(path).catch(() => {});
        if (live() && back.active && controller.tab(back.active)) controller.activate(back.active);
      })();
    }
    api.recoveryStatus().then(
      (r) => live() && setRecovery(recoveryNote(r)),
      () => {},
    );
    // The baseline is the workspace as it opened, not as it was at the first analysis.
    void ensureBaseline(sessionId, workspaceFiles()).catch(() => {});
    const tick = window.setInterval(() => setNow(Date.now()), 1000);
    const stops: Array<() => void> = [];
    const keep = (p: Promise<() => void>) => p.then((stop) => (live() ? stops.push(stop) : stop()), () => {});
    keep(onEvent("sync-changed", (payload) => controller.setSummary(payload as SyncSummary)));
    // The window's close and an update's restart go through the quit question.
    stops.push(guardEnding(() => controller.requestEnd()));
    return () => {
      opening.end();
      window.clearInterval(tick);
      for (const stop of stops) stop();
    };
  }, [controller, loadEditor, refreshFiles, sessionId, opening]);

  const onCompletedRun = () =>
    setMilestone((m) => (m && !m.acknowledged && !m.shown ? { ...m, shown: true } : m));
  const acknowledge = async () => {
    if (!milestone) return;
    await api.appendEvent("milestone_acknowledged", { milestone_id: milestone.id }).catch(() => {});
    setMilestone((m) => (m ? { ...m, acknowledged: true, shown: false } : m));
  };

  return { brief, now, milestone, onCompletedRun, acknowledge, recovery, clearRecovery: () => setRecovery(null) };
}

/**
 * Ctrl+K toggles the palette and Ctrl+S saves the open file, only while the
 * workspace is the screen shown and no layer is open over it (the palette
 * closes on its own Ctrl+K); a hidden workspace keeps its other listeners. They are taken in the capture phase, before the editor, which
 * would read Ctrl+K as the start of its own chords.
 */
export function useWorkspaceShortcuts(
  shown: boolean,
  controller: SavingController,
  setPaletteOpen: Dispatch<SetStateAction<boolean>>,
) {
  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // Under a question or the palette the keys are the layer's own.
      if (!shownRef.current || !(e.ctrlKey || e.metaKey) || underModal()) return;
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
  }, [controller, setPaletteOpen]);
}

/**
 * Whether the sign-in has ended under the workspace. A sync the platform
 * refused for the sign-in leaves only a failed phase and its text; after each
 * failure the sign-in is asked for, and a signed-out answer says so.
 */
export function useSignInLost(summary: SyncSummary | null): boolean {
  const [lost, setLost] = useState(false);
  const checks = useLatestCall();
  const failed = summary?.phase === "sync_failed";
  const reason = summary?.last_error ?? null;
  useEffect(() => {
    if (!failed) {
      setLost(false);
      return;
    }
    const live = checks.begin();
    api.authSession().then(
      (auth) => {
        if (live()) setLost(!auth?.signed_in);
      },
      () => {
        // Unknown: the failed sync's own line stays.
      },
    );
    return checks.end;
  }, [failed, reason, checks]);
  return lost;
}
