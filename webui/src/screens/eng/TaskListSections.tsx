// The sections of the engineering task list: the receipts kept on this
// computer (shown when the list cannot be read), the invitations waiting for
// an answer and the tasks already accepted.
import { Spinner, StatusPill } from "../../components/basics";
import { expiryLabel, expiryTone, formatDate, formatDateTime } from "../../lib/format";
import { taskRowStatus } from "../../lib/taskRowStatus";
import type { SimulationsProps } from "./simulationsProps";
import type { EngAttemptSummary, EngInvitationSummary, LocalReceiptEntry } from "./types";

export function SavedReceipts({ accepted, onOpenTask }: { accepted: LocalReceiptEntry[]; onOpenTask: SimulationsProps["onOpenTask"] }) {
  if (accepted.length === 0) return null;
  return (
      <section className="eng-section" aria-label="Receipts saved on this computer">
        <h2 className="section-label">
          Receipts saved on this computer <span className="muted">{accepted.length}</span>
        </h2>
        <p className="muted">These open without a connection.</p>
        <div className="eng-rows">
          {accepted.map((r) => (
            <div className="eng-row" key={r.clientSubmissionId}>
              <div className="eng-row-main">
                <span className="mono">{r.submissionId || r.clientSubmissionId}</span>
                <span className="muted">
                  {r.submittedAt ? `Submitted ${formatDateTime(r.submittedAt)}` : "Submitted"}
                </span>
              </div>
              <StatusPill tone="success">Received by Varnex</StatusPill>
              <button type="button" className="btn ghost sm" onClick={() => onOpenTask(r.attemptId, "authored")}>
                Receipt
              </button>
            </div>
          ))}
        </div>
      </section>
  );
}

export function WaitingInvitations({
  invitations,
  accepting,
  onAccept,
}: {
  invitations: EngInvitationSummary[];
  /** The invitation being accepted; while one is, no other can be. */
  accepting: string | null;
  onAccept: (id: string) => void;
}) {
  if (invitations.length === 0) return null;
  return (
    <section className="eng-section" aria-label="Waiting for you">
      <h2 className="section-label">
        Waiting for you <span className="muted">{invitations.length}</span>
      </h2>
      <p className="muted">Accepting opens the preparation screen. Nothing is timed until you press Start.</p>
      <div className="eng-rows">
        {invitations.map((inv) => (
          <div className="eng-row" key={inv.id}>
            <div className="eng-row-main">
              <span className="strong">{inv.roleTitle}</span>
              <span className="muted">
                {inv.organizationName || "Employer"} · {inv.allowedMinutes} min once started ·{" "}
                <span className={expiryTone(inv.expiresAt) === "soon" ? "tag tag-attention" : undefined}>
                  {expiryLabel(inv.expiresAt)}
                </span>
              </span>
            </div>
            <button
              type="button"
              className="btn sm"
              disabled={accepting !== null}
              aria-label={`Accept ${inv.roleTitle}${inv.organizationName ? ` from ${inv.organizationName}` : ""}`}
              onClick={() => onAccept(inv.id)}
            >
              {accepting === inv.id ? (
                <>
                  <Spinner />
                  Accepting…
                </>
              ) : (
                "Accept"
              )}
            </button>
          </div>
        ))}
      </div>
    </section>
  );
}

export function YourTasks({
  attempts,
  sealed,
  onOpenTask,
}: {
  attempts: EngAttemptSummary[];
  /** Authored tasks sealed on this computer whose submission is not yet sent. */
  sealed: Set<string>;
  onOpenTask: SimulationsProps["onOpenTask"];
}) {
  if (attempts.length === 0) return null;
  return (
    <section className="eng-section" aria-label="Your tasks">
      <h2 className="section-label">
        Your tasks <span className="muted">{attempts.length}</span>
      </h2>
      <div className="eng-rows">
        {attempts.map((a) => {
          const row = taskRowStatus(a.status, a.reportReleased, a.dueAt);
          return (
            <div className="eng-row" key={a.id}>
              <div className="eng-row-main">
                <span className="strong">{a.roleTitle}</span>
                <span className="muted">
                  {a.organizationName || "Employer"} · {a.allowedMinutes} min window
                  {a.submittedAt ? ` · Submitted ${formatDate(a.submittedAt)}` : ""}
                </span>
              </div>
              <div className="row">
                {a.kind === "authored" && a.status === "in_progress" && sealed.has(a.id) ? (
                  <StatusPill tone="attention">Sealed, not yet sent</StatusPill>
                ) : null}
                <StatusPill tone={row.tone}>{row.label}</StatusPill>
                <button
                  type="button"
                  className={row.open ? "btn sm" : "btn ghost sm"}
                  aria-label={`${row.action}: ${a.roleTitle}`}
                  onClick={() => onOpenTask(a.id, a.kind)}
                >
                  {row.action}
                </button>
              </div>
            </div>
          );
        })}
      </div>
    </section>
  );
}
