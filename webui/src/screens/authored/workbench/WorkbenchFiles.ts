// The open buffers over the task's project folder and the watcher that
// notices changes made outside the workbench. The folder on disk is the
// authoritative copy: outside changes reload clean buffers and put dirty
// ones into a conflict that the candidate settles.
import { formatError } from "../../../api/errors";
import type { OpenFiles, UnsavedEdit } from "../../../lib/resume";
import { type Clock, Observable, type WindowSignals, type WorkbenchCommands } from "./commands";
import {
  diffFileLists,
  externalChangeAction,
  isDirty,
  type OpenBuffer,
  type SaveState,
  type SimFileContent,
  type SimFileEntry,
} from "./files";

export const FILE_REFRESH_MS = 2000;
export const SAVE_CONFLICT_MESSAGE = "the file changed on disk since you opened it. Choose which version to keep.";

export interface FilesSnapshot {
  files: SimFileEntry[] | null;
  truncated: boolean;
  listError: string | null;
  buffers: Readonly<Record<string, OpenBuffer>>;
  tabs: string[];
  active: string | null;
  openError: string | null;
  saveState: SaveState;
  dirtyPaths: string[];
  conflictPaths: string[];
}

type FileCommands = Pick<WorkbenchCommands["files"], "list" | "read" | "write" | "record">;

export interface WorkbenchFilesOptions {
  attemptId: string;
  commands: FileCommands;
  clock: Clock;
  signals: Pick<WindowSignals, "onFocus">;
  onClose: (path: string) => void;
}

export class WorkbenchFiles extends Observable<FilesSnapshot> {
  private listing = false;
  // The mtime each own save left on disk, so the next listing of it is not
  // taken for an outside change.
  private ownMtime = new Map<string, number>();
  // Paths with a write on its way, and how many writes of each have started:
  // a listing that overlapped a write may show the file before or after it,
  // and only the write's answer tells which mtime is ours.
  private writing = new Map<string, number>();
  private writesStarted = new Map<string, number>();
  private stops: Array<() => void> = [];
  private reopened = false;

  constructor(private readonly o: WorkbenchFilesOptions) {
    super({
      files: null,
      truncated: false,
      listError: null,
      buffers: {},
      tabs: [],
      active: null,
      openError: null,
      saveState: { kind: "idle" },
      dirtyPaths: [],
      conflictPaths: [],
    });
  }

  start() {
    this.stop();
    this.stops.push(this.o.clock.every(FILE_REFRESH_MS, () => void this.refresh()));
    this.stops.push(this.o.signals.onFocus(() => void this.refresh()));
    void this.refresh();
  }

  stop() {
    for (const s of this.stops.splice(0)) s();
  }

  protected override set(patch: Partial<FilesSnapshot>) {
    const buffers = patch.buffers ?? this.state.buffers;
    if (patch.buffers) {
      const all = Object.values(buffers);
      patch.dirtyPaths = all.filter(isDirty).map((b) => b.path);
      patch.conflictPaths = all.filter((b) => b.conflict).map((b) => b.path);
    }
    super.set(patch);
  }

  private putBuffer(path: string, b: OpenBuffer | null) {
    const buffers = { ...this.state.buffers };
    if (b) buffers[path] = b;
    else delete buffers[path];
    this.set({ buffers });
  }

  private record(event: Record<string, unknown> & { kind: string }) {
    this.o.commands.record(this.o.attemptId, event).catch(() => {});
  }

  async refresh(): Promise<void> {
    if (this.listing) return;
    this.listing = true;
    try {
      const startedBefore = new Map(this.writesStarted);
      let answer: { files: SimFileEntry[]; truncated: boolean };
      try {
        answer = (await this.o.commands.list(this.o.attemptId)) as typeof answer;
      } catch (e) {
        this.set({ listError: formatError(e) });
        return;
      }
      const prev = this.state.files;
      let next = answer.files ?? [];
      const overlapped = (path: string) => this.writing.has(path) || this.writesStarted.get(path) !== startedBefore.get(path);
      if (prev) {
        // Those paths keep their last entry; the write's answer settles them.
        next = next.filter((e) => !overlapped(e.path)).concat(prev.filter((e) => overlapped(e.path)));
      }
      this.set({ files: next, truncated: !!answer.truncated, listError: null });
      if (!prev) return;
      for (const change of diffFileLists(prev, next)) {
        const own = this.ownMtime.get(change.path);
        if (own !== undefined) {
          if (change.entry?.mtimeMs === own) continue;
          this.ownMtime.delete(change.path);
        }
        this.record({ kind: "external_change", path: change.path, change: change.change });
        if (!this.state.buffers[change.path]) continue;
        let disk: SimFileContent | null = null;
        if (change.change !== "deleted") {
          disk = (await this.o.commands.read(this.o.attemptId, change.path).catch(() => null)) as SimFileContent | null;
        }
        const buf = this.state.buffers[change.path];
        if (!buf) continue;
        switch (externalChangeAction(change.change, buf, disk)) {
          case "close":
            this.close(change.path);
            break;
          case "conflict":
            this.putBuffer(change.path, {
              ...buf,
              conflict: { kind: change.change === "deleted" ? "deleted" : "modified", disk, detectedAt: this.o.clock.now() },
            });
            break;
          case "reload":
            this.putBuffer(change.path, { ...buf, content: disk!.content, savedContent: disk!.content, diskSha256: disk!.sha256, diskMtimeMs: disk!.mtimeMs });
            break;
          case "ignore":
            if (disk) this.putBuffer(change.path, { ...buf, diskMtimeMs: disk.mtimeMs });
            break;
        }
      }
    } finally {
      this.listing = false;
    }
  }

  async open(path: string): Promise<void> {
    this.set({ openError: null });
    if (this.state.buffers[path]) {
      this.activate(path);
      return;
    }
    try {
      const f = (await this.o.commands.read(this.o.attemptId, path)) as SimFileContent;
      if (this.state.buffers[path]) return this.activate(path);
      this.set({
        buffers: {
          ...this.state.buffers,
          [path]: { path, content: f.content, savedContent: f.content, diskSha256: f.sha256, diskMtimeMs: f.mtimeMs, conflict: null },
        },
        tabs: [...this.state.tabs, path],
        active: path,
      });
    } catch (e) {
      this.set({ openError: `${path} could not be opened: ${formatError(e)}` });
    }
  }

  activate(path: string) {
    if (this.state.buffers[path]) this.set({ active: path });
  }

  edit(path: string, content: string) {
    const b = this.state.buffers[path];
    if (!b || b.content === content) return;
    this.putBuffer(path, { ...b, content });
  }

  async save(path: string): Promise<boolean> {
    const b = this.state.buffers[path];
    if (!b || b.conflict) return false;
    if (!isDirty(b) && b.diskSha256 !== null) return true;
    const content = b.content;
    this.set({ saveState: { kind: "saving", path } });
    this.writing.set(path, (this.writing.get(path) ?? 0) + 1);
    this.writesStarted.set(path, (this.writesStarted.get(path) ?? 0) + 1);
    let answer: { status: string; file?: SimFileContent | null };
    try {
      answer = (await this.o.commands.write(this.o.attemptId, path, content, b.diskSha256)) as typeof answer;
    } catch (e) {
      this.set({ saveState: { kind: "failed", path, message: formatError(e) } });
      return false;
    } finally {
      const n = (this.writing.get(path) ?? 1) - 1;
      if (n > 0) this.writing.set(path, n);
      else this.writing.delete(path);
    }
    const now = this.state.buffers[path];
    if (answer.status === "conflict") {
      const disk = answer.file ?? null;
      if (now) this.putBuffer(path, { ...now, conflict: { kind: disk ? "modified" : "deleted", disk, detectedAt: this.o.clock.now() } });
      this.set({ saveState: { kind: "failed", path, message: SAVE_CONFLICT_MESSAGE } });
      return false;
    }
    const f = answer.file!;
    this.ownMtime.set(path, f.mtimeMs);
    if (now) this.putBuffer(path, { ...now, savedContent: content, diskSha256: f.sha256, diskMtimeMs: f.mtimeMs });
    const entry = { path, bytes: f.bytes, mtimeMs: f.mtimeMs };
    const files = this.state.files ?? [];
    const at = files.findIndex((e) => e.path === path);
    this.set({
      files: at < 0 ? [...files, entry] : files.map((e, i) => (i === at ? entry : e)),
      saveState: { kind: "saved", at: this.o.clock.now() },
    });
    return true;
  }

  async saveAll(): Promise<boolean> {
    let ok = true;
    for (const path of this.state.dirtyPaths) if (!(await this.save(path))) ok = false;
    return ok;
  }

  /**
   * Writes every edit it can to disk and answers what is open, with the
   * edits that could not be written (a conflict, a failed write) kept as text.
   */
  async keep(): Promise<OpenFiles> {
    await this.saveAll();
    const { tabs, active, buffers, dirtyPaths, saveState } = this.state;
    const unsaved: Record<string, UnsavedEdit> = {};
    for (const path of dirtyPaths) {
      const b = buffers[path]!;
      unsaved[path] = { content: b.content, baseSha256: b.diskSha256 };
    }
    return { tabs: [...tabs], active, unsaved, ...(saveState.kind === "saved" ? { savedAt: saveState.at } : {}) };
  }

  /**
   * Opens again what `keep` answered: each file from disk, with a kept edit
   * on top; a disk copy other than the one the edit was based on is a conflict.
   */
  async reopen(files: OpenFiles): Promise<void> {
    for (const path of files.tabs) {
      await this.open(path);
      const kept = files.unsaved?.[path];
      const b = this.state.buffers[path];
      if (!kept || b?.content === kept.content) continue;
      const detectedAt = this.o.clock.now();
      if (!b) {
        // Gone from disk: the edit stays open as a deleted file's conflict.
        this.set({
          buffers: {
            ...this.state.buffers,
            [path]: { path, content: kept.content, savedContent: "", diskSha256: null, diskMtimeMs: null, conflict: { kind: "deleted", disk: null, detectedAt } },
          },
          tabs: [...this.state.tabs, path],
          openError: null,
        });
        continue;
      }
      const disk: SimFileContent = {
        path,
        content: b.savedContent,
        sha256: b.diskSha256 ?? "",
        mtimeMs: b.diskMtimeMs ?? 0,
        bytes: new TextEncoder().encode(b.savedContent).length,
      };
      const conflict = kept.baseSha256 === b.diskSha256 ? null : { kind: "modified" as const, disk, detectedAt };
      this.putBuffer(path, { ...b, content: kept.content, conflict });
    }
    const active = files.active && this.state.buffers[files.active] ? files.active : this.state.active;
    this.set(files.savedAt !== undefined && this.state.saveState.kind === "idle" ? { active, saveState: { kind: "saved", at: files.savedAt } } : { active });
  }

  /**
   * `reopen` of what `files` answers, once for this controller however often
   * the workbench mounts with it (the edits it carries are taken only once).
   */
  reopenOnce(files: () => Promise<OpenFiles | null>): void {
    if (this.reopened) return;
    this.reopened = true;
    void files().then((f) => (f ? this.reopen(f) : undefined));
  }

  resolve(path: string, choice: "keep_mine" | "load_disk") {
    const b = this.state.buffers[path];
    if (!b?.conflict) return;
    this.record({ kind: "conflict_resolved", path, choice });
    const disk = b.conflict.disk;
    if (choice === "keep_mine") {
      this.putBuffer(path, {
        ...b,
        diskSha256: disk ? disk.sha256 : null,
        diskMtimeMs: disk ? disk.mtimeMs : b.diskMtimeMs,
        // A deleted file stays dirty, so the next save recreates it.
        savedContent: disk ? b.savedContent : "",
        conflict: null,
      });
    } else if (disk) {
      this.putBuffer(path, { ...b, content: disk.content, savedContent: disk.content, diskSha256: disk.sha256, diskMtimeMs: disk.mtimeMs, conflict: null });
    } else {
      this.close(path);
    }
  }

  close(path: string) {
    const at = this.state.tabs.indexOf(path);
    if (at < 0) return;
    const tabs = this.state.tabs.filter((p) => p !== path);
    const active = this.state.active === path ? (tabs[at - 1] ?? tabs[0] ?? null) : this.state.active;
    const buffers = { ...this.state.buffers };
    delete buffers[path];
    this.set({ tabs, active, buffers });
    this.o.onClose(path);
  }
}
