// The submitted stage of an authored task: the receipt with its match against
// the sealed copy, the evaluation, the report once released, and the receipt
// kept on this computer for when Varnex cannot be reached.
import { useEffect, useState } from "react";
import { authoredApi } from "../../api/commands";
import { StatusPill } from "../../components/basics";
import { useLatestCall } from "../../components/useLatestLoad";
import {
  evaluationLine,
  frozenStateText,
  receiptFacts,
  sealedFacts,
  type AuthoredReceipt,
  type Fact,
  type FrozenLike,
} from "../../lib/authoredTask";
import { formatError } from "../../api/errors";
import { formatBytes } from "../../lib/format";
import { Disclosure, ErrorLine, PanelHeading, TitledSection, useStep } from "../task/panelParts";
import type { AuthoredView } from "./types";

export function FactList({ facts }: { facts: Fact[] }) {
  return (
    <dl className="eng-facts authored-facts">
      {facts.map((f) => (
        <div key={f.label}>
          <dt>{f.label}</dt>
          <dd>
            <span className={f.mono ? "mono authored-hash" : undefined}>{f.value}</span>
            {f.detail ? <p className="muted">{f.detail}</p> : null}
          </dd>
        </div>
      ))}
    </dl>
  );
}

export function AuthoredReceiptPanel({ view, frozen }: { view: AuthoredView; frozen: FrozenLike | null }) {
  const r = (view.receipt as AuthoredReceipt | null | undefined) ?? null;
  const [label, tone, sentence] = evaluationLine(view.evaluation);
  const web = useStep(() => authoredApi.openOnWeb(view.attempt.id), () => {});
  const files = r?.files ?? [];
  return (
    <section className="eng-panel" aria-labelledby="authored-receipt-title">
      <PanelHeading titleId="authored-receipt-title" title="Submission receipt">
        {r ? <StatusPill tone="success">Received by Varnex</StatusPill> : <StatusPill tone="neutral">Submitted</StatusPill>}
        {r?.late ? <StatusPill tone="attention">Late</StatusPill> : null}
      </PanelHeading>
      {r ? (
        <>
          <p className="muted">What Varnex recorded when it received your files.</p>
          <FactList facts={receiptFacts(r, view.task.title, frozen)} />
        </>
      ) : (
        <p>Varnex recorded the submission but has no receipt for it. Contact the employer if you need one.</p>
      )}
      <section className="eng-list">
        <div className="row">
          <h3 className="section-label">Evaluation</h3>
          <StatusPill tone={tone}>{label}</StatusPill>
        </div>
        <p>{sentence}</p>
      </section>
      {files.length ? (
        <details className="eng-details">
          <summary>Files received ({files.length})</summary>
          <ul>
            {files.map((f) => (
              <li key={f.path}>
                <span className="mono">{f.path}</span> <span className="muted">{formatBytes(f.bytes)}</span>
              </li>
            ))}
          </ul>
        </details>
      ) : null}
      <Disclosure summary="What this receipt proves" items={r?.proves} />
      <Disclosure summary="What it does not prove" items={r?.doesNotProve} />
      <ErrorLine error={web.error} />
      <button type="button" className="btn ghost mt-2" disabled={web.busy} onClick={() => void web.go()}>
        Open this task on the Varnex website
      </button>
    </section>
  );
}

interface AuthoredReport {
  summary: string;
  reviewerNote?: string | null;
  acceptance?: Array<{ id: string; text: string; state: string }> | null;
  criteria?: Array<{ id: string; label: string; stateLabel: string; rationale: string }> | null;
  limitations?: string[] | null;
}

const ACCEPTANCE: Record<string, [string, "success" | "attention"]> = {
  confirmed: ["Confirmed", "success"],
  not_confirmed: ["Not confirmed", "attention"],
};

/** The released report; read again whenever the evaluation or the attempt changes. */
export function AuthoredReportPanel({ attemptId, evaluation }: { attemptId: string; evaluation: string }) {
  const [report, setReport] = useState<AuthoredReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reads = useLatestCall();
  useEffect(() => {
    const live = reads.begin();
    authoredApi.report(attemptId).then(
      (r) => {
        if (!live()) return;
        setReport((r as AuthoredReport | null) ?? null);
        setError(null);
      },
      (e) => {
        if (live()) setError(formatError(e));
      },
    );
    return reads.end;
  }, [attemptId, evaluation, reads]);

  if (error) {
    return (
      <p className="error mt-2" role="alert">
        {error}
      </p>
    );
  }
  if (!report) return null;
  return (
    <section className="eng-panel" aria-labelledby="authored-report-title">
      <h2 className="eng-panel-title" id="authored-report-title">
        Your report
      </h2>
      <p className="eng-pre">{report.summary}</p>
      {report.reviewerNote ? (
        <TitledSection title="Note from the reviewer">
          <p className="eng-pre">{report.reviewerNote}</p>
        </TitledSection>
      ) : null}
      {report.acceptance?.length ? (
        <TitledSection title="Acceptance criteria">
          <ul className="authored-plain">
            {report.acceptance.map((c) => {
              const [label, tone] = ACCEPTANCE[c.state] ?? ["No result", "muted" as const];
              return (
                <li key={c.id}>
                  <span className="mono">{c.id}</span> {c.text} <StatusPill tone={tone}>{label}</StatusPill>
                </li>
              );
            })}
          </ul>
        </TitledSection>
      ) : null}
      {report.criteria?.length ? (
        <TitledSection title="Assessment">
          {report.criteria.map((c) => (
            <div key={c.id} className="eng-report-item">
              <span className="strong">
                {c.label} · {c.stateLabel}
              </span>
              <p>{c.rationale}</p>
            </div>
          ))}
        </TitledSection>
      ) : null}
      <Disclosure summary="Limitations" items={report.limitations} />
    </section>
  );
}

/** The receipt this computer kept, shown while Varnex cannot be reached. */
export function OfflineReceipt({ frozen, error, onRetry }: { frozen: FrozenLike; error: string; onRetry: () => void }) {
  const stored = (frozen.receipt as AuthoredReceipt | null | undefined) ?? null;
  return (
    <section className="eng-panel mt-3" aria-labelledby="authored-offline-title">
      <PanelHeading titleId="authored-offline-title" title="Submission receipt">
        <StatusPill tone="success">Received by Varnex</StatusPill>
        <StatusPill tone="neutral">Copy saved on this computer</StatusPill>
      </PanelHeading>
      <p>Varnex cannot be reached right now. This is the receipt Varnex returned when it accepted your submission.</p>
      <p className="muted">{error}</p>
      <FactList facts={stored ? receiptFacts(stored, "This task", frozen) : sealedFacts(frozen)} />
      <button type="button" className="btn ghost mt-2" onClick={onRetry}>
        Try again
      </button>
    </section>
  );
}

/**
 * A submission sealed on this computer that Varnex has not received: only
 * sending the same sealed copy again is offered.
 */
export function SealedState({
  attemptId,
  frozen,
  onFrozen,
}: {
  attemptId: string;
  frozen: FrozenLike;
  onFrozen: (f: FrozenLike) => void;
}) {
  const send = useStep(() => authoredApi.submit(attemptId, frozen.handoff, frozen.aiUse), onFrozen);
  return (
    <section className="eng-panel" aria-labelledby="authored-sealed-title">
      <PanelHeading titleId="authored-sealed-title" title="Your submission is sealed but Varnex has not received it">
        <StatusPill tone="attention">Sealed, not yet received</StatusPill>
      </PanelHeading>
      <p>{frozenStateText(frozen)}</p>
      <FactList facts={sealedFacts(frozen)} />
      {frozen.lastError ? <p className="muted">{frozen.lastError}</p> : null}
      <ErrorLine error={send.error} className="error" />
      <p className="muted">Sends exactly these files with this ID. Your project folder is not read again.</p>
      <button type="button" className="btn" disabled={send.busy} onClick={() => void send.go()}>
        {send.busy ? "Sending…" : "Send again"}
      </button>
    </section>
  );
}
