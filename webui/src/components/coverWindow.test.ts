// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { coverWindow } from "./coverWindow";
import { settled } from "../test/dom";

const $ = (id: string) => document.getElementById(id) as HTMLElement;
const inert = (...ids: string[]) => ids.map((id) => $(id).inert);

describe("coverWindow", () => {
  beforeEach(() => {
    document.body.innerHTML = `
      <div id="root"><div id="app">
        <nav id="sidebar"><button>Home</button></nav>
        <main id="main"><div id="banner"></div><section id="surface"><button id="inside">Run</button></section></main>
      </div><div id="was-inert" inert></div></div>
      <div id="layers"><div id="link-dialog"></div></div>`;
  });

  it("makes what the surface covers inert, and one added later, leaving the surface, its ancestors and what lies beside the root live", async () => {
    const undo = coverWindow($("surface"));
    expect(inert("sidebar", "banner", "was-inert")).toEqual([true, true, true]);
    expect(inert("surface", "inside", "main", "app", "root", "layers", "link-dialog")).toEqual(Array(7).fill(false));
    const toast = document.createElement("div");
    $("main").appendChild(toast);
    const beside = document.createElement("div");
    document.body.appendChild(beside);
    await settled();
    expect([toast.inert, beside.inert]).toEqual([true, false]);
    undo();
    // Only what it made inert is given back.
    expect(inert("sidebar", "banner", "was-inert")).toEqual([false, false, true]);
    expect(toast.inert).toBe(false);
  });
});
