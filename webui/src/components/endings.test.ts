import { beforeEach, describe, expect, it, vi } from "vitest";

// The shell as the page hears it: the close request is an event, closing a call.
const shell = vi.hoisted(() => ({
  closeHeard: null as null | (() => void),
  listening: 0,
  close: vi.fn(async () => null),
}));
vi.mock("../api/shell", () => ({
  onEvent: async (event: string, cb: () => void) => {
    if (event !== "window-close-requested") throw new Error(event);
    shell.closeHeard = cb;
    shell.listening++;
    return () => {
      shell.listening--;
      shell.closeHeard = null;
    };
  },
  windowApi: { close: shell.close },
}));

const { endThen, guardEnding } = await import("./endings");

/** A surface whose settling waits until the test answers it. */
function surface() {
  const asked: Array<(go: boolean) => void> = [];
  const settle = vi.fn(() => new Promise<boolean>((resolve) => asked.push(resolve)));
  return { settle, answer: (go: boolean) => asked.shift()!(go) };
}

beforeEach(() => shell.close.mockClear());

describe("the page's endings", () => {
  it("go runs once every surface let it go, each asked in turn; one that stays stops it", async () => {
    const workbench = surface();
    const session = surface();
    const offs = [guardEnding(workbench.settle), guardEnding(session.settle)];
    const go = vi.fn();
    const first = endThen(go);
    await vi.waitFor(() => expect(workbench.settle).toHaveBeenCalledTimes(1));
    // The second is asked only once the first has settled: the first's answer is still pending.
    expect(session.settle).not.toHaveBeenCalled();
    workbench.answer(true);
    await vi.waitFor(() => expect(session.settle).toHaveBeenCalledTimes(1));
    session.answer(false);
    expect(await first).toBe(false);
    expect(go).not.toHaveBeenCalled();

    const second = endThen(go);
    // A second ending while the first settles joins it: one question, one go.
    const joined = endThen(vi.fn());
    await vi.waitFor(() => expect(workbench.settle).toHaveBeenCalledTimes(2));
    workbench.answer(true);
    await vi.waitFor(() => expect(session.settle).toHaveBeenCalledTimes(2));
    session.answer(true);
    expect(await second).toBe(true);
    expect(await joined).toBe(true);
    expect(workbench.settle).toHaveBeenCalledTimes(2);
    expect(go).toHaveBeenCalledTimes(1);
    offs.forEach((off) => off());
  });

  it("the window's close request is heard only while a surface holds work, and closes once it lets go", async () => {
    expect(shell.listening).toBe(0);
    const workbench = surface();
    const off = guardEnding(workbench.settle);
    await vi.waitFor(() => expect(shell.listening).toBe(1));
    shell.closeHeard!();
    await vi.waitFor(() => expect(workbench.settle).toHaveBeenCalledTimes(1));
    // The surface has not answered yet.
    expect(shell.close).not.toHaveBeenCalled();
    workbench.answer(true);
    await vi.waitFor(() => expect(shell.close).toHaveBeenCalledTimes(1));
    off();
    // Without a listener the shell closes the window at once.
    await vi.waitFor(() => expect(shell.listening).toBe(0));
  });
});
