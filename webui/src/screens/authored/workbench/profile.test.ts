import { describe, expect, it } from "vitest";
import { resolveWorkbenchProfile } from "./profile";

describe("resolveWorkbenchProfile", () => {
  const cases = [
    {
      name: "frontend lists preview as unavailable and keeps terminal and tests",
      track: "frontend",
      scenario: "checkout-v2",
      want: { track: "frontend", specialtyLabel: "Frontend engineering", storageKey: "varnex.sim.layout.v1:checkout-v2", unavailableTabs: ["preview"] },
      tabs: ["terminal", "tests"],
    },
    {
      name: "an unknown track uses the default profile and the scenario's key",
      track: "quantum",
      scenario: "qs-1",
      want: { track: null, specialtyLabel: null, storageKey: "varnex.sim.layout.v1:qs-1", unavailableTabs: [] },
      tabs: ["terminal", "tests"],
    },
    {
      name: "without a scenario key the track names the key",
      track: "backend",
      scenario: null,
      want: { track: "backend", specialtyLabel: "Backend engineering", storageKey: "varnex.sim.layout.v1:backend", unavailableTabs: [] },
      tabs: ["terminal", "tests"],
    },
    {
      name: "neither gives the key ending in :default",
      track: null,
      scenario: "",
      want: { track: null, storageKey: "varnex.sim.layout.v1:default" },
      tabs: ["terminal", "tests"],
    },
    {
      name: "a track name inherited from Object is no track",
      track: "toString",
      scenario: null,
      want: { track: null, specialtyLabel: null, storageKey: "varnex.sim.layout.v1:toString" },
      tabs: ["terminal", "tests"],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const p = resolveWorkbenchProfile(c.track, c.scenario);
      expect(p).toMatchObject(c.want);
      expect(p.layout.bottomTabs).toEqual(c.tabs);
      expect(p.layout.nav).toEqual(["inbox", "tasks", "code", "resources", "team"]);
      expect(p.layout.defaultNav).toBe("code");
      expect(p.layout.defaultBottomTab).toBe("tests");
    });
  }
});
