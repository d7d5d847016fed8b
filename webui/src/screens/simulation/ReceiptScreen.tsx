// What a submitted session shows: the receipt as the core keeps it.
import { BrandLockup } from "../../components/BrandLockup";
import { useStepFocus } from "../../components/stepFocus";

export interface Receipt {
  submission_id?: string | null;
  platform_receipt_id?: string | null;
  submitted_at?: string | null;
  title?: string | null;
  scenario_id?: string | null;
  scenario_version?: string | number | null;
  file_count?: number;
  event_count?: number;
  sha256?: string | null;
  server_receipt_hash?: string | null;
  already_submitted?: boolean;
}

function longDateTime(when: string | null | undefined): string {
  if (!when) return "";
  const d = new Date(when);
  return Number.isFinite(d.getTime()) ? d.toLocaleString(undefined, { dateStyle: "long", timeStyle: "long" }) : when;
}

export function ReceiptScreen({ receipt, onHome, onSignOut }: { receipt: Receipt | null; onHome: () => void; onSignOut: () => void }) {
  const acked = !!receipt?.platform_receipt_id;
  useStepFocus("sim-receipt");
  return (
    <main className="screen light-surface sim-start" aria-label="Submission receipt">
      <div className="card wide sim-receipt">
        <div className="brand row">
          <BrandLockup size={26} />
          <span className="muted">Submission receipt</span>
        </div>
        <p className={acked ? "sim-receipt-status ok" : "sim-receipt-status"}>{acked ? "Received by Varnex" : "Receipt unavailable"}</p>
        <h1 className="page-title" id="sim-receipt-title">
          {receipt?.title || "Your submitted work"}
        </h1>
        <p>
          {acked
            ? "Your workspace is read-only. This receipt confirms what Varnex stored when you submitted."
            : "This session is marked submitted, but a server receipt is not loaded on this device."}
        </p>
        {receipt ? (
          <>
            <dl className="sim-facts">
              <dt>Submission ID</dt>
              <dd className="mono">{receipt.platform_receipt_id || receipt.submission_id}</dd>
              <dt>Recorded at (server time)</dt>
              <dd>{longDateTime(receipt.submitted_at)}</dd>
              <dt>Status</dt>
              <dd>{acked ? "Acknowledged by the platform" : "Not acknowledged in this receipt"}</dd>
              <dt>Scenario</dt>
              <dd>
                {receipt.scenario_id || "Not supplied"}
                {receipt.scenario_version !== null && receipt.scenario_version !== undefined && receipt.scenario_version !== ""
                  ? ` · version ${receipt.scenario_version}`
                  : ""}
              </dd>
              <dt>Artifacts in local snapshot</dt>
              <dd>
                {receipt.file_count ?? 0} files · {receipt.event_count ?? 0} recorded events
              </dd>
              <dt>Handoff answers</dt>
              <dd>{acked ? "Included in the acknowledged submission" : "Not confirmed in this receipt"}</dd>
            </dl>
            <details className="sim-integrity">
              <summary>Integrity (SHA-256)</summary>
              <dl className="sim-facts">
                <dt>Local snapshot hash</dt>
                <dd className="mono">{receipt.sha256}</dd>
                {receipt.server_receipt_hash ? (
                  <>
                    <dt>Server receipt hash</dt>
                    <dd className="mono">{receipt.server_receipt_hash}</dd>
                  </>
                ) : null}
              </dl>
            </details>
            {receipt.already_submitted ? <p className="muted">This is the original submission. Retrying did not create a duplicate.</p> : null}
          </>
        ) : null}
        <section>
          <h2 className="section-label">What happens next</h2>
          <p>Your hiring team reviews the work in Varnex. This receipt confirms delivery only — not scoring or hiring decisions.</p>
        </section>
        <div className="row sim-actions">
          <button type="button" className="btn" onClick={onHome}>
            Return home
          </button>
          <button type="button" className="btn ghost" onClick={onSignOut}>
            Sign out
          </button>
        </div>
      </div>
    </main>
  );
}
