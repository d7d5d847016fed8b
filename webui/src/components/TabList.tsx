// The page's one row of tabs, with roving focus: only the selected tab is in
// the focus order, and Arrow Right / Arrow Left select the next / previous
// tab (round the ends) and move the focus to it.
import { useRef, type KeyboardEvent, type ReactNode } from "react";
import { rowStep } from "./keys";

export interface TabItem<T extends string> {
  id: T;
  label: ReactNode;
  title?: string;
}

export function tabId(prefix: string, id: string): string {
  return `${prefix}-tab-${id}`;
}

export function panelId(prefix: string, id: string): string {
  return `${prefix}-panel-${id}`;
}

export function TabList<T extends string>({
  label,
  idPrefix,
  rowClass,
  tabClass,
  selectedClass = "active",
  tabs,
  selected,
  onSelect,
}: {
  /** The row's name; a row whose tabs say enough goes without. */
  label?: string;
  /** With a prefix each tab has an id and names its panel, see tabId and panelId. */
  idPrefix?: string;
  rowClass: string;
  tabClass: string;
  selectedClass?: string;
  tabs: Array<TabItem<T>>;
  selected: T | null;
  onSelect: (id: T) => void;
}) {
  const refs = useRef<Partial<Record<string, HTMLButtonElement | null>>>({});
  // A selection the row no longer holds leaves the first tab as the row's stop.
  const stop = tabs.some((t) => t.id === selected) ? selected : tabs[0]?.id;

  const onKey = (e: KeyboardEvent, i: number) => {
    const step = rowStep(e);
    if (step === 0) return;
    e.preventDefault();
    const next = tabs[(i + step + tabs.length) % tabs.length]!.id;
    onSelect(next);
    refs.current[next]?.focus();
  };

  return (
    <div className={rowClass} role="tablist" aria-label={label}>
      {tabs.map((t, i) => (
        <button
          key={t.id}
          ref={(el) => {
            refs.current[t.id] = el;
          }}
          type="button"
          role="tab"
          id={idPrefix === undefined ? undefined : tabId(idPrefix, t.id)}
          aria-selected={selected === t.id}
          aria-controls={idPrefix === undefined ? undefined : panelId(idPrefix, t.id)}
          tabIndex={stop === t.id ? 0 : -1}
          className={selected === t.id ? `${tabClass} ${selectedClass}` : tabClass}
          title={t.title}
          onClick={() => onSelect(t.id)}
          onKeyDown={(e) => onKey(e, i)}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}
