// Saving of the workspace's open tabs and sync of the saved work: autosave
// with per-file revisions, the file conflict, the flush every leaving action
// runs first, sync now, the sync conflict and the window-close guard. The
// commands, timers and the editor's text are handed in, so the timing rules
// can be tested without a page.
import { errorCode, formatError } from "../../api/errors";
import type { LeftOutEntry } from "../../api/types";

export interface OpenTab {
  path: string;
  content: string;
  rev: number;
  dirty: boolean;
  saving: boolean;
  saveError: string | null;
}

export interface SyncSummary {
  phase: string;
  dirty_paths: string[];
  last_error: string | null;
  server_revision?: number;
  conflict_server_rev: number | null;
  last_synced_at?: string | null;
  /** What the latest snapshot of the workspace left out; absent is none. */
  left_out?: LeftOutEntry[];
}

export interface WorkspaceFile {
  path: string;
  content: string;
  rev: number;
}

export interface QuitInfo {
  dirtyTabs: boolean;
  unsynced: number;
  conflict: boolean;
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(id: unknown): void;
}

export interface SavingDeps {
  readFile(path: string): Promise<WorkspaceFile>;
  writeFile(path: string, content: string, rev: number): Promise<WorkspaceFile>;
  syncNow(): Promise<SyncSummary>;
  syncStatus(): Promise<SyncSummary>;
  resolveSyncConflict(strategy: string): Promise<SyncSummary>;
  /** Refreshes the file tree after a save or a resolution. */
  refreshFiles(): void;
  /** The active editor's text, or null without an editor. */
  editorText(): string | null;
  /** Replaces the text the editor shows for a path. */
  setEditorText(path: string, text: string): void;
  closeWindow(): void;
  timers?: Timers;
}

export const AUTOSAVE_MS = 1200;
export const FOLLOW_UP_MS = 300;
export const SYNC_AFTER_SAVE_MS = 2500;
export const FLUSH_FAILED = "Some edits are not saved yet. Wait a moment and retry; your drafts are still open.";

export interface SavingSnapshot {
  tabs: OpenTab[];
  active: string | null;
  summary: SyncSummary | null;
  syncing: boolean;
  conflict: WorkspaceFile | null;
  resolveError: string | null;
  /** A sync conflict is being resolved: saves wait until it ends. */
  resolving: boolean;
  /** The work is being handed in: the editor takes no edits. */
  handingIn: boolean;
  quit: QuitInfo | null;
  quitBusy: boolean;
}

const browserTimers: Timers = {
  set: (fn, ms) => globalThis.setTimeout(fn, ms),
  clear: (id) => globalThis.clearTimeout(id as number),
};

export class SavingController {
  private tabs: OpenTab[] = [];
  private active: string | null = null;
  private summary: SyncSummary | null = null;
  private syncing = false;
  private conflict: WorkspaceFile | null = null;
  private resolveError: string | null = null;
  private resolving = false;
  private handingIn = false;
  // The quit dialog is shown; what it says is read from the tabs and the
  // summary as they are now, so it never disagrees with the indicators.
  private quitShown = false;
  private quitBusy = false;
  private mayClose = false;
  // What the quit dialog's way out ends (the window's close, a restart), and
  // what a Keep working tells the ending that waits.
  private endWith: () => void = () => this.deps.closeWindow();
  private stayed: (() => void) | null = null;
  private saveTimers = new Map<string, unknown>();
  private syncTimer: unknown = null;
  private opening = new Map<string, Promise<void>>();
  private listeners = new Set<() => void>();
  private snapshot: SavingSnapshot;
  private readonly timers: Timers;

  constructor(private readonly deps: SavingDeps) {
    this.timers = deps.timers ?? browserTimers;
    this.snapshot = this.build();
  }

  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  getSnapshot = () => this.snapshot;

  private build(): SavingSnapshot {
    return {
      tabs: this.tabs,
      active: this.active,
      summary: this.summary,
      syncing: this.syncing,
      conflict: this.conflict,
      resolveError: this.resolveError,
      resolving: this.resolving,
      handingIn: this.handingIn,
      quit: this.quitShown ? this.quitInfo() : null,
      quitBusy: this.quitBusy,
    };
  }

  private quitInfo(): QuitInfo {
    return {
      dirtyTabs: this.tabs.some((t) => t.dirty),
      unsynced: this.summary?.dirty_paths?.length ?? 0,
      conflict: this.summary?.phase === "conflict",
    };
  }

  private startSyncTimer() {
    this.cancelSyncTimer();
    this.syncTimer = this.timers.set(() => {
      this.syncTimer = null;
      void this.syncNow();
    }, SYNC_AFTER_SAVE_MS);
  }

  private cancelSyncTimer() {
    if (this.syncTimer !== null) this.timers.clear(this.syncTimer);
    this.syncTimer = null;
  }

  private changed() {
    this.snapshot = this.build();
    for (const fn of this.listeners) fn();
  }

  tab(path: string): OpenTab | undefined {
    return this.tabs.find((t) => t.path === path);
  }

  private update(path: string, patch: Partial<OpenTab>) {
    this.tabs = this.tabs.map((t) => (t.path === path ? { ...t, ...patch } : t));
  }

  activate(path: string | null) {
    this.active = path;
    this.changed();
  }

  /**
   * Opens a file, or shows its tab. A second open while the first read is
   * still on its way joins it: one read, one tab.
   */
  open(path: string): Promise<void> {
    if (this.tab(path)) {
      this.activate(path);
      return Promise.resolve();
    }
    const pending = this.opening.get(path);
    if (pending) return pending;
    const run = (async () => {
      try {
        const file = await this.deps.readFile(path);
        if (!this.tab(path)) {
          this.tabs = [...this.tabs, { path, content: file.content, rev: file.rev, dirty: false, saving: false, saveError: null }];
        }
        this.activate(path);
      } finally {
        this.opening.delete(path);
      }
    })();
    this.opening.set(path, run);
    return run;
  }

  setSummary(summary: SyncSummary | null) {
    this.summary = summary;
    this.changed();
  }

  private startSaveTimer(path: string, ms: number) {
    this.cancelSaveTimer(path);
    this.saveTimers.set(
      path,
      this.timers.set(() => {
        this.saveTimers.delete(path);
        void this.save(path);
      }, ms),
    );
  }

  private cancelSaveTimer(path: string) {
    if (this.saveTimers.has(path)) {
      this.timers.clear(this.saveTimers.get(path));
      this.saveTimers.delete(path);
    }
  }

  private cancelAllSaveTimers() {
    for (const path of [...this.saveTimers.keys()]) this.cancelSaveTimer(path);
  }

  edit(path: string, text: string) {
    if (!this.tab(path)) return;
    this.update(path, { content: text, dirty: true });
    this.startSaveTimer(path, AUTOSAVE_MS);
    this.changed();
  }

  async save(path: string): Promise<void> {
    const tab = this.tab(path);
    if (!tab || !tab.dirty || tab.saving) return;
    // A resolve may replace the file under the save: the tab stays dirty
    // and is saved once the resolve has ended.
    if (this.resolving) return;
    const sent = tab.content;
    this.update(path, { saving: true, saveError: null });
    this.changed();
    try {
      const written = await this.deps.writeFile(path, sent, tab.rev);
      const now = this.tab(path);
      if (!now) return;
      // Text typed while the write was on its way is still unsaved.
      const dirty = now.content !== sent;
      this.update(path, { rev: written.rev, dirty, saving: false });
      if (dirty) this.startSaveTimer(path, FOLLOW_UP_MS);
      this.changed();
      this.deps.refreshFiles();
      this.startSyncTimer();
    } catch (failure) {
      if (errorCode(failure) === "revision_conflict") {
        this.update(path, { saving: false });
        this.changed();
        try {
          const file = await this.deps.readFile(path);
          this.conflict = { path, content: file.content, rev: file.rev };
          this.changed();
        } catch {
          // Without the file on disk there is nothing to compare: the tab stays dirty.
        }
        return;
      }
      this.update(path, { saving: false, saveError: formatError(failure) });
      this.changed();
    }
  }

  async closeTab(path: string): Promise<void> {
    await this.save(path);
    const tab = this.tab(path);
    if (!tab || tab.dirty || tab.saving) return;
    this.cancelSaveTimer(path);
    this.tabs = this.tabs.filter((t) => t.path !== path);
    if (this.active === path) this.active = this.tabs.length > 0 ? this.tabs[this.tabs.length - 1]!.path : null;
    this.changed();
  }

  async flushAll(): Promise<void> {
    const text = this.deps.editorText();
    const active = this.active ? this.tab(this.active) : undefined;
    if (active && text !== null && text !== active.content) {
      this.update(active.path, { content: text, dirty: true });
      this.changed();
    }
    this.cancelAllSaveTimers();
    for (const t of this.tabs.filter((x) => x.dirty)) await this.save(t.path);
    if (this.tabs.some((t) => t.dirty || t.saving)) throw new Error(FLUSH_FAILED);
  }

  async syncNow(): Promise<void> {
    if (this.syncing) return;
    this.syncing = true;
    this.changed();
    try {
      this.summary = await this.deps.syncNow();
    } catch {
      try {
        this.summary = await this.deps.syncStatus();
      } catch {
        // The last summary stays.
      }
    } finally {
      this.syncing = false;
      this.changed();
    }
  }

  async resolve(strategy: "take_remote" | "keep_local"): Promise<void> {
    if (this.resolving) return;
    this.resolving = true;
    this.resolveError = null;
    this.changed();
    try {
      this.summary = await this.deps.resolveSyncConflict(strategy);
      this.changed();
      this.deps.refreshFiles();
    } catch (failure) {
      this.resolveError = formatError(failure);
      this.changed();
      try {
        this.summary = await this.deps.syncStatus();
        this.changed();
      } catch {
        // The last summary stays.
      }
    } finally {
      this.resolving = false;
      this.changed();
      // What was typed meanwhile is saved now, against the files as the
      // resolve left them.
      for (const t of this.tabs.filter((x) => x.dirty && !x.saving)) void this.save(t.path);
    }
  }

  /** Set while the work is handed in: the editor is read-only meanwhile. */
  setHandingIn(on: boolean) {
    this.handingIn = on;
    this.changed();
  }

  dismissConflict() {
    this.conflict = null;
    this.changed();
  }

  keepMine() {
    const c = this.conflict;
    if (!c) return;
    this.conflict = null;
    this.update(c.path, { rev: c.rev });
    this.changed();
    void this.save(c.path);
  }

  useServerVersion() {
    const c = this.conflict;
    if (!c) return;
    this.conflict = null;
    this.cancelSaveTimer(c.path);
    this.update(c.path, { content: c.content, rev: c.rev, dirty: false });
    if (this.active === c.path) this.deps.setEditorText(c.path, c.content);
    this.changed();
  }

  /**
   * The window was asked to close, or the page is about to end (an update's
   * restart): `go` ends it once nothing would be lost, or once the candidate
   * lets it go in the quit dialog.
   */
  async requestClose(go: () => void = this.deps.closeWindow): Promise<void> {
    this.endWith = go;
    if (this.mayClose) {
      go();
      return;
    }
    // What the editor holds that the autosave has not written yet goes first.
    const text = this.deps.editorText();
    const active = this.active ? this.tab(this.active) : undefined;
    if (active && text !== null && text !== active.content) this.update(active.path, { content: text, dirty: true });
    this.cancelAllSaveTimers();
    for (const t of this.tabs.filter((x) => x.dirty)) await this.save(t.path);
    // The saves above started the timed sync; it waits while the candidate
    // decides, or the dialog's counts would go stale behind it.
    this.cancelSyncTimer();
    let summary: SyncSummary | null = null;
    try {
      summary = await this.deps.syncStatus();
      this.summary = summary;
    } catch {
      summary = null;
    }
    const dirtyTabs = this.tabs.some((t) => t.dirty);
    const unsynced = summary?.dirty_paths?.length ?? 0;
    const phase = summary?.phase;
    if (dirtyTabs || unsynced > 0 || phase === "conflict" || phase === "sync_failed") {
      this.quitShown = true;
      this.changed();
      return;
    }
    this.quitShown = false;
    this.mayClose = true;
    this.changed();
    go();
  }

  /** The guard above for an ending of the whole page: true once it may end, false when the candidate keeps working. */
  requestEnd(): Promise<boolean> {
    return new Promise((resolve) => {
      this.stayed?.();
      this.stayed = () => resolve(false);
      void this.requestClose(() => {
        this.stayed = null;
        resolve(true);
      });
    });
  }

  keepWorking() {
    if (this.quitBusy) return;
    this.quitShown = false;
    // The timed sync the guard held back.
    if ((this.summary?.dirty_paths?.length ?? 0) > 0) this.startSyncTimer();
    this.changed();
    const stayed = this.stayed;
    this.stayed = null;
    stayed?.();
  }

  quitWithoutSyncing() {
    if (this.quitBusy) return;
    this.mayClose = true;
    this.quitShown = false;
    this.changed();
    this.endWith();
  }

  async syncAndQuit(): Promise<void> {
    if (this.quitBusy) return;
    this.quitBusy = true;
    this.changed();
    try {
      try {
        this.summary = await this.deps.syncNow();
      } catch {
        // The guard below reads the state afresh.
      }
      await this.requestClose(this.endWith);
    } finally {
      this.quitBusy = false;
      this.changed();
    }
  }

  dispose() {
    this.cancelAllSaveTimers();
    this.cancelSyncTimer();
    this.listeners.clear();
  }
}

/** The quit dialog's paragraphs, as runs of plain and bold text. */
export function quitParagraphs(q: QuitInfo): Array<Array<{ text: string; bold?: boolean }>> {
  const out: Array<Array<{ text: string; bold?: boolean }>> = [];
  if (q.dirtyTabs) {
    out.push([
      { text: "Some tabs still have " },
      { text: "unsaved changes", bold: true },
      { text: " — they exist only in this window and will be lost if you quit." },
    ]);
  }
  if (q.unsynced > 0) {
    out.push([
      { text: `${q.unsynced} ${q.unsynced === 1 ? "file is" : "files are"} saved on this device`, bold: true },
      {
        text: " but not yet acknowledged by the server. They survive a restart and will sync later — quitting is safe, but the server won’t have them yet.",
      },
    ]);
  }
  if (q.conflict) {
    out.push([
      { text: "A " },
      { text: "sync conflict", bold: true },
      { text: " is unresolved. Quitting now leaves your local work untouched but unreconciled." },
    ]);
  }
  return out;
}
