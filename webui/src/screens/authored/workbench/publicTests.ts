// The public test runs on the platform's runner: status and outcome texts,
// the time of the last run, the wait before the next one and the gate.

import type { PublicRun } from "../../../lib/authoredTask";

export type { PublicRun };

export const passedCount = (run: PublicRun) => (run.tests ?? []).filter((t) => t.outcome === "passed").length;

export { runStatusText, testOutcomeLabel } from "../../../lib/publicRuns";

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
