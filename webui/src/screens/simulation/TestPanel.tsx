// The test dock's panel: runs the workspace's tests against the saved files
// and marks a shown result stale once the saved files move on.
import { useEffect, useRef, useState } from "react";
import { api } from "../../api/commands";
import { EmptyState, EvidenceTag } from "../../components/basics";
import { useLatestCall } from "../../components/useLatestLoad";
import { formatError } from "../../api/errors";
import {
  resultsAreStale,
  STALE_RESULTS_NOTICE,
  testModeDescription,
  testResultSummary,
  type TestRunResult,
} from "../../lib/testRuns";
import { parseProblems, type Problem } from "./panelTexts";

export const FINGERPRINT_POLL_MS = 3000;

export type TestState = "running" | "passed" | "failed";

export function TestPanel({
  runRequests,
  flush,
  onState,
  onCompleted,
}: {
  runRequests: number;
  flush: () => Promise<void>;
  onState: (s: TestState) => void;
  onCompleted: () => void;
}) {
  const [result, setResult] = useState<TestRunResult | null>(null);
  const [problems, setProblems] = useState<Problem[]>([]);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [stale, setStale] = useState(false);
  const inFlight = useRef(false);
  const handled = useRef(0);

  const run = async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setRunning(true);
    setError(null);
    onState("running");
    try {
      await flush();
      const r = (await api.runTests()) as TestRunResult;
      setResult(r);
      setProblems(parseProblems(r.stdout ?? "", r.stderr ?? ""));
      setStale(false);
      onState(r.status === "completed" && (r.failed ?? 0) === 0 && (r.errors ?? 0) === 0 ? "passed" : "failed");
      onCompleted();
    } catch (e) {
      setError(`${formatError(e)} Your work is saved.`);
      onState("failed");
    } finally {
      inFlight.current = false;
      setRunning(false);
    }
  };
  const runRef = useRef(run);
  runRef.current = run;

  useEffect(() => {
    if (runRequests > handled.current) {
      handled.current = runRequests;
      void runRef.current();
    }
  }, [runRequests]);

  const shown = result?.workspace_fingerprint;
  const polls = useLatestCall();
  useEffect(() => {
    if (!shown) return;
    // One line for the polls of this result: a poll still out when the
    // result changes never marks the new one.
    const live = polls.begin();
    const poll = () =>
      api.workspaceFingerprint().then(
        (current) => {
          if (live()) setStale(resultsAreStale(shown, current));
        },
        () => {},
      );
    void poll();
    const id = window.setInterval(() => void poll(), FINGERPRINT_POLL_MS);
    return () => {
      polls.end();
      window.clearInterval(id);
    };
  }, [result, shown, polls]);

  const summary = result ? testResultSummary(result) : null;
  const notUsed = (result?.ignored ?? []).filter((i) => i.reason === "runner_config_not_used").map((i) => i.path);
  const groups = [
    { title: "Provided tests", origin: "provided" },
    { title: "Your tests", origin: "candidate" },
  ];
  return (
    <section className="sim-panel sim-tests" aria-label="Tests">
      <h2 className="sim-panel-title">
        Tests <EvidenceTag kind="observed" />
      </h2>
      <p className="muted">
        {testModeDescription(result?.mode ?? "remote")} After you submit, your reviewer also runs additional tests you cannot see.
      </p>
      <button type="button" className="btn sm" disabled={running} onClick={() => void run()}>
        {running ? "Running…" : "Run tests"}
      </button>
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      {running ? <p className="muted" role="status">Running tests against your saved files…</p> : null}
      {!result && !running && !error ? (
        <EmptyState
          icon="flask"
          title="No runs yet"
          body="Run the tests to see real results for the files you have saved. Each result is linked to the exact version it ran against."
          action={{ label: "Run tests", onClick: () => void run() }}
        />
      ) : null}
      {result && summary ? (
        <div className="sim-result">
          {stale ? (
            <p className="notice sim-stale" role="status">
              {STALE_RESULTS_NOTICE}
            </p>
          ) : null}
          <p className={`sim-summary tone-${summary.tone}`}>
            {summary.text} · {((result.duration_ms ?? 0) / 1000).toFixed(1)}s
            {result.snapshot_hash ? (
              <>
                {" · version "}
                <span title={result.snapshot_hash}>{result.snapshot_hash.slice(0, 8)}</span>
              </>
            ) : null}
          </p>
          {result.status_reason && result.status_reason !== summary.text ? <p className="muted">{result.status_reason}</p> : null}
          {(result.restored_trusted ?? []).length > 0 ? (
            <p className="muted">
              You changed {result.restored_trusted!.join(", ")}. The original provided tests were used; put new checks in your own test file
              instead.
            </p>
          ) : null}
          {notUsed.length > 0 ? <p className="muted">Not used by the runner: {notUsed.join(", ")}.</p> : null}
          {groups.map((g) => {
            const tests = (result.tests ?? []).filter((t) => t.origin === g.origin);
            if (tests.length === 0) return null;
            return (
              <div key={g.origin}>
                <h3 className="section-label">{g.title}</h3>
                <ul className="sim-test-rows">
                  {tests.map((t) => (
                    <li key={t.id}>
                      <span className={t.outcome === "passed" ? "tone-ok" : t.outcome === "skipped" ? "" : "tone-fail"}>{t.outcome}</span>{" "}
                      <span className="mono">{t.id}</span>
                    </li>
                  ))}
                </ul>
              </div>
            );
          })}
          <h3 className="section-label">Test output</h3>
          <pre className="sim-output">
            {result.stdout || "(no output)"}
            {result.stderr ? `\n--- stderr ---\n${result.stderr}` : ""}
          </pre>
          {problems.length > 0 ? (
            <>
              <h3 className="section-label">Problems ({problems.length})</h3>
              <ul className="sim-test-rows">
                {problems.map((p, i) => (
                  <li key={i}>
                    <span className="mono">
                      {p.file}
                      {p.line > 0 ? `:${p.line}` : ""}
                    </span>{" "}
                    {p.text}
                  </li>
                ))}
              </ul>
            </>
          ) : null}
          {result.truncated ? <p className="muted">Output truncated.</p> : null}
        </div>
      ) : null}
    </section>
  );
}
