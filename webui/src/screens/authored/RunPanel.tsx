// One public test run on Varnex's runner: its status, runner, tests and output.
import { StatusPill } from "../../components/basics";
import type { PublicRun } from "../../lib/authoredTask";
import { formatClock } from "../../lib/format";
import { runStatusText, testOutcomeLabel } from "../../lib/publicRuns";

export function RunPanel({ run, outputOpen = false }: { run: PublicRun; outputOpen?: boolean }) {
  const runner = run.runnerLabel
    ? [
        run.runnerLabel,
        run.isolated === false ? " · not isolated" : "",
        typeof run.durationMs === "number" ? ` · ${(run.durationMs / 1000).toFixed(1)} s` : "",
        run.createdAt ? ` · ${formatClock(run.createdAt)}` : "",
      ].join("")
    : null;
  return (
    <div className="authored-run">
      <p>
        <span className="strong">{runStatusText(run)}</span>
        {runner ? <span className="muted"> {runner}</span> : null}
      </p>
      {run.tests?.length ? (
        <ul className="authored-run-tests">
          {run.tests.map((t, i) => {
            const [label, tone] = testOutcomeLabel(t.outcome);
            return (
              <li key={`${t.name}-${i}`}>
                <span className="mono">{t.name}</span> <StatusPill tone={tone}>{label}</StatusPill>
              </li>
            );
          })}
        </ul>
      ) : null}
      {run.output ? (
        <details className="eng-details" open={outputOpen || undefined}>
          <summary>Runner output</summary>
          <pre className="authored-run-output mono">{run.output}</pre>
        </details>
      ) : null}
    </div>
  );
}
