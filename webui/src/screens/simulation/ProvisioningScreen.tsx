// Runs `begin_session` once per opening (and on Retry) and shows its six
// steps as the core reports them.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../api/commands";
import { onEvent } from "../../api/shell";
import type { SessionStatusView } from "../../api/types";
import { BrandLockup } from "../../components/BrandLockup";
import { useStepFocus } from "../../components/stepFocus";
import { PROVISION_STEPS } from "../../lib/labels";
import { freshProvision, onBeginFailed, onProgress, STEP_LOOK, type ProgressEvent } from "./provisioning";

export function ProvisioningScreen({ onDone, onBack }: { onDone: (view: SessionStatusView) => void; onBack: () => void }) {
  const [state, setState] = useState(freshProvision);
  const [busy, setBusy] = useState(true);
  const started = useRef(false);
  const doneRef = useRef(onDone);
  doneRef.current = onDone;
  useStepFocus(state.error ? "sim-provisioning-failed" : "sim-provisioning");

  const run = useCallback(async () => {
    setBusy(true);
    setState(freshProvision());
    let stop: (() => void) | null = null;
    try {
      // Listening starts before the session does, so every step of this run shows.
      stop = await onEvent("provision-progress", (p) => setState((s) => onProgress(s, p as ProgressEvent)));
    } catch {
      stop = null;
    }
    try {
      const view = await api.beginSession();
      stop?.();
      stop = null;
      doneRef.current(view);
    } catch (e) {
      setState((s) => onBeginFailed(s, e));
    } finally {
      stop?.();
      setBusy(false);
    }
  }, []);

  // One run per opening, also when strict mode mounts the screen twice:
  // two runs would both start the session.
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void run();
  }, [run]);

  return (
    <main className="screen light-surface sim-start" aria-label="Prepare your workspace">
      <div className="card wide">
        <div className="brand">
          <BrandLockup size={26} />
        </div>
        <ol className="sim-crumbs" aria-label="Progress">
          <li>1 · Account</li>
          <li>2 · Assignment</li>
          <li className="current" aria-current="step">
            3 · Environment
          </li>
        </ol>
        <h1 className="page-title" id="sim-provisioning-title">
          Prepare your workspace
        </h1>
        <p className="muted">
          We check your device, download the assignment, and prepare local execution. For timed tasks, the server starts the clock at the
          “Start session” step.
        </p>
        <ul className="sim-steps" aria-label="Provisioning steps">
          {PROVISION_STEPS.map((s) => {
            const st = state.steps[s.id] ?? "pending";
            const look = STEP_LOOK[st];
            return (
              <li key={s.id} className={`sim-step ${st}`} data-step={s.id}>
                <span className="sim-step-glyph" aria-hidden="true">
                  {look.glyph}
                </span>
                <span className="sim-step-label">{s.label}</span>
                <span className="sim-step-word">
                  {look.word}
                  {state.failedStep === s.id && state.error ? ` — ${state.error}` : ""}
                </span>
              </li>
            );
          })}
        </ul>
        {state.error ? (
          <>
            <p className="error sim-error-box" role="alert">
              {state.error}
            </p>
            <div className="row sim-actions">
              <button type="button" className="btn ghost" disabled={busy} onClick={onBack}>
                Back
              </button>
              <button type="button" className="btn" disabled={busy} onClick={() => void run()}>
                {busy ? "Retrying…" : "Retry"}
              </button>
            </div>
          </>
        ) : null}
      </div>
    </main>
  );
}
