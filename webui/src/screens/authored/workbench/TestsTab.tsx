// The Tests tab and the panel of one public run.
import { EmptyState, Spinner, StatusPill } from "../../../components/basics";
import { formatHourMinute } from "../../../lib/format";
import { type PublicRun, runStatusText, testOutcomeLabel, unsavedRunNote } from "./publicTests";
import type { PublicTestsState } from "./usePublicTests";
import { focusThen } from "../../../components/stepFocus";

export function RunPanel({ run }: { run: PublicRun }) {
  const facts: string[] = [];
  if (run.runnerLabel) {
    facts.push(run.runnerLabel + (run.isolated === false ? " · not isolated" : ""));
    if (typeof run.durationMs === "number") facts.push(`${(run.durationMs / 1000).toFixed(1)} s`);
    if (run.createdAt) facts.push(formatHourMinute(run.createdAt));
  }
  return (
    <div className="wb-run">
      <p className="row wb-run-head">
        <strong>{runStatusText(run)}</strong>
        {facts.length > 0 ? <span className="muted">{facts.join(" · ")}</span> : null}
      </p>
      {run.tests && run.tests.length > 0 ? (
        <ul className="wb-run-tests">
          {run.tests.map((t, i) => {
            const [label, tone] = testOutcomeLabel(t.outcome);
            return (
              <li key={t.name + i} className="row">
                <code className="mono">{t.name}</code>
                <StatusPill tone={tone}>{label}</StatusPill>
              </li>
            );
          })}
        </ul>
      ) : null}
      {run.output ? (
        <details className="wb-run-output">
          <summary>Runner output</summary>
          <pre className="mono">{run.output}</pre>
        </details>
      ) : null}
    </div>
  );
}

export function UnsavedRunNote({ count, onSaveAll }: { count: number; onSaveAll: () => void }) {
  if (count === 0) return null;
  return (
    <p className="wb-note row">
      <span>{unsavedRunNote(count)}</span>
      <button type="button" className="btn link" onClick={onSaveAll}>
        Save all
      </button>
    </p>
  );
}

export function TestsTab({ tests, dirtyCount, onSaveAll }: { tests: PublicTestsState; dirtyCount: number; onSaveAll: () => void }) {
  return (
    <div className="wb-tests">
      <div className="row">
        <button type="button" className="btn sm" disabled={tests.gate !== null} aria-busy={tests.busy || undefined} onClick={() => void tests.run()} {...focusThen("public-run")}>
          {tests.busy ? (
            <>
              <Spinner /> Running on Varnex’s runner…
            </>
          ) : (
            "Run public tests"
          )}
        </button>
        <span className="muted">
          {tests.used} of {tests.limit} runs used
          {tests.gate && !tests.busy ? ` · ${tests.gate}` : ""}
        </span>
      </div>
      <UnsavedRunNote count={dirtyCount} onSaveAll={onSaveAll} />
      {tests.error ? <p className="wb-error" role="alert">The run did not start: {tests.error}</p> : null}
      {tests.latest ? (
        <RunPanel run={tests.latest} />
      ) : !tests.busy ? (
        <EmptyState icon="flask" title="No public test runs yet" body="Runs the public tests against the project folder as it is on disk, on Varnex's test runner." />
      ) : null}
    </div>
  );
}
