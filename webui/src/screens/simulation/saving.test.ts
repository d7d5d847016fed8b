import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FLUSH_FAILED, quitParagraphs, SavingController, type SyncSummary } from "./saving";

const SYNCED: SyncSummary = { phase: "synced", dirty_paths: [], last_error: null, conflict_server_rev: null };

/** A workspace on disk with revisions, and writes that can be held. */
function fixture(files: Record<string, string> = { "a.py": "a0", "b.py": "b0" }) {
  const disk = new Map(Object.entries(files).map(([p, c]) => [p, { content: c, rev: 1 }]));
  const writes: Array<{ path: string; content: string; rev: number }> = [];
  const held: Array<() => void> = [];
  let holdWrites = false;
  let editor: string | null = null;
  const deps = {
    readFile: vi.fn(async (path: string) => {
      const f = disk.get(path);
      if (!f) throw { code: "not_found", message: "no such file" };
      return { path, ...f };
    }),
    writeFile: vi.fn(async (path: string, content: string, rev: number) => {
      writes.push({ path, content, rev });
      if (holdWrites) await new Promise<void>((r) => held.push(r));
      const f = disk.get(path)!;
      if (f.rev !== rev) throw { code: "revision_conflict", ref: "VARNEX-E1006", message: "changed" };
      disk.set(path, { content, rev: rev + 1 });
      return { path, content, rev: rev + 1 };
    }),
    syncNow: vi.fn(async () => SYNCED),
    syncStatus: vi.fn(async () => SYNCED),
    resolveSyncConflict: vi.fn(async () => SYNCED),
    refreshFiles: vi.fn(),
    editorText: () => editor,
    setEditorText: vi.fn(),
    closeWindow: vi.fn(),
  };
  const c = new SavingController(deps);
  return {
    c,
    deps,
    disk,
    writes,
    hold: (on: boolean) => (holdWrites = on),
    release: () => held.splice(0).forEach((r) => r()),
    setEditor: (t: string | null) => (editor = t),
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms);

describe("autosave", () => {
  it("writes nothing while typing continues, then once 1,200 ms after the last change", async () => {
    const f = fixture();
    await f.c.open("a.py");
    for (let i = 1; i <= 5; i++) {
      f.c.edit("a.py", `a${i}`);
      await tick(1000);
    }
    expect(f.writes).toHaveLength(0);
    await tick(200);
    expect(f.writes).toEqual([{ path: "a.py", content: "a5", rev: 1 }]);
    expect(f.c.tab("a.py")).toMatchObject({ dirty: false, rev: 2 });
  });

  it("text typed during a write is written 300 ms after it returns, one write in flight at a time", async () => {
    const f = fixture();
    await f.c.open("a.py");
    f.c.edit("a.py", "first");
    f.hold(true);
    await tick(1200);
    f.c.edit("a.py", "second");
    await tick(1200);
    expect(f.writes).toHaveLength(1); // the timer found the tab saving
    f.hold(false);
    f.release();
    await tick(0);
    expect(f.c.tab("a.py")).toMatchObject({ dirty: true, rev: 2 });
    await tick(299);
    expect(f.writes).toHaveLength(1);
    await tick(1);
    expect(f.writes.map((w) => [w.content, w.rev])).toEqual([
      ["first", 1],
      ["second", 2],
    ]);
    expect(f.c.tab("a.py")!.dirty).toBe(false);
  });

  it("two saves within 2,500 ms give one sync 2,500 ms after the second", async () => {
    const f = fixture();
    await f.c.open("a.py");
    await f.c.open("b.py");
    f.c.edit("a.py", "a1");
    await tick(1200);
    f.c.edit("b.py", "b1");
    await tick(1200);
    expect(f.writes).toHaveLength(2);
    await tick(2499);
    expect(f.deps.syncNow).not.toHaveBeenCalled();
    await tick(1);
    expect(f.deps.syncNow).toHaveBeenCalledTimes(1);
    await tick(10000);
    expect(f.deps.syncNow).toHaveBeenCalledTimes(1);
  });
});

describe("conflicts and failures", () => {
  it("a refused revision opens the conflict with the file on disk; Keep mine writes over it", async () => {
    const f = fixture();
    await f.c.open("a.py");
    f.disk.set("a.py", { content: "theirs", rev: 5 });
    f.c.edit("a.py", "mine");
    await tick(1200);
    expect(f.c.getSnapshot().conflict).toEqual({ path: "a.py", content: "theirs", rev: 5 });
    expect(f.c.tab("a.py")).toMatchObject({ dirty: true, saving: false, saveError: null, rev: 1 });
    f.c.keepMine();
    await tick(0);
    expect(f.disk.get("a.py")).toEqual({ content: "mine", rev: 6 });
  });

  it("Use server version takes the file's text and revision and replaces the editor's text", async () => {
    const f = fixture();
    await f.c.open("a.py");
    f.disk.set("a.py", { content: "theirs", rev: 5 });
    f.c.edit("a.py", "mine");
    await tick(1200);
    f.c.useServerVersion();
    expect(f.c.tab("a.py")).toMatchObject({ content: "theirs", rev: 5, dirty: false });
    expect(f.deps.setEditorText).toHaveBeenCalledWith("a.py", "theirs");
  });

  it("a conflict whose re-read fails shows no dialog and no error; the tab stays dirty", async () => {
    const f = fixture();
    await f.c.open("a.py");
    f.disk.set("a.py", { content: "theirs", rev: 5 });
    f.deps.readFile.mockRejectedValueOnce({ code: "io_error", message: "gone" });
    f.c.edit("a.py", "mine");
    await tick(1200);
    expect(f.c.getSnapshot().conflict).toBeNull();
    expect(f.c.tab("a.py")).toMatchObject({ dirty: true, saving: false, saveError: null });
  });

  it("closing a tab whose save fails keeps it open with the error", async () => {
    const f = fixture();
    await f.c.open("a.py");
    f.deps.writeFile.mockRejectedValueOnce({ code: "io_error", ref: "VARNEX-E1010", message: "disk full" });
    f.c.edit("a.py", "x");
    await f.c.closeTab("a.py");
    expect(f.c.tab("a.py")).toMatchObject({ dirty: true, saveError: "disk full (VARNEX-E1010)" });
  });

  it("closing the active tab saves it and makes the last remaining tab active", async () => {
    const f = fixture({ "a.py": "a", "b.py": "b", "c.py": "c" });
    for (const p of ["a.py", "b.py", "c.py"]) await f.c.open(p);
    f.c.activate("a.py");
    f.c.edit("a.py", "a1");
    await f.c.closeTab("a.py");
    expect(f.disk.get("a.py")!.content).toBe("a1");
    expect(f.c.getSnapshot().tabs.map((t) => t.path)).toEqual(["b.py", "c.py"]);
    expect(f.c.getSnapshot().active).toBe("c.py");
  });
});

describe("flush", () => {
  it("takes the editor's text into the active tab and saves every dirty tab at once", async () => {
    const f = fixture();
    await f.c.open("b.py");
    f.c.edit("b.py", "b1");
    await f.c.open("a.py");
    f.setEditor("from editor");
    await f.c.flushAll();
    expect(f.writes.map((w) => [w.path, w.content])).toEqual([
      ["b.py", "b1"],
      ["a.py", "from editor"],
    ]);
    await tick(5000);
    expect(f.writes).toHaveLength(2);
  });

  it("fails with the drafts text when a tab stays unsaved", async () => {
    const f = fixture();
    await f.c.open("a.py");
    f.deps.writeFile.mockRejectedValueOnce({ code: "io_error", message: "disk full" });
    f.c.edit("a.py", "x");
    await expect(f.c.flushAll()).rejects.toThrow(FLUSH_FAILED);
  });
});

describe("opening files", () => {
  it("two quick opens of one path share one read and give one tab", async () => {
    const f = fixture();
    await Promise.all([f.c.open("a.py"), f.c.open("a.py")]);
    expect(f.deps.readFile).toHaveBeenCalledTimes(1);
    expect(f.c.getSnapshot().tabs).toHaveLength(1);
  });

  it("a failed read opens no tab and can be tried again", async () => {
    const f = fixture();
    await expect(f.c.open("missing.py")).rejects.toMatchObject({ code: "not_found" });
    expect(f.c.getSnapshot().tabs).toHaveLength(0);
    f.disk.set("missing.py", { content: "", rev: 1 });
    await f.c.open("missing.py");
    expect(f.c.getSnapshot().tabs).toHaveLength(1);
  });
});

describe("sync", () => {
  it("a failed sync takes the summary of sync_status; one sync at a time", async () => {
    const f = fixture();
    const failed = { ...SYNCED, phase: "sync_failed", last_error: "offline" };
    let release!: () => void;
    f.deps.syncNow.mockImplementationOnce(() => new Promise((_, rej) => (release = () => rej({ message: "offline" }))));
    f.deps.syncStatus.mockResolvedValueOnce(failed);
    const first = f.c.syncNow();
    await f.c.syncNow();
    expect(f.deps.syncNow).toHaveBeenCalledTimes(1);
    release();
    await first;
    expect(f.c.getSnapshot().summary).toEqual(failed);
    expect(f.c.getSnapshot().syncing).toBe(false);
  });

  it("a failed resolution keeps its error and refreshes the summary", async () => {
    const f = fixture();
    const conflict = { ...SYNCED, phase: "conflict", conflict_server_rev: 7 };
    f.deps.resolveSyncConflict.mockRejectedValueOnce({ code: "platform_error", ref: "VARNEX-E1007", message: "resolve: offline" });
    f.deps.syncStatus.mockResolvedValueOnce(conflict);
    await f.c.resolve("take_remote");
    expect(f.c.getSnapshot().resolveError).toBe("resolve: offline (VARNEX-E1007)");
    expect(f.c.getSnapshot().summary).toEqual(conflict);
  });
});

describe("resolving a sync conflict", () => {
  it("holds the autosave of text typed during a resolve until it ends, then saves it on the files it left", async () => {
    const f = fixture();
    await f.c.open("a.py");
    let finish: (s: SyncSummary) => void = () => {};
    f.deps.resolveSyncConflict.mockImplementationOnce(() => new Promise<SyncSummary>((r) => (finish = r)));
    const resolving = f.c.resolve("take_remote");
    expect(f.c.getSnapshot().resolving).toBe(true);
    f.c.edit("a.py", "typed while resolving");
    await tick(1200 + 300 + 5000);
    await f.c.save("a.py"); // Ctrl+S waits too
    expect(f.writes).toHaveLength(0);
    expect(f.c.tab("a.py")).toMatchObject({ dirty: true, saving: false });
    await expect(f.c.flushAll()).rejects.toThrow(FLUSH_FAILED);
    // The platform's copy came in with a new revision meanwhile.
    f.disk.set("a.py", { content: "server", rev: 12 });
    finish(SYNCED);
    await resolving;
    await tick(0);
    expect(f.c.getSnapshot().resolving).toBe(false);
    expect(f.writes).toEqual([{ path: "a.py", content: "typed while resolving", rev: 1 }]);
    // The save meets the new revision: the file conflict asks which to keep.
    expect(f.c.getSnapshot().conflict).toEqual({ path: "a.py", content: "server", rev: 12 });
  });

  it("after a failed resolve the held text is saved as well", async () => {
    const f = fixture();
    await f.c.open("a.py");
    let refuse: (e: unknown) => void = () => {};
    f.deps.resolveSyncConflict.mockImplementationOnce(() => new Promise<SyncSummary>((_, no) => (refuse = no)));
    const resolving = f.c.resolve("keep_local");
    f.c.edit("a.py", "typed");
    await tick(1200);
    expect(f.writes).toHaveLength(0);
    refuse({ code: "platform_error", ref: "VARNEX-E1007", message: "offline" });
    await resolving;
    await tick(0);
    expect(f.writes).toEqual([{ path: "a.py", content: "typed", rev: 1 }]);
    expect(f.c.tab("a.py")).toMatchObject({ dirty: false, rev: 2 });
  });
});

describe("window-close guard", () => {
  it("closes at once when everything is synced", async () => {
    const f = fixture();
    await f.c.requestClose();
    expect(f.deps.closeWindow).toHaveBeenCalledTimes(1);
    expect(f.c.getSnapshot().quit).toBeNull();
  });

  it("saves dirty tabs first, then asks when files are unsynced; Sync & quit re-runs the guard", async () => {
    const f = fixture();
    await f.c.open("a.py");
    f.c.edit("a.py", "a1");
    f.deps.syncStatus.mockResolvedValueOnce({ ...SYNCED, phase: "saved_local", dirty_paths: ["a.py"] });
    await f.c.requestClose();
    expect(f.disk.get("a.py")!.content).toBe("a1");
    expect(f.c.getSnapshot().quit).toEqual({ dirtyTabs: false, unsynced: 1, conflict: false });
    expect(f.deps.closeWindow).not.toHaveBeenCalled();
    await f.c.syncAndQuit();
    expect(f.deps.syncNow).toHaveBeenCalled();
    expect(f.deps.closeWindow).toHaveBeenCalledTimes(1);
    // Once allowed, a later close request goes through without asking.
    await f.c.requestClose();
    expect(f.deps.closeWindow).toHaveBeenCalledTimes(2);
  });

  it("a line typed and the window closed at once: the dialog and the indicators read one state", async () => {
    const f = fixture();
    await f.c.open("a.py");
    f.c.edit("a.py", "a1");
    const local = { ...SYNCED, phase: "saved_local", dirty_paths: ["a.py"] };
    f.deps.syncStatus.mockResolvedValueOnce(local);
    await f.c.requestClose();
    expect(f.c.getSnapshot().quit).toEqual({ dirtyTabs: false, unsynced: 1, conflict: false });
    expect(f.c.getSnapshot().summary).toEqual(local);
    // The save's timed sync does not run behind the open dialog.
    await tick(10_000);
    expect(f.deps.syncNow).not.toHaveBeenCalled();
    expect(f.c.getSnapshot().summary).toEqual(local);
    // A summary pushed by the core meanwhile changes both at once.
    f.c.setSummary(SYNCED);
    expect(f.c.getSnapshot().quit).toEqual({ dirtyTabs: false, unsynced: 0, conflict: false });
    // Keep working: the held-back sync runs again for what is still unsynced.
    f.c.setSummary(local);
    f.c.keepWorking();
    await tick(2500);
    expect(f.deps.syncNow).toHaveBeenCalledTimes(1);
  });

  it("Sync & quit shows the dialog again with fresh counts when work is still unpersisted", async () => {
    const f = fixture();
    f.deps.syncStatus.mockResolvedValue({ ...SYNCED, phase: "conflict", dirty_paths: ["a", "b"] });
    await f.c.requestClose();
    await f.c.syncAndQuit();
    expect(f.c.getSnapshot().quit).toEqual({ dirtyTabs: false, unsynced: 2, conflict: true });
    expect(f.deps.closeWindow).not.toHaveBeenCalled();
  });

  it("an ending of the page (an update's restart) writes the edit the autosave still waits on, then asks; the answer decides", async () => {
    const f = fixture();
    await f.c.open("a.py");
    f.c.edit("a.py", "a1");
    // Typed after the last change the controller heard: only the editor has it.
    f.setEditor("a12");
    f.deps.syncStatus.mockResolvedValue({ ...SYNCED, phase: "saved_local", dirty_paths: ["a.py"] });
    const stays = f.c.requestEnd();
    await vi.waitFor(() => expect(f.c.getSnapshot().quit).not.toBeNull());
    expect(f.disk.get("a.py")!.content).toBe("a12");
    f.c.keepWorking();
    expect(await stays).toBe(false);
    const goes = f.c.requestEnd();
    await vi.waitFor(() => expect(f.c.getSnapshot().quit).not.toBeNull());
    f.c.quitWithoutSyncing();
    expect(await goes).toBe(true);
    // The ending waited on is the page's, not the window's close.
    expect(f.deps.closeWindow).not.toHaveBeenCalled();
    f.deps.syncStatus.mockResolvedValue(SYNCED);
    expect(await f.c.requestEnd()).toBe(true);
  });

  it.each([
    [{ dirtyTabs: false, unsynced: 1, conflict: false }, ["1 file is saved on this device but not yet acknowledged"]],
    [{ dirtyTabs: true, unsynced: 3, conflict: true }, ["Some tabs still have unsaved changes", "3 files are saved on this device", "A sync conflict is unresolved"]],
  ])("quit paragraphs %#", (q, starts) => {
    const text = quitParagraphs(q).map((p) => p.map((r) => r.text).join(""));
    expect(text).toHaveLength(starts.length);
    starts.forEach((s, i) => expect(text[i]!.startsWith(s)).toBe(true));
  });
});
