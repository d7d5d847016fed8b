// Texts of a public test run on Varnex's runner, shared by the setup check
// and the workbench's Tests tab.
import type { StatusTone } from "../components/basics";
import type { PublicRun } from "./authoredTask";

const STOPPED: Record<string, string> = {
  running: "Running on the test runner…",
  timeout: "The tests did not finish within the time limit.",
  runner_unavailable: "The test runner is unavailable right now. This is a platform problem, not a result about your code.",
  infrastructure_error: "The test runner could not start. This is a platform problem, not a result about your code.",
};

export function runStatusText(run: PublicRun): string {
  if (Object.hasOwn(STOPPED, run.status)) return STOPPED[run.status]!;
  const tests = run.tests ?? [];
  if (tests.length === 0) return "The runner finished but reported no tests.";
  const passed = tests.filter((t) => t.outcome === "passed").length;
  return `${passed} of ${tests.length} public tests passed`;
}

const OUTCOMES: Record<string, [string, StatusTone]> = {
  passed: ["Passed", "success"],
  failed: ["Failed", "error"],
  error: ["Error", "error"],
  skipped: ["Skipped", "muted"],
  missing: ["Did not run", "muted"],
};

export function testOutcomeLabel(outcome: string): [string, StatusTone] {
  return Object.hasOwn(OUTCOMES, outcome) ? OUTCOMES[outcome]! : [outcome, "muted"];
}
