// Pieces the task views' stage panels share: a step button's busy state,
// a list of facts and a titled list.
import { useState, type ReactNode } from "react";
import { Icon } from "../../components/Icon";
import { formatError } from "../../lib/errors";

/** A step button with its busy label and its failure shown beside it. */
export function useStep<T>(run: () => Promise<unknown>, onDone: (v: T) => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const go = async () => {
    setBusy(true);
    setError(null);
    try {
      onDone((await run()) as T);
    } catch (e) {
      setError(formatError(e));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, go };
}

export function Facts({ rows }: { rows: Array<[string, ReactNode]> }) {
  return (
    <dl className="eng-facts">
      {rows.map(([k, val]) => (
        <div key={k}>
          <dt>{k}</dt>
          <dd>{val}</dd>
        </div>
      ))}
    </dl>
  );
}

export function List({ title, items, mark }: { title: string; items: string[]; mark?: "yes" | "no" }) {
  return (
    <section className="eng-list">
      <h3 className="section-label">{title}</h3>
      <ul className={mark ? `eng-marks eng-marks-${mark}` : undefined}>
        {items.map((t, i) => (
          <li key={i}>
            {mark ? <Icon name={mark === "yes" ? "check" : "x"} /> : null}
            {t}
          </li>
        ))}
      </ul>
    </section>
  );
}


/** The panel of a task that needs nothing more: withdrawn by the employer, or expired. */
export function ClosedTaskPanel({ withdrawn }: { withdrawn: boolean }) {
  return (
    <section className="eng-panel">
      <h2 className="eng-panel-title">{withdrawn ? "The employer withdrew this task" : "This task has expired"}</h2>
      <p>Nothing more is needed from you. If you think this is a mistake, contact the employer directly.</p>
    </section>
  );
}

/** The consent box and the button it enables, with the step's failure above the button. */
export function ConsentAgreement({ step }: { step: ReturnType<typeof useStep> }) {
  const [agreed, setAgreed] = useState(false);
  return (
    <>
      <label className="checkbox-row mt-3">
        <input type="checkbox" checked={agreed} onChange={(e) => setAgreed(e.target.checked)} />
        I have read the above and will do this task myself.
      </label>
      {step.error ? (
        <p className="error mt-2" role="alert">
          {step.error}
        </p>
      ) : null}
      <button type="button" className="btn mt-2" disabled={!agreed || step.busy} onClick={() => void step.go()}>
        {step.busy ? "Saving…" : "Continue to setup"}
      </button>
    </>
  );
}
