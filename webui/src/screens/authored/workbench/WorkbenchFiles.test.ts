import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserClock } from "./commands";
import { FILE_REFRESH_MS, SAVE_CONFLICT_MESSAGE, WorkbenchFiles } from "./WorkbenchFiles";

/** A project folder on "disk" behind a scripted file command set; writes can be held. */
function folder(start: Record<string, string>) {
  let tick = 100;
  const disk = new Map(Object.entries(start).map(([p, c]) => [p, { content: c, mtimeMs: ++tick }]));
  const sha = (c: string) => `sha(${c})`;
  const content = (path: string) => {
    const f = disk.get(path)!;
    return { path, content: f.content, sha256: sha(f.content), bytes: f.content.length, mtimeMs: f.mtimeMs };
  };
  const held: Array<() => void> = [];
  const state = { holdWrites: false, failList: false };
  const commands = {
    list: vi.fn(async () => {
      if (state.failList) throw { message: "folder unreadable" };
      return { files: [...disk.keys()].map((p) => ({ path: p, bytes: disk.get(p)!.content.length, mtimeMs: disk.get(p)!.mtimeMs })), truncated: false };
    }),
    read: vi.fn(async (_a: string, path: string) => {
      if (!disk.has(path)) throw { message: "not found" };
      return content(path);
    }),
    write: vi.fn(async (_a: string, path: string, text: string, base: string | null) => {
      const cur = disk.get(path);
      if ((cur ? sha(cur.content) : null) !== base) return { status: "conflict", file: cur ? content(path) : null };
      disk.set(path, { content: text, mtimeMs: ++tick });
      const answer = { status: "saved", file: content(path) };
      if (state.holdWrites) await new Promise<void>((r) => held.push(r));
      return answer;
    }),
    record: vi.fn(async () => null),
  };
  // Another program writing the folder.
  const outside = {
    write: (path: string, text: string) => disk.set(path, { content: text, mtimeMs: ++tick }),
    touch: (path: string) => disk.set(path, { ...disk.get(path)!, mtimeMs: ++tick }),
    remove: (path: string) => disk.delete(path),
  };
  let focus = () => {};
  const closed: string[] = [];
  const files = new WorkbenchFiles({
    attemptId: "att-1",
    commands,
    clock: browserClock,
    signals: { onFocus: (fn) => ((focus = fn), () => (focus = () => {})) },
    onClose: (p) => closed.push(p),
  });
  const externals = () =>
    commands.record.mock.calls.map((c) => (c as unknown[])[1] as { kind: string }).filter((e) => e.kind === "external_change");
  return { files, commands, disk, outside, held, state, closed, externals, focus: () => focus(), sha };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const nextRefresh = () => vi.advanceTimersByTimeAsync(FILE_REFRESH_MS);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function opened(files: Record<string, string>, path = "a.py") {
  const f = folder(files);
  f.files.start();
  await settle();
  await f.files.open(path);
  return f;
}

describe("WorkbenchFiles: own saves and outside edits", () => {
  it("an own save is no outside change; a later outside edit is one", async () => {
    const f = await opened({ "a.py": "one" });
    f.files.edit("a.py", "two");
    expect(await f.files.save("a.py")).toBe(true);
    await nextRefresh();
    expect(f.externals()).toEqual([]);
    expect(f.files.getSnapshot().saveState.kind).toBe("saved");

    f.outside.write("a.py", "three");
    await nextRefresh();
    expect(f.externals()).toEqual([{ kind: "external_change", path: "a.py", change: "modified" }]);
    expect(f.files.getSnapshot().buffers["a.py"]!.content).toBe("three");
  });

  it("a listing that lands while the write's answer is held is no outside change and no conflict", async () => {
    const f = await opened({ "a.py": "one" });
    f.state.holdWrites = true;
    f.files.edit("a.py", "two");
    const saving = f.files.save("a.py");
    await settle();
    await nextRefresh(); // the new mtime is on disk, the answer is not back
    await nextRefresh();
    expect(f.externals()).toEqual([]);
    expect(f.files.getSnapshot().buffers["a.py"]!.conflict).toBeNull();
    f.held.shift()!();
    expect(await saving).toBe(true);
    await nextRefresh();
    expect(f.externals()).toEqual([]);
    const b = f.files.getSnapshot().buffers["a.py"]!;
    expect([b.conflict, b.savedContent, b.diskSha256]).toEqual([null, "two", f.sha("two")]);
    expect(f.files.getSnapshot().dirtyPaths).toEqual([]);
  });

  it("a listing asked for before a save and answered after it is no outside change either", async () => {
    const f = await opened({ "a.py": "one" });
    let release = () => {};
    const before = await f.commands.list();
    f.commands.list.mockImplementationOnce(() => new Promise((r) => (release = () => r(before))));
    await nextRefresh(); // the listing of the folder as it was before the save
    f.files.edit("a.py", "two");
    expect(await f.files.save("a.py")).toBe(true);
    release();
    await settle();
    await nextRefresh();
    expect(f.externals()).toEqual([]);
    expect(f.files.getSnapshot().files).toEqual([{ path: "a.py", bytes: 3, mtimeMs: f.disk.get("a.py")!.mtimeMs }]);
  });

  it("refreshes every 2 s and on focus, never two at once; a failed list keeps the last one", async () => {
    const f = folder({ "a.py": "one" });
    let release = () => {};
    f.files.start();
    await settle();
    expect(f.commands.list).toHaveBeenCalledTimes(1);
    f.commands.list.mockImplementationOnce(() => new Promise((r) => (release = () => r({ files: [], truncated: true }))));
    await nextRefresh();
    f.focus();
    await nextRefresh();
    expect(f.commands.list).toHaveBeenCalledTimes(2);
    release();
    await settle();
    expect(f.files.getSnapshot().truncated).toBe(true);
    f.state.failList = true;
    await nextRefresh();
    expect(f.files.getSnapshot()).toMatchObject({ listError: "folder unreadable", files: [] });
    f.files.stop();
    await nextRefresh();
    expect(f.commands.list).toHaveBeenCalledTimes(3);
  });
});

describe("WorkbenchFiles: what an outside change does to an open buffer", () => {
  const cases = [
    { name: "edit, clean buffer: reloads", dirty: false, act: "write", want: { open: true, conflict: null, content: "disk" } },
    { name: "edit, dirty buffer: modified conflict", dirty: true, act: "write", want: { open: true, conflict: "modified", content: "mine" } },
    { name: "deletion, clean buffer: closes the tab", dirty: false, act: "remove", want: { open: false } },
    { name: "deletion, dirty buffer: deleted conflict", dirty: true, act: "remove", want: { open: true, conflict: "deleted", content: "mine" } },
    { name: "touch with the same content: only the mtime", dirty: true, act: "touch", want: { open: true, conflict: null, content: "mine" } },
  ] as const;
  for (const c of cases) {
    it(c.name, async () => {
      const f = await opened({ "a.py": "one", "b.py": "b" });
      await f.files.open("b.py");
      f.files.activate("a.py");
      if (c.dirty) f.files.edit("a.py", "mine");
      const before = f.files.getSnapshot().buffers["a.py"]!;
      if (c.act === "write") f.outside.write("a.py", "disk");
      else if (c.act === "remove") f.outside.remove("a.py");
      else f.outside.touch("a.py");
      await nextRefresh();
      const s = f.files.getSnapshot();
      const b = s.buffers["a.py"];
      expect(!!b).toBe(c.want.open);
      expect(f.externals()).toEqual([{ kind: "external_change", path: "a.py", change: c.act === "remove" ? "deleted" : "modified" }]);
      if (!c.want.open) {
        expect(s.tabs).toEqual(["b.py"]);
        expect(s.active).toBe("b.py");
        expect(f.closed).toEqual(["a.py"]);
        return;
      }
      expect(b!.conflict?.kind ?? null).toBe(c.want.conflict);
      expect(b!.content).toBe(c.want.content);
      if (c.act === "touch") {
        expect(b!.diskSha256).toBe(before.diskSha256);
        expect(b!.diskMtimeMs).toBe(f.disk.get("a.py")!.mtimeMs);
        expect(b!.diskMtimeMs).not.toBe(before.diskMtimeMs);
      }
      if (c.want.conflict) {
        expect(s.conflictPaths).toEqual(["a.py"]);
        expect(await f.files.save("a.py")).toBe(false); // read-only until a version is chosen
        expect(f.commands.write).not.toHaveBeenCalled();
      }
    });
  }

  it("“Keep mine (recreate on save)” then save writes without a base and recreates the file", async () => {
    const f = await opened({ "a.py": "one" });
    f.files.edit("a.py", "mine");
    f.outside.remove("a.py");
    await nextRefresh();
    f.files.resolve("a.py", "keep_mine");
    expect(f.commands.record).toHaveBeenCalledWith("att-1", { kind: "conflict_resolved", path: "a.py", choice: "keep_mine" });
    expect(f.files.getSnapshot().dirtyPaths).toEqual(["a.py"]);
    expect(await f.files.save("a.py")).toBe(true);
    expect(f.commands.write).toHaveBeenLastCalledWith("att-1", "a.py", "mine", null);
    expect(f.disk.get("a.py")!.content).toBe("mine");
    await nextRefresh();
    expect(f.externals()).toHaveLength(1); // only the deletion
  });

  it("keep mine over an outside edit overwrites it on save; load disk takes the disk text", async () => {
    const f = await opened({ "a.py": "one", "b.py": "b" });
    await f.files.open("b.py");
    f.files.edit("a.py", "mine");
    f.files.edit("b.py", "mine b");
    f.outside.write("a.py", "theirs");
    f.outside.write("b.py", "theirs b");
    await nextRefresh();
    f.files.resolve("a.py", "keep_mine");
    f.files.resolve("b.py", "load_disk");
    expect(f.files.getSnapshot().buffers["b.py"]).toMatchObject({ content: "theirs b", savedContent: "theirs b", conflict: null });
    expect(await f.files.saveAll()).toBe(true);
    expect(f.commands.write).toHaveBeenCalledTimes(1);
    expect(f.commands.write).toHaveBeenLastCalledWith("att-1", "a.py", "mine", f.sha("theirs"));
  });

  it("a write refused as changed on disk puts the buffer into conflict and never overwrites", async () => {
    const f = await opened({ "a.py": "one" });
    f.files.stop(); // the watcher does not get there first
    f.files.edit("a.py", "mine");
    f.outside.write("a.py", "theirs");
    expect(await f.files.save("a.py")).toBe(false);
    expect(f.files.getSnapshot().saveState).toEqual({ kind: "failed", path: "a.py", message: SAVE_CONFLICT_MESSAGE });
    expect(f.files.getSnapshot().buffers["a.py"]!.conflict).toMatchObject({ kind: "modified", disk: { content: "theirs" } });
    expect(f.disk.get("a.py")!.content).toBe("theirs");
  });
});

describe("WorkbenchFiles: tabs", () => {
  it("opens once, reports an open failure, and closing the active tab activates the one before", async () => {
    const f = await opened({ "a.py": "a", "b.py": "b", "c.py": "c" });
    await f.files.open("b.py");
    await f.files.open("c.py");
    await f.files.open("a.py");
    expect(f.commands.read).toHaveBeenCalledTimes(3);
    await f.files.open("nope.py");
    expect(f.files.getSnapshot().openError).toBe("nope.py could not be opened: not found");
    f.files.activate("b.py");
    f.files.close("b.py");
    expect(f.files.getSnapshot()).toMatchObject({ tabs: ["a.py", "c.py"], active: "a.py", openError: "nope.py could not be opened: not found" });
    f.files.close("a.py");
    expect(f.files.getSnapshot()).toMatchObject({ tabs: ["c.py"], active: "c.py" });
    expect(f.closed).toEqual(["b.py", "a.py"]);
  });
});

describe("WorkbenchFiles: kept before the sign-in screen, opened again after it", () => {
  // What happens on disk between keeping the files and opening them again.
  const cases: Array<{
    name: string;
    meanwhile: (f: ReturnType<typeof folder>) => void;
    before?: (f: ReturnType<typeof folder>) => void;
    disk: string | undefined;
    buffer: { content: string; dirty: boolean; conflict: null | "modified" | "deleted" };
  }> = [
    { name: "an edit is written to disk and opens from there", meanwhile: () => {}, disk: "two", buffer: { content: "two", dirty: false, conflict: null } },
    {
      name: "an edit another program overtook stays open as a conflict",
      before: (f) => f.outside.write("a.py", "theirs"),
      meanwhile: () => {},
      disk: "theirs",
      buffer: { content: "two", dirty: true, conflict: "modified" },
    },
    {
      name: "an edit whose write failed stays open, unsaved, on the same disk copy",
      before: (f) => f.commands.write.mockRejectedValueOnce({ message: "disk full" }),
      meanwhile: () => {},
      disk: "one",
      buffer: { content: "two", dirty: true, conflict: null },
    },
    {
      name: "an edit whose file went while signed out stays open as a deleted file",
      before: (f) => f.commands.write.mockRejectedValueOnce({ message: "disk full" }),
      meanwhile: (f) => f.outside.remove("a.py"),
      disk: undefined,
      buffer: { content: "two", dirty: true, conflict: "deleted" },
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const f = await opened({ "a.py": "one", "b.py": "bee" }, "b.py");
      await f.files.open("a.py");
      f.files.activate("b.py");
      f.files.edit("a.py", "two");
      c.before?.(f);
      const kept = await f.files.keep();
      expect(kept.tabs).toEqual(["b.py", "a.py"]);
      expect(kept.active).toBe("b.py");
      expect(f.disk.get("a.py")?.content).toBe(c.buffer.conflict === "modified" ? "theirs" : c.buffer.dirty ? "one" : "two");
      f.files.stop();
      c.meanwhile(f);

      // The workbench after signing in: a controller of its own over the same folder.
      const again = new WorkbenchFiles({ attemptId: "att-1", commands: f.commands, clock: browserClock, signals: { onFocus: () => () => {} }, onClose: () => {} });
      await again.reopen(kept);
      const s = again.getSnapshot();
      expect(f.disk.get("a.py")?.content).toBe(c.disk);
      expect([s.tabs, s.active]).toEqual([["b.py", "a.py"], "b.py"]);
      const b = s.buffers["a.py"]!;
      expect({ content: b.content, dirty: s.dirtyPaths.includes("a.py"), conflict: b.conflict?.kind ?? null }).toEqual(c.buffer);
      // The top bar still says the edit was saved, and when.
      expect(s.saveState.kind).toBe(c.buffer.dirty ? "idle" : "saved");
    });
  }
});
