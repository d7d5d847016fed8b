// Pieces the stage panels of both kinds of task share: a step button's busy
// state, a stage's panel with its title and first line, the consent and setup
// frames, facts, titled lists and sections, and a failure line.
import { useState, type ReactNode } from "react";
import { Icon } from "../../components/Icon";
import { formatError } from "../../api/errors";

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

/** A step's failure, as an alert line. */
export function ErrorLine({ error, className = "error mt-2" }: { error: string | null; className?: string }) {
  return error ? (
    <p className={className} role="alert">
      {error}
    </p>
  ) : null;
}

/** A stage's panel: its title, the line under it, then the stage's own parts. */
export function StagePanel({
  titleId,
  title,
  intro,
  children,
}: {
  titleId: string;
  title: string;
  intro: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="eng-panel" aria-labelledby={titleId}>
      <h2 className="eng-panel-title" id={titleId}>
        {title}
      </h2>
      <p className="muted">{intro}</p>
      {children}
    </section>
  );
}

/** The consent stage: the terms the kind of task lists, then the agreement that leads to setup. */
export function ConsentFrame({ titleId, step, children }: { titleId: string; step: ReturnType<typeof useStep>; children: ReactNode }) {
  return (
    <StagePanel
      titleId={titleId}
      title="Prepare for the task"
      intro="Nothing is timed yet. Setup is never timed either: the clock starts only when you press Start."
    >
      {children}
      <ConsentAgreement step={step} />
    </StagePanel>
  );
}

/** The setup stage: its numbered steps, then what the kind of task shows after them. */
export function SetupFrame({ titleId, steps, children }: { titleId: string; steps: ReactNode; children?: ReactNode }) {
  return (
    <StagePanel
      titleId={titleId}
      title="Set up on your computer"
      intro="Setup time does not count. The timer starts only when you press Start."
    >
      <ol className="eng-steps">{steps}</ol>
      {children}
    </StagePanel>
  );
}

/** A panel's title row: the title, then the pills or tags beside it. */
export function PanelHeading({ titleId, title, children }: { titleId: string; title: string; children?: ReactNode }) {
  return (
    <div className="row">
      <h2 className="eng-panel-title" id={titleId}>
        {title}
      </h2>
      {children}
    </div>
  );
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
    <TitledSection title={title}>
      <ul className={mark ? `eng-marks eng-marks-${mark}` : undefined}>
        {items.map((t, i) => (
          <li key={i}>
            {mark ? <Icon name={mark === "yes" ? "check" : "x"} /> : null}
            {t}
          </li>
        ))}
      </ul>
    </TitledSection>
  );
}

/** A titled part of a panel. */
export function TitledSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="eng-list">
      <h3 className="section-label">{title}</h3>
      {children}
    </section>
  );
}

/** A list folded under its summary; nothing when the list is empty. */
export function Disclosure({ summary, items }: { summary: string; items: ReactNode[] | null | undefined }) {
  if (!items?.length) return null;
  return (
    <details className="eng-details">
      <summary>{summary}</summary>
      <ul>
        {items.map((t, i) => (
          <li key={i}>{t}</li>
        ))}
      </ul>
    </details>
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
      <ErrorLine error={step.error} />
      <button type="button" className="btn mt-2" disabled={!agreed || step.busy} onClick={() => void step.go()}>
        {step.busy ? "Saving…" : "Continue to setup"}
      </button>
    </>
  );
}
