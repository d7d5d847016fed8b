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

