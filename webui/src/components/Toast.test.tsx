// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoot } from "react-dom/client";
import { Toast, TOAST_MS } from "./Toast";

let unmount = () => {};
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  unmount();
  vi.useRealTimers();
});

async function show() {
  const timedOut = vi.fn();
  const host = document.createElement("div");
  const outside = document.createElement("button");
  document.body.append(host, outside);
  const root = createRoot(host);
  root.render(<Toast message="1 report ready to review" action={{ label: "Open reports", onClick: () => {} }} onDismiss={() => {}} onTimeout={timedOut} />);
  unmount = () => {
    root.unmount();
    host.remove();
    outside.remove();
  };
  await vi.advanceTimersByTimeAsync(0);
  const toast = host.querySelector<HTMLElement>(".app-toast")!;
  const button = host.querySelector<HTMLButtonElement>("button")!;
  return { timedOut, toast, button, outside };
}

describe("Toast", () => {
  // How the candidate holds the toast, and lets go of it.
  const holds: [string, (t: Awaited<ReturnType<typeof show>>) => void, (t: Awaited<ReturnType<typeof show>>) => void][] = [
    ["the keyboard focus", (t) => t.button.focus(), (t) => t.outside.focus()],
    [
      "the pointer",
      (t) => t.toast.dispatchEvent(new PointerEvent("pointerenter")),
      (t) => t.toast.dispatchEvent(new PointerEvent("pointerleave")),
    ],
  ];
  it.each(holds)("holds still while it has %s and goes twelve seconds after it is let go", async (_what, hold, letGo) => {
    const t = await show();
    await vi.advanceTimersByTimeAsync(TOAST_MS - 1000);
    hold(t);
    await vi.advanceTimersByTimeAsync(TOAST_MS * 3);
    expect(t.timedOut).not.toHaveBeenCalled();
    letGo(t);
    await vi.advanceTimersByTimeAsync(TOAST_MS - 1);
    expect(t.timedOut).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(t.timedOut).toHaveBeenCalledTimes(1);
  });

  it("goes after twelve seconds when nobody holds it", async () => {
    const t = await show();
    await vi.advanceTimersByTimeAsync(TOAST_MS);
    expect(t.timedOut).toHaveBeenCalledTimes(1);
  });
});
