// The workspace's right side panel: the simulated team, the analysis, the
// submission and the event trail. Team and submission stay mounted while
// hidden, so what is typed in them survives a change of tab.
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
}: {
  shown: boolean;
  tab: PanelTab;
  onTab: (tab: PanelTab) => void;
  sessionId: string;
  flush: () => Promise<void>;
  onSubmitted: (receipt: Receipt) => void;
}) {
  return (
    <aside className="sidepanel sim-side" aria-label="Side panel" hidden={!shown}>
      <div className="sim-tabs" role="tablist">
        {PANEL_TABS.map((t) => (
          <button key={t.id} type="button" role="tab" aria-selected={tab === t.id} className={tab === t.id ? "panel-tab active" : "panel-tab"} onClick={() => onTab(t.id)}>
            {t.label}
          </button>
        ))}
      </div>
      <div className="sim-side-body">
        <div hidden={tab !== "team"}>
          <TeamChatPanel />
        </div>
        <div hidden={tab !== "submit"}>
          <SubmitPanel sessionId={sessionId} flush={flush} onSubmitted={onSubmitted} />
        </div>
        {tab === "analysis" ? <AnalysisPanel sessionId={sessionId} /> : null}
        {tab === "timeline" ? <EventTrailPanel /> : null}
      </div>
    </aside>
  );
}
