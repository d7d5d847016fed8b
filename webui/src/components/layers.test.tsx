// @vitest-environment happy-dom
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { createRoot } from "react-dom/client";
import { Dialog } from "./Dialog";
import { OverAll, underModal } from "./layers";
import { drawnUnlessHidden, settled } from "../test/dom";

let restoreRects: () => void;
beforeAll(() => {
  restoreRects = drawnUnlessHidden();
});
afterAll(() => restoreRects());

let unmount = () => {};
afterEach(() => unmount());

const overlayOf = (title: string) =>
  [...document.querySelectorAll<HTMLElement>(".dialog-overlay")].find((o) => o.textContent?.includes(title))!;
const focusedText = () => (document.activeElement?.textContent ?? "").trim();

/** Two hosts of the frame, one hidden, with a question opened in the hidden one (and one over everything). */
async function frame(overAll: boolean) {
  const root = document.createElement("div");
  document.body.appendChild(root);
  const page = createRoot(root);
  page.render(
    <>
      <div className="host" id="shell">
        <button id="home">Home</button>
      </div>
      <div className="host" id="session" hidden>
        <Dialog title="Quit?" onClose={() => {}} actions={[{ label: "Keep working", onClick: () => {} }]} />
      </div>
      {overAll ? (
        <OverAll>
          <Dialog title="Open this assignment?" onClose={() => {}} actions={[{ label: "Not now", onClick: () => {} }]} />
        </OverAll>
      ) : null}
    </>,
  );
  unmount = () => {
    page.unmount();
    root.remove();
  };
  await settled();
  return { show: (id: string, hidden: boolean) => ((document.getElementById(id) as HTMLElement).hidden = hidden) };
}

describe("the stack of layers as hosts are shown and hidden", () => {
  it("a question opened in a hidden host waits inert, and is live with the focus once its host is shown", async () => {
    const hosts = await frame(false);
    document.getElementById("home")!.focus();
    expect([overlayOf("Quit?").inert, underModal(), focusedText()]).toEqual([true, false, "Home"]);
    hosts.show("session", false);
    hosts.show("shell", true);
    await settled();
    expect([overlayOf("Quit?").inert, underModal(), focusedText()]).toEqual([false, true, "Keep working"]);
    // Hidden again, it has no keys; shown again, it takes the focus back.
    hosts.show("session", true);
    hosts.show("shell", false);
    document.getElementById("home")!.focus();
    await settled();
    expect([overlayOf("Quit?").inert, underModal()]).toEqual([true, false]);
    hosts.show("session", false);
    await settled();
    expect(focusedText()).toBe("Keep working");
  });

  it("a host shown under a layer drawn over everything leaves that layer on top with the focus", async () => {
    const hosts = await frame(true);
    expect(focusedText()).toBe("Not now");
    hosts.show("session", false);
    await settled();
    expect([overlayOf("Quit?").inert, overlayOf("Open this assignment?").inert, focusedText()]).toEqual([true, false, "Not now"]);
  });
});
