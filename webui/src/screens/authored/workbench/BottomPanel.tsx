// The panel under the centre view: the terminal and the public tests.
import { TerminalPanel } from "../terminal/TerminalPanel";
import type { TerminalPanelProps } from "../terminal/terminalTypes";
import { Icon } from "../../../components/Icon";
import type { BottomTab } from "./profile";
import { passedCount } from "./publicTests";
import { TestsTab } from "./TestsTab";
import type { PublicTestsState } from "./usePublicTests";

const TAB_LABELS: Record<string, string> = { terminal: "Terminal", tests: "Tests", preview: "Preview" };

export function BottomPanel({
  tabs,
  active,
  onTab,
  onCollapse,
  tests,
  terminal,
  dirtyCount,
  onSaveAll,
}: {
  tabs: BottomTab[];
  active: BottomTab;
  onTab: (tab: BottomTab) => void;
  onCollapse: () => void;
  tests: PublicTestsState;
  terminal: TerminalPanelProps;
  dirtyCount: number;
  onSaveAll: () => void;
}) {
  const shown = tabs.includes(active) ? active : tabs[0]!;
  const run = tests.latest;
  const total = run?.tests?.length ?? 0;
  const onKey = (e: React.KeyboardEvent, i: number) => {
    const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
    if (!step) return;
    e.preventDefault();
    const next = tabs[(i + step + tabs.length) % tabs.length]!;
    onTab(next);
    (e.currentTarget.parentElement?.querySelector(`[data-tab="${next}"]`) as HTMLElement | null)?.focus();
  };
  return (
    <section className="wb-bottom" aria-label="Terminal and tests">
      <div className="wb-bottom-head row">
        <div role="tablist" aria-label="Bottom panel" className="wb-bottom-tabs row">
          {tabs.map((t, i) => (
            <button
              key={t}
              type="button"
              role="tab"
              data-tab={t}
              aria-selected={t === shown}
              tabIndex={t === shown ? 0 : -1}
              className={t === shown ? "wb-btab current" : "wb-btab"}
              onClick={() => onTab(t)}
              onKeyDown={(e) => onKey(e, i)}
            >
              {TAB_LABELS[t] ?? t}
              {t === "tests" && run?.status === "ran" && total > 0 ? (
                <span className="wb-count">
                  {passedCount(run)}/{total} passed
                </span>
              ) : null}
            </button>
          ))}
        </div>
        <button type="button" className="btn quiet sm" aria-label="Collapse the bottom panel" title="Collapse" onClick={onCollapse}>
          <Icon name="x" /> Hide
        </button>
      </div>
      <div className="wb-bottom-body" role="tabpanel" aria-label={TAB_LABELS[shown]}>
        {shown === "terminal" ? <TerminalPanel {...terminal} /> : <TestsTab tests={tests} dirtyCount={dirtyCount} onSaveAll={onSaveAll} />}
      </div>
    </section>
  );
}
