// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { mendQuickInputRows } from "./quickInputRows";
import { settled } from "../test/dom";

let stop = () => {};
afterEach(() => stop());

const levels = () =>
  [...document.querySelectorAll("[data-row]")].map((e) => `${e.getAttribute("data-row")}:${e.getAttribute("aria-level")}`);

describe("mendQuickInputRows", () => {
  it("takes the level off the quick input's options as they are drawn and set again, and leaves the file tree's rows", async () => {
    document.body.innerHTML = `
      <div class="monaco-editor"><div class="quick-input-widget"><div class="list"></div></div></div>
      <ul role="tree"><li role="treeitem" aria-level="2" data-row="tree"></li></ul>`;
    stop = mendQuickInputRows();
    const list = document.querySelector(".list")!;
    list.insertAdjacentHTML(
      "beforeend",
      '<div role="option" aria-level="1" data-row="command"></div><div role="checkbox" aria-level="1" data-row="pick"></div>',
    );
    await settled();
    expect(levels()).toEqual(["command:null", "pick:null", "tree:2"]);
    // The list draws a row again with the same element.
    document.querySelector('[data-row="command"]')!.setAttribute("aria-level", "1");
    await settled();
    expect(levels()).toEqual(["command:null", "pick:null", "tree:2"]);
  });
});
