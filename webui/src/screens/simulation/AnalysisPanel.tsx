// The "Analysis" side tab: the page's own reading of the workspace,
// created afresh on every visit.
import { useCallback, useEffect, useState } from "react";
import { EmptyState, EvidenceTag } from "../../components/basics";
import { useLatestCall } from "../../components/useLatestLoad";
import { runAnalysis, type AnalysisResult } from "./analysis";
import { workspaceFiles } from "./workspaceFiles";

export function AnalysisPanel({ sessionId }: { sessionId: string | null | undefined }) {
  const [result, setResult] = useState<AnalysisResult | null>(null);
  const [running, setRunning] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [openRow, setOpenRow] = useState<string | null>(null);
  const runs = useLatestCall();

  const run = useCallback(async () => {
    const live = runs.begin();
    setRunning(true);
    setError(null);
    try {
      const r = await runAnalysis(sessionId, workspaceFiles());
      if (live()) setResult(r);
    } catch (e) {
      if (live()) {
        setResult(null);
        setError(typeof (e as { message?: unknown })?.message === "string" ? (e as { message: string }).message : null);
      }
    } finally {
      if (live()) setRunning(false);
    }
  }, [sessionId, runs]);

  useEffect(() => {
    void run();
    return runs.end;
  }, [run, runs]);

  const heading = (
    <h2 className="sim-panel-title">
      Built-in assistant <EvidenceTag kind="generated" label="AI tool" />
    </h2>
  );
  if (running) {
    return (
      <section className="sim-panel" aria-label="Analysis">
        {heading}
        <p className="muted" role="status">
          Reading your workspace…
        </p>
      </section>
    );
  }
  if (!result) {
    return (
      <section className="sim-panel" aria-label="Analysis">
        {heading}
        <EmptyState title="Analysis failed" body={error || "Could not analyze the workspace."} action={{ label: "Retry", onClick: () => void run() }} />
      </section>
    );
  }
  const s = result.signals;
  const tested = (file: string, name: string) =>
    result.coverage.some((c) => c.file === file && c.functionName === name && c.referencedByTests.length > 0);
  return (
    <section className="sim-panel sim-analysis" aria-label="Analysis">
      {heading}
      <p className="muted">{result.scope}</p>
      <button type="button" className="btn sm ghost" onClick={() => void run()}>
        Re-run analysis
      </button>
      <div className="sim-figures">
        <div>
          <span className="sim-figure">{result.filesChanged}</span> files changed
        </div>
        <div>
          <span className="sim-figure">+{result.totalLinesAdded}</span> lines added
        </div>
        <div>
          <span className="sim-figure">-{result.totalLinesRemoved}</span> lines removed
        </div>
        <div>
          <span className="sim-figure">{result.functionsAdded.length}</span> functions added
        </div>
      </div>
      {result.functionsAdded.length > 0 ? (
        <>
          <h3 className="section-label">New functions</h3>
          <ul className="sim-test-rows">
            {result.functionsAdded.map((f) => (
              <li key={`${f.file}:${f.name}`}>
                <span className="mono">{f.name}</span> <span className="muted">{f.file}</span>{" "}
                <span className="chip">{tested(f.file, f.name) ? "tested" : "no test reference"}</span>
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {result.functionsRemoved.length > 0 ? (
        <>
          <h3 className="section-label">Removed functions</h3>
          <ul className="sim-test-rows">
            {result.functionsRemoved.map((f) => (
              <li key={`${f.file}:${f.name}`}>
                <span className="mono">{f.name}</span> <span className="muted">{f.file}</span>
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {s.longFunctions.length + s.deepNesting.length + s.missingErrorHandling.length > 0 ? (
        <>
          <h3 className="section-label">Complexity signals</h3>
          <ul className="sim-test-rows">
            {s.longFunctions.map((f) => (
              <li key={`l:${f.file}:${f.name}`}>
                <span className="chip">long</span> <span className="mono">{f.name}</span> {f.lines} lines · {f.file}
              </li>
            ))}
            {s.deepNesting.map((f) => (
              <li key={`n:${f.file}:${f.name}`}>
                <span className="chip">nested</span> <span className="mono">{f.name}</span> depth {f.depth} · {f.file}
              </li>
            ))}
            {s.missingErrorHandling.map((f) => (
              <li key={`e:${f.file}:${f.name}`}>
                <span className="chip">no try/except</span> <span className="mono">{f.name}</span> {f.file}
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {s.todoCount > 0 ? (
        <>
          <h3 className="section-label">Leftovers ({s.todoCount})</h3>
          <ul className="sim-test-rows">
            {result.files.flatMap((f) =>
              f.todos.map((t) => (
                <li key={`${f.path}:${t.line}`}>
                  <span className="mono">
                    {f.path}:{t.line}
                  </span>{" "}
                  {t.text}
                </li>
              )),
            )}
          </ul>
        </>
      ) : null}
      <h3 className="section-label">Files</h3>
      <ul className="sim-file-rows">
        {result.files.map((f) => (
          <li key={f.path}>
            <button type="button" className="sim-file-row" aria-expanded={openRow === f.path} onClick={() => setOpenRow(openRow === f.path ? null : f.path)}>
              <span className="mono">{f.path}</span> {f.changed ? <span className="chip">changed</span> : <span className="muted">unchanged</span>}{" "}
              <span className="muted">{f.functions.length} functions</span>
            </button>
            {openRow === f.path ? (
              f.functions.length === 0 ? (
                <p className="muted">No functions detected.</p>
              ) : (
                <ul className="sim-test-rows">
                  {f.functions.map((fn) => (
                    <li key={`${fn.kind}:${fn.name}:${fn.startLine}`}>
                      <span className="mono">{fn.name}</span>{" "}
                      <span className="muted">
                        {fn.kind} · L{fn.startLine} · {fn.length} lines · depth {fn.maxNesting}
                        {fn.hasErrorHandling ? " · try/except" : ""}
                      </span>
                    </li>
                  ))}
                </ul>
              )
            ) : null}
          </li>
        ))}
      </ul>
    </section>
  );
}
