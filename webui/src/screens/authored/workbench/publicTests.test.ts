import { describe, expect, it } from "vitest";
import { lastRunTime, runGate, runStatusText, testOutcomeLabel, waitSeconds } from "./publicTests";

const NOW = Date.parse("2025-03-15T10:01:00Z");

describe("runGate with the wait it is given", () => {
  const cases: Array<[string, { busy: boolean; left: number; wait: number }, string | null]> = [
    ["busy first", { busy: true, left: 0, wait: 9 }, "A run is already in progress."],
    ["limit 3, used 3", { busy: false, left: Math.max(0, 3 - 3), wait: 9 }, "No public test runs are left. You can still submit."],
    ["a 45 s old run with a 60 s gap", { busy: false, left: 2, wait: waitSeconds(NOW - 45_000, 60, NOW) }, "Varnex's runner accepts the next run in 15 s."],
    ["free", { busy: false, left: 1, wait: 0 }, null],
  ];
  for (const [name, g, want] of cases) it(name, () => expect(runGate(g)).toBe(want));
});

describe("waitSeconds and lastRunTime", () => {
  const cases: Array<[string, Array<string | null | undefined>, number]> = [
    ["no run", [null, undefined], 0],
    ["45 s ago", ["2025-03-15T10:00:15Z", null], 15],
    ["rounds a part second up", ["2025-03-15T10:00:15.200Z"], 16],
    ["long ago", ["2025-03-15T09:00:00Z"], 0],
    // As text "11:00:00+01:00" sorts after "10:00:30Z", though it is the earlier instant.
    ["offsets compared as instants", ["2025-03-15T11:00:00+01:00", "2025-03-15T10:00:30Z"], 30],
    ["Z against +00:00 and fraction lengths", ["2025-03-15T10:00:30Z", "2025-03-15T10:00:30.5+00:00"], 31],
    ["an unparsable stamp is passed over", ["garbage", "2025-03-15T10:00:20Z"], 20],
    ["only unparsable stamps: no run", ["garbage"], 0],
  ];
  for (const [name, stamps, want] of cases) it(name, () => expect(waitSeconds(lastRunTime(...stamps), 60, NOW)).toBe(want));
});

describe("runStatusText and testOutcomeLabel", () => {
  const t = (outcome: string) => ({ name: outcome, outcome });
  const cases: Array<[string, Parameters<typeof runStatusText>[0], string]> = [
    ["running", { status: "running" }, "Running on the test runner…"],
    ["timeout", { status: "timeout" }, "The tests did not finish within the time limit."],
    ["runner_unavailable", { status: "runner_unavailable" }, "The test runner is unavailable right now. This is a platform problem, not a result about your code."],
    ["infrastructure_error", { status: "infrastructure_error" }, "The test runner could not start. This is a platform problem, not a result about your code."],
    ["ran without tests", { status: "ran", tests: [] }, "The runner finished but reported no tests."],
    ["ran", { status: "ran", tests: [t("passed"), t("failed"), t("passed")] }, "2 of 3 public tests passed"],
    ["another status", { status: "odd", tests: [t("error")] }, "0 of 1 public tests passed"],
  ];
  for (const [name, run, want] of cases) it(name, () => expect(runStatusText(run)).toBe(want));
  it("labels outcomes and shows unknown ones as they are", () => {
    expect(["passed", "failed", "error", "skipped", "missing", "flaky"].map((o) => Object.values(testOutcomeLabel(o)).join(":"))).toEqual([
      "Passed:success",
      "Failed:error",
      "Error:error",
      "Skipped:muted",
      "Did not run:muted",
      "flaky:muted",
    ]);
  });
});
