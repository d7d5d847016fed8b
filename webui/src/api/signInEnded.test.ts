import { afterEach, describe, expect, it, vi } from "vitest";

let failure: unknown = null;
vi.mock("./channel", () => ({ invoke: () => Promise.reject(failure) }));
const { api } = await import("./commands");
const { onSignInEnded } = await import("./signInEnded");

let stop = () => {};
afterEach(() => stop());

describe("a command refused for an ended sign-in", () => {
  const ended = { code: "auth_required", ref: "VARNEX-E1008", message: "session expired; please sign in again" };
  it.each([
    ["an ended sign-in", ended, true],
    ["another failure of the platform", { code: "platform", message: "HTTP 500" }, false],
    ["a failure of the shell itself", "Command foo not found", false],
  ])("%s: the watcher hears it before the caller, who gets it unchanged", async (_what, given, heard) => {
    failure = given;
    const order: string[] = [];
    stop = onSignInEnded((f) => order.push(f === given ? "watcher" : "watcher, another failure"));
    const caught = await api.listInvitations().catch((e: unknown) => {
      order.push("caller");
      return e;
    });
    expect(caught).toBe(given);
    expect(order).toEqual(heard ? ["watcher", "caller"] : ["caller"]);
  });

  it("is no longer told once the watcher stops", async () => {
    failure = ended;
    const heard = vi.fn();
    onSignInEnded(heard)();
    await api.getProfile().catch(() => {});
    expect(heard).not.toHaveBeenCalled();
  });
});
