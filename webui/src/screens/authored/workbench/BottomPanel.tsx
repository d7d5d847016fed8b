// The panel under the centre view: the terminal and the public tests.
import { TerminalPanel } from "../terminal/TerminalPanel";
import type { TerminalPanelProps } from "../terminal/terminalTypes";
import { Icon } from "../../../components/Icon";
import { TabList } from "../../../components/TabList";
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
  const items = tabs.map((t) => ({
    id: t,
    label: (
      <>
        {TAB_LABELS[t] ?? t}
        {t === "tests" && run?.status === "ran" && total > 0 ? (
          <span className="wb-count">
            {passedCount(run)}/{total} passed
          </span>
        ) : null}
      </>
    ),
  }));
  return (
    <section className="wb-bottom" aria-label="Terminal and tests">
      <div className="wb-bottom-head row">
        <TabList
          label="Bottom panel"
          rowClass="wb-bottom-tabs row"
          tabClass="wb-btab"
          selectedClass="current"
          selected={shown}
          onSelect={onTab}
          tabs={items}
        />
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
