// The workspace's right side panel: the simulated team, the analysis, the
// submission and the event trail. Team and submission stay mounted while
// hidden, so what is typed in them survives a change of tab.
import { panelId, TabList, tabId } from "../../components/TabList";
import { AnalysisPanel } from "./AnalysisPanel";
import { EventTrailPanel } from "./EventTrailPanel";
import type { Receipt } from "./ReceiptScreen";
import { SubmitPanel } from "./SubmitPanel";
import { TeamChatPanel } from "./TeamChatPanel";

export type PanelTab = "team" | "analysis" | "submit" | "timeline";
const PANEL_TABS: Array<{ id: PanelTab; label: string }> = [
  { id: "team", label: "Team" },
  { id: "analysis", label: "Analysis" },
  { id: "submit", label: "Submit" },
  { id: "timeline", label: "Timeline" },
];

export function WorkspaceSidePanel({
  shown,
  tab,
  onTab,
  sessionId,
  flush,
  onSubmitted,
  onHandingIn,
}: {
  shown: boolean;
  tab: PanelTab;
  onTab: (tab: PanelTab) => void;
  sessionId: string;
  flush: () => Promise<void>;
  onSubmitted: (receipt: Receipt) => void;
  onHandingIn: (on: boolean) => void;
}) {
  return (
    <aside className="sidepanel sim-side" aria-label="Side panel" hidden={!shown}>
      <TabList rowClass="sim-tabs" tabClass="panel-tab" idPrefix="sim-side" selected={tab} onSelect={onTab} tabs={PANEL_TABS} />
      {/* A long trail scrolls here; the panel takes the focus, so the keys scroll it. */}
      <div className="sim-side-body" role="tabpanel" id={panelId("sim-side", tab)} aria-labelledby={tabId("sim-side", tab)} tabIndex={0}>
        <div hidden={tab !== "team"}>
          <TeamChatPanel />
        </div>
        <div hidden={tab !== "submit"}>
          <SubmitPanel sessionId={sessionId} flush={flush} onSubmitted={onSubmitted} onHandingIn={onHandingIn} />
        </div>
        {tab === "analysis" ? <AnalysisPanel sessionId={sessionId} /> : null}
        {tab === "timeline" ? <EventTrailPanel /> : null}
      </div>
    </aside>
  );
}
