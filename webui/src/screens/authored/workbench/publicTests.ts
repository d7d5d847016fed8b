// The public test runs on the platform's runner: status and outcome texts,
// the time of the last run, the wait before the next one and the gate.
import type { StatusTone } from "../../../components/basics";

export interface PublicRun {
  purpose?: string | null;
  status: string;
  tests?: Array<{ name: string; outcome: string }> | null;
  output?: string | null;
  runnerLabel?: string | null;
  isolated?: boolean | null;
  durationMs?: number | null;
  createdAt?: string | null;
}

export const passedCount = (run: PublicRun) => (run.tests ?? []).filter((t) => t.outcome === "passed").length;

export function runStatusText(run: PublicRun): string {
  switch (run.status) {
    case "running":
      return "Running on the test runner…";
    case "timeout":
      return "The tests did not finish within the time limit.";
    case "runner_unavailable":
      return "The test runner is unavailable right now. This is a platform problem, not a result about your code.";
    case "infrastructure_error":
      return "The test runner could not start. This is a platform problem, not a result about your code.";
    default: {
      const total = run.tests?.length ?? 0;
      return total === 0 ? "The runner finished but reported no tests." : `${passedCount(run)} of ${total} public tests passed`;
    }
  }
}

const OUTCOMES: Record<string, [string, StatusTone]> = {
  passed: ["Passed", "success"],
  failed: ["Failed", "error"],
  error: ["Error", "error"],
  skipped: ["Skipped", "muted"],
  missing: ["Did not run", "muted"],
};

export function testOutcomeLabel(outcome: string): { label: string; tone: StatusTone } {
  const [label, tone]: [string, StatusTone] = Object.hasOwn(OUTCOMES, outcome) ? OUTCOMES[outcome]! : [outcome, "muted"];
  return { label, tone };
}

/** The later of the stamps as instants; a stamp that does not parse is passed over. */
export function lastRunTime(...stamps: Array<string | null | undefined>): number | null {
  let latest: number | null = null;
  for (const s of stamps) {
    if (!s) continue;
    const t = Date.parse(s);
    if (Number.isFinite(t) && (latest === null || t > latest)) latest = t;
  }
  return latest;
}

export function waitSeconds(lastMs: number | null, minGapSeconds: number, nowMs: number): number {
  if (lastMs === null) return 0;
  return Math.max(0, Math.ceil((lastMs + minGapSeconds * 1000 - nowMs) / 1000));
}

export function runGate(g: { busy: boolean; left: number; wait: number }): string | null {
  if (g.busy) return "A run is already in progress.";
  if (g.left <= 0) return "No public test runs are left. You can still submit.";
  if (g.wait > 0) return `Varnex's runner accepts the next run in ${g.wait} s.`;
  return null;
}

export const unsavedRunNote = (n: number) =>
  `${n} ${n === 1 ? "file has" : "files have"} unsaved edits that a run will not include.`;
