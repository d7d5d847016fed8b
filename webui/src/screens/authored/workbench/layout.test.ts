import { describe, expect, it } from "vitest";
import { memoryStore } from "../../../lib/memoryStore";
import { defaultLayout, fitLayout, loadLayout, resetLayout, saveLayout, type WorkbenchLayout } from "./layout";
import { DEFAULT_WORKBENCH_PROFILE } from "./profile";

const RANGES = DEFAULT_WORKBENCH_PROFILE.layout;
const DEFAULTS = defaultLayout(RANGES);

describe("fitLayout", () => {
  const cases: Array<{ name: string; state?: Partial<WorkbenchLayout>; width: number; height: number; want: Partial<WorkbenchLayout> }> = [
    { name: "1,100 px shrinks nothing (56 + 248 + 340 + 420 = 1,064)", width: 1100, height: 900, want: { left: 248, right: 340, bottom: 240 } },
    { name: "1,000 px: the dock gives 60 down to its minimum, the rail the other 4", width: 1000, height: 900, want: { left: 244, right: 280 } },
    { name: "a collapsed dock leaves the rail alone", state: { rightCollapsed: true }, width: 1000, height: 900, want: { left: 248, right: 340 } },
    { name: "a collapsed rail: only the dock gives", state: { leftCollapsed: true }, width: 700, height: 900, want: { left: 248, right: 280 } },
    { name: "very narrow: both stop at their minimum", width: 500, height: 900, want: { left: 200, right: 280 } },
    { name: "600 px high allows 388", state: { bottom: 520 }, width: 1440, height: 600, want: { bottom: 388 } },
    { name: "300 px high keeps the minimum 140", width: 1440, height: 300, want: { bottom: 140 } },
    { name: "out-of-range and fractional sizes are clamped and rounded", state: { left: 9000, right: 10, bottom: 200.6 }, width: 4000, height: 2000, want: { left: 420, right: 280, bottom: 201 } },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const state = { ...DEFAULTS, ...c.state };
      const fitted = fitLayout(state, RANGES, { width: c.width, height: c.height });
      expect(fitted).toMatchObject(c.want);
      expect(state).toEqual({ ...DEFAULTS, ...c.state }); // the stored state is not touched
    });
  }
});

describe("loadLayout, saveLayout, resetLayout", () => {
  const KEY = "varnex.sim.layout.v1:scn";
  const cases: Array<{ name: string; stored: string | null; want: WorkbenchLayout }> = [
    { name: "no value", stored: null, want: DEFAULTS },
    { name: "unparsable text", stored: "{left:", want: DEFAULTS },
    { name: "not an object", stored: "[1,2]", want: DEFAULTS },
    {
      name: "a text left size falls back to 248 and keeps the rest",
      stored: JSON.stringify({ left: "300", right: 400, bottom: 300, leftCollapsed: false, rightCollapsed: true, bottomCollapsed: true }),
      want: { left: 248, right: 400, bottom: 300, leftCollapsed: false, rightCollapsed: true, bottomCollapsed: true },
    },
    { name: "a flag that is not a boolean", stored: JSON.stringify({ rightCollapsed: "yes", bottom: 1e9 }), want: { ...DEFAULTS, bottom: 520 } },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const store = memoryStore(c.stored === null ? {} : { [KEY]: c.stored });
      expect(loadLayout(KEY, RANGES, store)).toEqual(c.want);
    });
  }

  it("saves, resets and survives a storage that refuses", () => {
    const store = memoryStore();
    const state = { ...DEFAULTS, left: 300, bottomCollapsed: true };
    saveLayout(KEY, state, store);
    expect(loadLayout(KEY, RANGES, store)).toEqual(state);
    expect(resetLayout(KEY, RANGES, store)).toEqual(DEFAULTS);
    expect(store.data.has(KEY)).toBe(false);

    const broken = memoryStore({}, true);
    expect(() => saveLayout(KEY, state, broken)).not.toThrow();
    expect(loadLayout(KEY, RANGES, broken)).toEqual(DEFAULTS);
    expect(resetLayout(KEY, RANGES, broken)).toEqual(DEFAULTS);
    expect(loadLayout(KEY, RANGES, null)).toEqual(DEFAULTS);
  });
});
