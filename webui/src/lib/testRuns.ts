// Summaries shared by the test panels.

// A test run's result as run_tests answers it; the panels read what they show.
export interface TestRunResult {
  mode?: string;
  status?: string;
  status_reason?: string | null;
  passed?: number;
  failed?: number;
  errors?: number;
  duration_ms?: number;
  snapshot_hash?: string | null;
  workspace_fingerprint?: string | null;
  tests?: Array<{ id: string; origin?: string; outcome?: string }>;
  restored_trusted?: string[];
  ignored?: Array<{ path: string; reason: string }>;
  stdout?: string;
  stderr?: string;
  truncated?: boolean;
}

export type Tone = "ok" | "fail" | "neutral";

export const STALE_RESULTS_NOTICE =
  "Results from an earlier version. Run the tests again to check your latest saved changes.";

export function testModeDescription(mode: string | undefined): string {
  return mode === "remote"
    ? "Runs the provided tests, plus any test files you add under tests/, on Varnex's isolated test runner against your saved files. Nothing runs on this computer."
    : "Runs the provided tests on this computer.";
}

const LOCAL_STOPS: Record<string, string> = {
  timeout: "The run hit the time limit.",
  output_limit: "The run produced too much output and was stopped.",
  runtime_error: "The test runner could not run.",
};

export function testResultSummary(run: TestRunResult): { tone: Tone; text: string } {
  const remote = run.mode === "remote";
  if (remote && (run.status === "infrastructure_error" || run.status === "not_configured")) {
    return {
      tone: "neutral",
      text: run.status_reason || "The test runner is unavailable. Your work is saved; this is not a result about your code.",
    };
  }
  if (remote && run.status === "indeterminate") {
    return { tone: "fail", text: run.status_reason || "The tests could not produce a result. Check the output." };
  }
  if (!remote && run.status !== "completed") {
    const status = String(run.status);
    return { tone: "fail", text: Object.hasOwn(LOCAL_STOPS, status) ? LOCAL_STOPS[status]! : `Run ended: ${status}` };
  }
  const failing = (run.failed ?? 0) + (run.errors ?? 0);
  const passing = run.passed ?? 0;
  if (failing === 0 && passing === 0) return { tone: "neutral", text: "No tests ran." };
  if (failing === 0) return { tone: "ok", text: `All ${passing} passed` };
  return { tone: "fail", text: `${failing} failing, ${passing} passed` };
}

export function resultsAreStale(shown: string | null | undefined, current: string | null | undefined): boolean {
  return !!shown && !!current && shown !== current;
}
