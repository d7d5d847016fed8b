// The cards between an accepted invitation and a running session: consent,
// update required and already open.
import { useState } from "react";
import { api } from "../../api/commands";
import type { ClientVersionStatus, SessionStatusView } from "../../api/types";
import { BrandLockup } from "../../components/BrandLockup";
import { useStepFocus } from "../../components/stepFocus";
import { formatError } from "../../api/errors";
import { versionNotice } from "../../lib/labels";
import { consentSentence } from "./provisioning";
import { Runs } from "./Runs";
import "./simulation.css";

function CardFrame({ children, label }: { children: React.ReactNode; label: string }) {
  return (
    <main className="screen light-surface sim-start" aria-label={label}>
      <div className="card wide">
        <div className="brand">
          <BrandLockup size={26} />
        </div>
        {children}
      </div>
    </main>
  );
}

/** Runs an action with a busy flag and an error line of the card's own. */
function useAction(initialError: string | null) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(initialError);
  const run = async (fn: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await fn();
    } catch (e) {
      setError(formatError(e));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, run };
}

const CONSENT_LINES = [
  { mark: "✓", text: "Syncs your brief, files, and progress with the Varnex platform so nothing is lost. You can inspect the event trail anytime." },
  { mark: "✓", text: "Runs the scenario’s test suite locally on your machine when the assignment declares one." },
  { mark: "✕", text: "No keystroke logging, no screen recording, no monitoring of other apps or files. Teammates in the simulation are scripted and always labeled." },
];

export function ConsentCard({
  session,
  notice,
  error,
  onBack,
  onAccepted,
}: {
  session: SessionStatusView | null;
  notice: string | null;
  error: string | null;
  onBack: () => void;
  onAccepted: () => void;
}) {
  const action = useAction(error);
  useStepFocus("sim-consent");
  return (
    <CardFrame label="Consent">
      <h1 className="page-title" id="sim-consent-title">
        Before you start
      </h1>
      <p className="sim-lead">
        <Runs parts={consentSentence(session ?? {})} />
      </p>
      <p>Here’s exactly what this app does and doesn’t do:</p>
      <ul className="sim-consent-lines">
        {CONSENT_LINES.map((l) => (
          <li key={l.text}>
            <span className={l.mark === "✓" ? "sim-mark ok" : "sim-mark no"} aria-hidden="true">
              {l.mark}
            </span>
            <span>{l.text}</span>
          </li>
        ))}
      </ul>
      {action.error ? (
        <p className="error" role="alert">
          {action.error}
        </p>
      ) : null}
      {notice ? (
        <div className="notice sim-banner" role="status">
          <span className="strong">Update available</span>
          <span>{notice}</span>
        </div>
      ) : null}
      <div className="row sim-actions">
        <button type="button" className="btn ghost" onClick={onBack} disabled={action.busy}>
          Back
        </button>
        <button
          type="button"
          className="btn"
          disabled={action.busy}
          onClick={() =>
            void action.run(async () => {
              await api.acceptConsent();
              onAccepted();
            })
          }
        >
          {action.busy ? "Starting…" : "Accept and start"}
        </button>
      </div>
    </CardFrame>
  );
}

export function UpdateRequiredCard({
  version,
  onVersion,
  onUnblocked,
}: {
  version: ClientVersionStatus | null;
  onVersion: (v: ClientVersionStatus) => void;
  onUnblocked: () => void;
}) {
  const action = useAction(null);
  const url = version?.kind === "blocked" ? version.download_url : null;
  return (
    <CardFrame label="Update required">
      <h1 className="page-title">Update required</h1>
      <p>{versionNotice(version)}</p>
      {url ? (
        <p>
          Latest release: <span className="mono">{url}</span>
        </p>
      ) : null}
      {action.error ? (
        <p className="error" role="alert">
          {action.error}
        </p>
      ) : null}
      <div className="row sim-actions">
        <button
          type="button"
          className="btn"
          disabled={action.busy}
          onClick={() =>
            void action.run(async () => {
              const v = await api.checkClientVersion();
              onVersion(v);
              if (v?.kind !== "blocked") onUnblocked();
            })
          }
        >
          {action.busy ? "Checking…" : "I've updated — check again"}
        </button>
      </div>
    </CardFrame>
  );
}

export function AlreadyOpenCard({ pid: initialPid, onReload }: { pid: number | null; onReload: () => void }) {
  const [pid, setPid] = useState(initialPid);
  const [busy, setBusy] = useState(false);
  const check = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const r = await api.recoveryStatus();
      if (r?.kind === "locked") setPid(r.pid ?? null);
      else onReload();
    } catch {
      // The card stays as it is.
    } finally {
      setBusy(false);
    }
  };
  return (
    <CardFrame label="Already open">
      <h1 className="page-title">Already open</h1>
      <p>
        This assignment is already open in another Varnex window on this computer
        {pid ? ` (process ${pid})` : ""}. To protect your work, only one window may hold it at a time.
      </p>
      <p className="muted">
        Close it there first, then continue here. If the other window is gone (for example after a crash), its lock goes stale and you’ll be
        let in automatically — your files are preserved.
      </p>
      <div className="row sim-actions">
        <button type="button" className="btn" disabled={busy} onClick={() => void check()}>
          {busy ? "Checking…" : "Check again"}
        </button>
      </div>
    </CardFrame>
  );
}
