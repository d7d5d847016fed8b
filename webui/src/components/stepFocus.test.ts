// @vitest-environment happy-dom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { keepFocus } from "./stepFocus";
import { drawnUnlessHidden, settled } from "../test/dom";

const $ = (css: string) => document.querySelector(css) as HTMLElement;
const focusedText = () => (document.activeElement === document.body ? "body" : (document.activeElement?.textContent ?? "").trim());

let restoreRects: () => void;
let stop: () => void;
beforeAll(() => {
  restoreRects = drawnUnlessHidden();
});
afterAll(() => restoreRects());

describe("keepFocus", () => {
  beforeEach(() => {
    document.body.innerHTML = `
      <div id="root"><main class="shell-main">
        <h1>Simulations</h1>
        <section><h2>Your tasks</h2><button id="go">Try again</button></section>
        <div class="host" id="view-a"><h2>Sample home</h2><button id="in-view">Return to task</button></div>
        <div class="host" id="view-b" hidden><h2>Sample setup</h2></div>
      </main></div>`;
    stop = keepFocus();
  });
  afterEach(() => stop());

  // How the focused control goes, and the heading the focus lands on.
  const lost: [string, string, () => void, string][] = [
    ["removed", "#go", () => $("#go").remove(), "Your tasks"],
    ["disabled", "#go", () => (($("#go") as HTMLButtonElement).disabled = true), "Your tasks"],
    // A view the page keeps mounted and hides: its controls are gone too.
    [
      "hidden with its view",
      "#in-view",
      () => {
        $("#view-a").hidden = true;
        $("#view-b").hidden = false;
      },
      "Simulations",
    ],
  ];
  it.each(lost)("a focused control %s leaves the focus on the nearest heading shown", async (_, control, go, heading) => {
    $(control).focus();
    go();
    await settled();
    expect(focusedText()).toBe(heading);
  });

  it("a control that names its result leads the focus there once it is drawn, by way of the heading", async () => {
    $("#go").setAttribute("data-focus-then", "public-run");
    $("#go").focus();
    $("#go").remove();
    await settled();
    expect(focusedText()).toBe("Your tasks");
    $("section").insertAdjacentHTML("beforeend", '<div class="wb-tests"><p class="wb-run">2 passed</p></div>');
    await settled();
    expect(focusedText()).toBe("2 passed");
  });

  it("leaves the focus where the same change put it", async () => {
    $("#go").focus();
    $("#go").remove();
    $("#in-view").focus();
    await settled();
    expect(focusedText()).toBe("Return to task");
  });
});
