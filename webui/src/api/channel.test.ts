import { beforeAll, describe, expect, it } from "vitest";

type Posted = { id: number; name: string; args: Record<string, unknown> };
const posted: Posted[] = [];
const shell: { post: (m: Posted) => void; receive?: (m: unknown) => void } = { post: (m) => posted.push(m) };
let channel: typeof import("./channel");

beforeAll(async () => {
  (globalThis as { window?: unknown }).window = { __VARNEX__: shell };
  channel = await import("./channel");
});

const last = () => posted[posted.length - 1]!;

describe("command channel", () => {
  it("posts id, name and args and resolves with ok", async () => {
    const p = channel.invoke("auth_session", {});
    expect(last()).toMatchObject({ name: "auth_session", args: {} });
    shell.receive!({ id: last().id, ok: { signed_in: true } });
    await expect(p).resolves.toEqual({ signed_in: true });
  });

  it("rejects with the failure value unchanged", async () => {
    const p = channel.invoke("eng_open_attempt", { attemptId: "x" });
    const failure = { code: "not_found", ref: "VARNEX-E1005", message: "no such task" };
    shell.receive!({ id: last().id, err: failure });
    await expect(p).rejects.toBe(failure);
  });

  it("matches replies that come back in another order", async () => {
    const a = channel.invoke("a", {});
    const idA = last().id;
    const b = channel.invoke("b", {});
    const idB = last().id;
    expect(idA).not.toBe(idB);
    shell.receive!({ id: idB, ok: "B" });
    shell.receive!({ id: idA, ok: "A" });
    await expect(Promise.all([a, b])).resolves.toEqual(["A", "B"]);
  });

  it("ignores replies to unknown ids and a second reply to the same id", async () => {
    const p = channel.invoke("c", {});
    const id = last().id;
    shell.receive!({ id: 99999, ok: "stray" });
    shell.receive!({ id, ok: 1 });
    shell.receive!({ id, err: "late" });
    await expect(p).resolves.toBe(1);
  });

  it("delivers events to listeners until they unsubscribe", async () => {
    const seen: unknown[] = [];
    const sub = channel.listen("auth-changed", (m) => seen.push(m.payload));
    expect(last()).toMatchObject({ name: "plugin:event|listen", args: { event: "auth-changed" } });
    shell.receive!({ id: last().id, ok: 7 });
    const stop = await sub;
    shell.receive!({ event: "auth-changed", payload: { signed_in: true } });
    shell.receive!({ event: "auth-error", payload: { message: "other event" } });
    stop();
    expect(last()).toMatchObject({ name: "plugin:event|unlisten", args: { event: "auth-changed", eventId: 7 } });
    shell.receive!({ event: "auth-changed", payload: { signed_in: false } });
    expect(seen).toEqual([{ signed_in: true }]);
  });

  it("a failed subscription leaves no listener behind", async () => {
    const seen: unknown[] = [];
    const sub = channel.listen("sync-changed", (m) => seen.push(m));
    shell.receive!({ id: last().id, err: "refused" });
    await expect(sub).rejects.toBe("refused");
    shell.receive!({ event: "sync-changed", payload: {} });
    expect(seen).toEqual([]);
  });

  it("without a shell every call fails with a clear text", async () => {
    const w = (globalThis as unknown as { window: { __VARNEX__?: unknown } }).window;
    const saved = w.__VARNEX__;
    delete w.__VARNEX__;
    await expect(channel.invoke("auth_session", {})).rejects.toBe(channel.NO_SHELL);
    w.__VARNEX__ = saved;
  });
});
