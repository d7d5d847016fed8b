// A row of tabs with roving focus: only the selected tab is in the focus
// order, and Arrow Right / Arrow Left select the next / previous tab (round
// the ends) and move the focus to it.
import { useRef, type KeyboardEvent, type ReactNode } from "react";

export interface TabItem<T extends string> {
  id: T;
  label: ReactNode;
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
  tabs,
  selected,
  onSelect,
}: {
  label: string;
  idPrefix: string;
  tabs: Array<TabItem<T>>;
  selected: T;
  onSelect: (id: T) => void;
}) {
  const refs = useRef<Partial<Record<string, HTMLButtonElement | null>>>({});

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
    e.preventDefault();
    const i = tabs.findIndex((t) => t.id === selected);
    const next = tabs[(i + (e.key === "ArrowRight" ? 1 : tabs.length - 1)) % tabs.length]!.id;
    onSelect(next);
    refs.current[next]?.focus();
  };

  return (
    <div className="eng-tabs" role="tablist" aria-label={label}>
      {tabs.map((t) => (
        <button
          key={t.id}
          ref={(el) => {
            refs.current[t.id] = el;
          }}
          type="button"
          role="tab"
          id={tabId(idPrefix, t.id)}
          aria-selected={selected === t.id}
          aria-controls={panelId(idPrefix, t.id)}
          tabIndex={selected === t.id ? 0 : -1}
          className={selected === t.id ? "eng-tab active" : "eng-tab"}
          onClick={() => onSelect(t.id)}
          onKeyDown={onKey}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}
