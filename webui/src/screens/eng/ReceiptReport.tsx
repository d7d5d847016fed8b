// The submitted stage: the submission receipt with its processing steps and
// fingerprint check, and the report once the hiring team releases it.
import { useCallback, useEffect, useState } from "react";
import { engApi } from "../../api/commands";
import { EmptyState, EvidenceTag, Skeleton } from "../../components/basics";
import { Icon } from "../../components/Icon";
import { useLatestCall } from "../../components/useLatestLoad";
import { checkOutcomeLabel, citationLabel, processingStep, RECEIPT_STEPS, type Citation } from "../../lib/engReport";
import { formatError } from "../../api/errors";
import { formatBytes, formatDateTime } from "../../lib/format";
import { List, PanelHeading, TitledSection } from "../task/panelParts";
import type { AttemptView } from "./viewTypes";

interface Receipt {
  attemptId: string;
  submissionId: string;
  archiveSha256: string;
  archiveBytes: number;
  submittedAt: string;
  late: boolean;
  processing: string;
}

export function receiptOf(data: AttemptView): Receipt | null {
  return ((data.view.receipt as Receipt | null | undefined) ?? (data.local?.receipt as Receipt | null | undefined)) || null;
}

export function EngReceiptPanel({ data, reportReleased = false }: { data: AttemptView; reportReleased?: boolean }) {
  const r = receiptOf(data);
  if (!r) {
    return (
      <section className="eng-panel">
        <h2 className="eng-panel-title" id="eng-receipt-title">
          Submitted
        </h2>
        <p>
          Submitted {formatDateTime(data.view.attempt.submittedAt)}. The receipt is not available from the server right
          now; reopen this task to load it.
        </p>
      </section>
    );
  }
  const p = processingStep(r.processing, reportReleased);
  const built = (data.local?.lastPackage as { sha256?: string | null } | null | undefined)?.sha256;
  const matches = !!built && built.toLowerCase() === r.archiveSha256.toLowerCase();
  return (
    <section className="eng-panel" aria-labelledby="eng-receipt-title">
      <PanelHeading titleId="eng-receipt-title" title="Submission receipt">
        {r.late ? <span className="chip chip-warn">Late</span> : null}
      </PanelHeading>
      <ol className="task-steps" aria-label="Processing">
        {RECEIPT_STEPS.map((label, i) => (
          <li key={label} className={i < p.step ? "done" : i === p.step ? "current" : "next"} aria-current={i === p.step ? "step" : undefined}>
            {i < p.step ? <Icon name="check" /> : null}
            {label}
          </li>
        ))}
      </ol>
      <p className={p.delay ? "error" : "muted"} role={p.delay ? "alert" : undefined}>
        {p.note}
      </p>
      <div className="eng-copy mono eng-receipt-box">
        <div>submitted {formatDateTime(r.submittedAt)}</div>
        <div>archive {formatBytes(r.archiveBytes)}</div>
        <div>sha256 {r.archiveSha256}</div>
        <div>submission {r.submissionId}</div>
      </div>
      <p className="muted">
        {matches
          ? "This fingerprint matches the archive this app built and uploaded from your project folder."
          : "This archive was not the last one built by this app on this computer, so it cannot be compared with a local copy here."}
      </p>
    </section>
  );
}

interface Report {
  version: number;
  releasedAt?: string | null;
  rubricVersion: string;
  changeReason?: string | null;
  summary: string;
  dimensions?: Array<{ label: string; level: string; rationale: string }>;
  criteria?: Array<{ id: string; label: string; requirement: string; state: string; stateKey: string; observed?: string | null; rationale: string; notCovered?: string | null }>;
  strengths?: string[];
  gaps?: string[];
  limitations?: string[];
  findings?: Array<{ id: string; dimension: string; kind: string; basis: string; statement: string; citations?: Citation[] }>;
  publicChecks?: Array<{ id: string; title: string; outcome: string }>;
  hiddenChecks?: { passed: number; total: number } | null;
  notAssessed?: string[];
  improvements?: Array<{ criterionId: string; label: string; observation: string; whyItMatters: string; nextStep: string; recheck?: string | null; limit?: string | null }>;
  versions?: unknown[];
  responses?: Array<{ id: string; kind: string; status: string; body: string; resolution?: string | null }>;
}

const spaced = (s: string) => s.replace(/_/g, " ");

function Bullets({ title, items }: { title: string; items?: string[] }) {
  return items?.length ? <List title={title} items={items} /> : null;
}

export function EngReportPanel({
  attemptId,
  processing,
  onReleased,
}: {
  attemptId: string;
  processing: string;
  /** Told whether the last answer was a released report. */
  onReleased?: (released: boolean) => void;
}) {
  const [report, setReport] = useState<Report | null | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const reads = useLatestCall();

  const load = useCallback(async () => {
    const live = reads.begin();
    setBusy(true);
    try {
      const r = (await engApi.getReport(attemptId)) as Report | null;
      if (!live()) return;
      setReport(r);
      setError(null);
      onReleased?.(r !== null);
    } catch (e) {
      if (live()) setError(formatError(e));
    } finally {
      if (live()) setBusy(false);
    }
  }, [attemptId, onReleased, reads]);

  useEffect(() => {
    void load();
    return reads.end;
  }, [load, processing, reads]);

  if (error) {
    return (
      <section className="eng-panel">
        <p className="error" role="alert">
          {error}
        </p>
        <button type="button" className="btn ghost" disabled={busy} onClick={() => void load()}>
          Try again
        </button>
      </section>
    );
  }
  if (report === undefined) {
    return (
      <section className="eng-panel" aria-label="Loading report" role="status">
        <Skeleton width="40%" height={18} />
        <Skeleton width="90%" height={12} />
      </section>
    );
  }
  if (report === null) {
    return (
      <section className="eng-panel">
        <EmptyState
          icon="clock"
          title="Report not released yet"
          body="The hiring team releases your report after they review it. It will appear here, and on the web, once they do."
          action={{ label: "Check again", onClick: () => void load() }}
        />
      </section>
    );
  }
  const r = report;
  const versions = r.versions?.length ?? 0;
  return (
    <section className="eng-panel eng-report" aria-labelledby="eng-report-title">
      <PanelHeading titleId="eng-report-title" title="Your report">
        <EvidenceTag kind="observed" />
      </PanelHeading>
      <p className="muted">
        Version {r.version}
        {r.releasedAt ? ` · released ${formatDateTime(r.releasedAt)}` : ""} · rubric {r.rubricVersion}
        {r.changeReason ? ` · ${r.changeReason}` : ""}
      </p>
      <p className="eng-pre">{r.summary}</p>
      {r.dimensions?.length ? (
        <TitledSection title="Dimensions">
          {r.dimensions.map((d) => (
            <div key={d.label} className="eng-report-item">
              <span className="strong">{d.label}</span> <span className="chip">{d.level}</span>
              <p>{d.rationale}</p>
            </div>
          ))}
        </TitledSection>
      ) : null}
      {r.criteria?.length ? (
        <TitledSection title="Criteria">
          {r.criteria.map((c) => (
            <div key={c.id} className="eng-report-item">
              <span className="strong">{c.label}</span>{" "}
              <span className={c.stateKey === "met" ? "chip chip-ok" : c.stateKey === "not_met" ? "chip chip-warn" : "chip"}>{c.state}</span>
              <p>{c.requirement}</p>
              {c.observed ? <p>Observed: {c.observed}</p> : null}
              <p>{c.rationale}</p>
              {c.notCovered ? <p className="muted">Not covered: {c.notCovered}</p> : null}
            </div>
          ))}
        </TitledSection>
      ) : null}
      <Bullets title="Strengths" items={r.strengths} />
      <Bullets title="Gaps" items={r.gaps} />
      {r.findings?.length ? (
        <TitledSection title="Findings">
          {r.findings.map((f) => (
            <div key={f.id} className="eng-report-item">
              <span className="chip">{f.dimension}</span> <span className="muted">{f.basis === "observed" ? "Observed" : "Inference"}</span>
              <p>{f.statement}</p>
              {(f.citations ?? []).map((c, i) => (
                <span key={i} className="mono eng-citation">
                  {citationLabel(c)}
                </span>
              ))}
            </div>
          ))}
        </TitledSection>
      ) : null}
      {r.publicChecks?.length || r.hiddenChecks ? (
        <TitledSection title="Checks">
          <ul>
            {(r.publicChecks ?? []).map((c) => (
              <li key={c.id}>
                {c.title} <span className={c.outcome === "passed" ? "chip chip-ok" : "chip"}>{checkOutcomeLabel(c.outcome)}</span>
              </li>
            ))}
          </ul>
          {r.hiddenChecks ? (
            <p>
              Hidden checks: {r.hiddenChecks.passed} of {r.hiddenChecks.total} passed
            </p>
          ) : null}
        </TitledSection>
      ) : null}
      {r.improvements?.length ? (
        <TitledSection title="What to improve">
          {r.improvements.map((m) => (
            <div key={m.criterionId} className="eng-report-item">
              <span className="strong">{m.label}</span>
              <p>{m.observation}</p>
              <p>Why it matters: {m.whyItMatters}</p>
              <p>Next step: {m.nextStep}</p>
              {m.recheck ? <p>To check yourself: {m.recheck}</p> : null}
              {m.limit ? <p className="muted">{m.limit}</p> : null}
            </div>
          ))}
        </TitledSection>
      ) : null}
      <Bullets title="Limitations" items={r.limitations} />
      <Bullets title="Not assessed" items={r.notAssessed} />
      {r.responses?.length ? (
        <TitledSection title="Your responses">
          {r.responses.map((x) => (
            <div key={x.id} className="eng-report-item">
              <span className="muted">
                {spaced(x.kind)} · {spaced(x.status)}
              </span>
              <p>{x.body}</p>
              {x.resolution ? <p>Resolution: {x.resolution}</p> : null}
            </div>
          ))}
        </TitledSection>
      ) : null}
      {versions > 1 ? (
        <p className="muted">
          {versions} versions of this report exist; this is version {r.version}.
        </p>
      ) : null}
      <p className="muted">To question or correct something in this report, respond from the report page on the web.</p>
    </section>
  );
}
