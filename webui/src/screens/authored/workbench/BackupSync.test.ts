import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BACKUP_PASS_MS, BackupSync } from "./BackupSync";
import { browserClock } from "./commands";
import { backupStateLabel, type AuthoredFilesView } from "./files";

const view = (state: string, over: Partial<AuthoredFilesView> = {}): AuthoredFilesView => ({
  state,
  accepted: null,
  serverRevision: null,
  detail: null,
  backupDir: null,
  checkedAt: "2025-03-15T10:00:00Z",
  ...over,
});

function backup(status: Array<AuthoredFilesView | Error>, sync: AuthoredFilesView = view("accepted")) {
  const fire = { focus: () => {}, online: () => {} };
  const commands = {
    filesStatus: vi.fn(async () => {
      const next = status.length > 1 ? status.shift()! : status[0]!;
      if (next instanceof Error) throw { message: next.message };
      return next;
    }),
    syncFiles: vi.fn(async () => sync),
  };
  const onMissing = vi.fn();
  const b = new BackupSync({
    attemptId: "att-1",
    commands,
    clock: browserClock,
    signals: { onFocus: (fn) => ((fire.focus = fn), () => {}), onOnline: (fn) => ((fire.online = fn), () => {}) },
    onMissing,
  });
  return { b, commands, onMissing, fire };
}

beforeEach(() => vi.useFakeTimers({ now: Date.parse("2025-03-15T10:00:00Z") }));
afterEach(() => vi.useRealTimers());

describe("BackupSync", () => {
  it("sends when pending, runs every 20 s, on focus and when online, never two at once", async () => {
    const { b, commands, fire } = backup([view("pending")], view("accepted", { accepted: { revision: 3, acceptedAt: "x" } }));
    let release = () => {};
    commands.syncFiles.mockImplementationOnce(() => new Promise((r) => (release = () => r(view("accepted")))));
    b.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(b.getSnapshot().phase).toBe("sending");
    fire.focus();
    fire.online();
    await vi.advanceTimersByTimeAsync(BACKUP_PASS_MS);
    expect(commands.filesStatus).toHaveBeenCalledTimes(1);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(b.getSnapshot()).toMatchObject({ phase: "idle", state: { state: "accepted" } });
    fire.focus();
    await vi.advanceTimersByTimeAsync(0);
    fire.online();
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(BACKUP_PASS_MS);
    expect(commands.filesStatus).toHaveBeenCalledTimes(4);
    expect(b.getSnapshot().state).toMatchObject({ state: "accepted", accepted: { revision: 3 } });
    b.stop();
    await vi.advanceTimersByTimeAsync(BACKUP_PASS_MS * 3);
    expect(commands.filesStatus).toHaveBeenCalledTimes(4);
  });

  it("“Two copies” survives a failed backup; otherwise a failure is interrupted, keeping the accepted record", async () => {
    const conflict = backup([view("conflict", { serverRevision: 9 }), new Error("offline")]);
    await conflict.b.pass();
    await conflict.b.pass();
    const s = conflict.b.getSnapshot().state!;
    expect([s.state, s.serverRevision, s.detail]).toEqual(["conflict", 9, "offline"]);
    expect(backupStateLabel(s, "idle").label).toBe("Two copies");

    const ok = backup([view("accepted", { accepted: { revision: 2, acceptedAt: "a" }, serverRevision: 2, backupDir: "/b" }), new Error("offline")]);
    await ok.b.pass();
    await vi.advanceTimersByTimeAsync(5000);
    await ok.b.pass();
    expect(ok.b.getSnapshot().state).toEqual({
      state: "interrupted",
      accepted: { revision: 2, acceptedAt: "a" },
      serverRevision: 2,
      detail: "offline",
      backupDir: null,
      checkedAt: "2025-03-15T10:00:05.000Z",
    });
    expect(ok.b.getSnapshot().phase).toBe("idle");
  });

  it("a missing folder calls the callback", async () => {
    const { b, onMissing } = backup([view("missing")]);
    await b.pass();
    expect(onMissing).toHaveBeenCalledTimes(1);
    expect(b.getSnapshot().state?.state).toBe("missing");
  });
});
