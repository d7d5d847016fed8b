// The report page of a submitted engineering task ("Simulation report").
import { useState } from "react";
import { authoredApi, engApi, reportsApi } from "../../api/commands";
import { Icon } from "../../components/Icon";
import { StatusPill, type StatusTone } from "../../components/basics";
import { useOnline } from "../../components/useOnline";
import { errorCode, formatError } from "../../api/errors";
import { loadTaskReport, outcomeText, outcomeTone, type TaskTone } from "../../lib/evidence/taskReport";
import { formatDate } from "../../lib/format";
import { BackBar, Callout, Section } from "./parts";
import { ReportError, ReportLoading } from "./ReportStates";
import { SplitPane } from "./SplitPane";
import { useLatestLoad } from "../../components/useLatestLoad";

const PILL: Record<TaskTone, StatusTone> = { ok: "success", warn: "attention", neutral: "neutral" };
const TEST_ICON: Record<TaskTone, "check" | "x" | "circle"> = { ok: "check", warn: "x", neutral: "circle" };
const LOADS = {
  authoredView: authoredApi.view,
  authoredReport: authoredApi.report,
  authoredFrozen: authoredApi.frozen,
  openAttempt: engApi.openAttempt,
  getReport: engApi.getReport,
  localDrafts: engApi.localDrafts,
};


export function TaskReportPage({ attemptId, onBack }: { attemptId: string; onBack: () => void }) {
  const online = useOnline();
  const [selected, setSelected] = useState<string | null>(null);
  const [webError, setWebError] = useState<string | null>(null);
  const load = useLatestLoad(() => loadTaskReport(attemptId, LOADS), [attemptId]);
  const fetch = load.load;

  if (load.loading) return <ReportLoading onBack={onBack} />;
  if (load.error !== null || load.value === null) {
    return (
      <ReportError
        missing={errorCode(load.cause) === "not_found"}
        message={load.error ?? ""}
        missingText="This task is not on your account."
        online={online}
        onRetry={() => void fetch()}
        onBack={onBack}
      />
    );
  }
  const r = load.value;
  const openWeb = () => {
    setWebError(null);
    reportsApi.openWeb("attempt", attemptId).catch((e) => setWebError(formatError(e)));
  };
  const finding = r.findings.find((f) => f.id === selected) ?? null;
  const submitted = formatDate(r.submittedAt);

  const main = (
    <div className="page ev-report">
      <BackBar onBack={onBack} />
      <header className="page-head">
        <div>
          <h1 className="page-title">{r.title}</h1>
          <p className="page-sub">
            Simulation report · {r.organization}
            {submitted ? ` · submitted ${submitted}` : ""}
            {r.late ? " · late" : ""}
          </p>
        </div>
        <button type="button" className="btn ghost" disabled={!online} onClick={openWeb}>
          Open on the web
        </button>
      </header>
      {webError ? <Callout>{webError}</Callout> : null}
      <Section id="tr-status" title="Status">
        <p>
          {r.released ? (
            <StatusPill tone="success">Report released</StatusPill>
          ) : r.submitted ? (
            <StatusPill tone="pending">Awaiting release</StatusPill>
          ) : (
            <StatusPill tone="muted">Not submitted</StatusPill>
          )}
        </p>
        <p>{r.statusNote}</p>
        {r.receipt ? (
          <p className="muted">
            Receipt {r.receipt.submissionId} · archive {r.receipt.archiveSha256.slice(0, 7)}. Submitted results are fixed; nothing
            here can change them.
          </p>
        ) : null}
        {r.summary ? <p>{r.summary}</p> : null}
      </Section>
      {r.outcomes.length || r.publicChecks.length || r.hiddenChecks ? (
        <Section id="tr-checks" title="What passed and what did not">
          {r.outcomes.length ? (
            <ul className="ev-sublist">
              {r.outcomes.map((o) => (
                <li key={o.id}>
                  <p className="row">
                    <span>{o.text}</span>
                    <StatusPill tone={PILL[o.tone]}>{o.stateLabel}</StatusPill>
                  </p>
                  {o.publicTests.length ? (
                    <ul>
                      {o.publicTests.map((t, i) => (
                        <li key={i} className="row">
                          <Icon name={TEST_ICON[outcomeTone(t.outcome)]} />
                          <span>{t.name}</span>
                          <span className="muted">{outcomeText(t.outcome)} · public test</span>
                        </li>
                      ))}
                    </ul>
                  ) : null}
                  {o.hidden ? (
                    <p className="muted">
                      Evaluation checks: {o.hidden.passed} of {o.hidden.total} passed. Their contents are not shown to candidates.
                    </p>
                  ) : null}
                </li>
              ))}
            </ul>
          ) : null}
          {r.kind === "standard" && r.publicChecks.length ? (
            <>
              <h3 className="ev-group-title">Public checks</h3>
              <ul>
                {r.publicChecks.map((c, i) => (
                  <li key={i}>
                    {c.name} <span className="muted">{outcomeText(c.outcome)}</span>
                  </li>
                ))}
              </ul>
            </>
          ) : null}
          {r.hiddenChecks ? (
            <p className="muted">
              All evaluation checks: {r.hiddenChecks.passed} of {r.hiddenChecks.total} passed. Varnex does not show their contents
              to candidates.
            </p>
          ) : null}
        </Section>
      ) : null}
      {r.verified.length || r.reported.length ? (
        <Section id="tr-results" title="Results and where they came from">
          <ul className="ev-sublist">
            {r.verified.map((x) => (
              <li key={`v-${x.id}`}>
                <p className="row">
                  <span className="tag tag-observed">Varnex-verified</span>
                  <span className="strong">{x.label}</span>
                </p>
                <p>{x.result}</p>
                <p className="muted">
                  {x.runner} · {formatDate(x.at)}
                </p>
                {x.failed.length ? <p className="muted">Failed public tests: {x.failed.join(", ")}</p> : null}
              </li>
            ))}
            {r.reported.map((x) => (
              <li key={`r-${x.id}`}>
                <p className="row">
                  <span className="tag tag-attention">Reported by you</span>
                  <span>{x.summary}</span>
                </p>
                <p className="muted">
                  via {x.via}
                  {x.at && formatDate(x.at) ? ` · ${formatDate(x.at)}` : ""}. Varnex did not run this.
                </p>
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
      {r.criteria.length ? (
        <Section id="tr-criteria" title="Reviewed criteria">
          <ul className="ev-sublist">
            {r.criteria.map((c) => (
              <li key={c.id}>
                <p className="row">
                  <span className="strong">{c.label}</span>
                  <StatusPill tone={PILL[c.tone]}>{c.stateLabel}</StatusPill>
                </p>
                <p>{c.explanation}</p>
                {c.limit ? <p className="muted">Not covered: {c.limit}</p> : null}
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
      {r.findings.length ? (
        <Section id="tr-findings" title="Findings">
          <ul className="ev-findings">
            {r.findings.map((f) => (
              <li key={f.id}>
                <button
                  type="button"
                  className={selected === f.id ? "ev-finding selected" : "ev-finding"}
                  aria-pressed={selected === f.id}
                  onClick={() => setSelected(f.id)}
                >
                  <span>{f.statement}</span>
                  <span className="muted">
                    {f.basis.replaceAll("_", " ")} · {f.cites.length} {f.cites.length === 1 ? "source" : "sources"}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
      <Section id="tr-handoff" title="Your handoff">
        {r.handoff.length ? (
          <div className="ev-card">
            <p className="strong">
              Your answers <span className="muted">· {r.handoffSource}</span>
            </p>
            <dl className="ev-kv">
              {r.handoff.map((h) => (
                <div key={h.label}>
                  <dt>{h.label}</dt>
                  <dd>{h.text}</dd>
                </div>
              ))}
            </dl>
          </div>
        ) : (
          <p className="muted">
            No handoff answers are stored on this computer for this task. The employer has the copy you submitted.
          </p>
        )}
      </Section>
      {r.proves.length || r.doesNotProve.length ? (
        <Section id="tr-proves" title="What the receipt proves">
          <ul>
            {r.proves.map((t, i) => (
              <li key={i}>{t}</li>
            ))}
          </ul>
          {r.doesNotProve.length ? (
            <>
              <h3 className="ev-group-title">What it does not prove</h3>
              <ul>
                {r.doesNotProve.map((t, i) => (
                  <li key={i}>{t}</li>
                ))}
              </ul>
            </>
          ) : null}
        </Section>
      ) : null}
      {r.notAssessed.length || r.limitations.length || r.runner ? (
        <Section id="tr-limits" title="Not evaluated and limits">
          <ul>
            {r.notAssessed.map((t) => (
              <li key={`na-${t}`}>Not assessed: {t}</li>
            ))}
            {r.limitations.map((t) => (
              <li key={`lim-${t}`}>{t}</li>
            ))}
          </ul>
          {r.runner ? <p className="muted">Tests ran on {r.runner}.</p> : null}
        </Section>
      ) : null}
      {r.improvements.length ? (
        <Section id="tr-next" title="What to improve next">
          <ul className="ev-sublist">
            {r.improvements.map((i) => (
              <li key={i.id}>
                <p className="strong">{i.label}</p>
                <p>{i.observation}</p>
                <p>{i.nextStep}</p>
                {i.recheck ? <p className="muted">How it would be checked again: {i.recheck}</p> : null}
                {i.limit ? <p className="muted">{i.limit}</p> : null}
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
      <Section id="tr-questions" title="Questions from the employer">
        <p className="muted">
          If the employer has a question about this result, the thread is on the website. Replies there are added beside the
          report, never into it.
        </p>
        <button type="button" className="btn sm ghost" disabled={!online} onClick={openWeb}>
          Open the thread on the web
        </button>
      </Section>
    </div>
  );

  const panel = finding ? (
    <div className="ev-panel">
      <div className="row ev-panel-head">
        <span className="eyebrow">Evidence</span>
        <span className="spacer" />
        <button type="button" className="btn quiet sm" aria-label="Close evidence panel" onClick={() => setSelected(null)}>
          <Icon name="x" />
        </button>
      </div>
      <p>{finding.statement}</p>
      <p>
        <span className="tag">{finding.basis.replaceAll("_", " ")}</span>
      </p>
      <h3 className="section-label">Sources the reviewer cited</h3>
      {finding.cites.length ? (
        <ul>
          {finding.cites.map((c, i) => (
            <li key={i} className={c.includes(":") && !c.startsWith("Public") && !c.startsWith("Your") ? "mono" : undefined}>
              {c}
            </li>
          ))}
        </ul>
      ) : (
        <p className="muted">No sources were cited for this finding.</p>
      )}
      <p className="muted">
        The submitted files are kept by Varnex exactly as sent. Evaluation check contents are not shown to candidates.
      </p>
    </div>
  ) : null;
  return <SplitPane main={main} panel={panel} panelLabel="Evidence panel" />;
}
