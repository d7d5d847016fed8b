// The Simulations screen: engineering tasks with their invitations, and the
// invitations to timed simulations with the assignment code box.
import { useState } from "react";
import { CodeBox } from "./CodeBox";
import { InvitationsPanel } from "./InvitationsPanel";
import { panelId, TabList, tabId } from "../../components/TabList";
import { TaskListPanel } from "./TaskListPanel";
import type { SimTab, SimulationsProps } from "./simulationsProps";
import "./eng.css";

const TABS: Array<{ id: SimTab; label: string }> = [
  { id: "tasks", label: "Engineering tasks" },
  { id: "invitations", label: "Simulation invitations" },
];

export function SimulationsScreen(props: SimulationsProps) {
  const [tab, setTab] = useState<SimTab>(props.initialTab ?? "tasks");

  return (
    <div className="page eng-sims">
      <div className="page-head">
        <h1 className="page-title">Simulations</h1>
        <p className="page-sub">
          Engineering tasks in your own editor and hiring invitations for timed simulations. Setup is never counted — the
          clock starts only when you press Start.
        </p>
      </div>
      <TabList
        label="Simulations"
        idPrefix="sim"
        rowClass="eng-tabs"
        tabClass="eng-tab"
        selected={tab}
        onSelect={setTab}
        tabs={TABS.map((t) => ({
          id: t.id,
          label: (
            <>
              {t.label}
              {t.id === "invitations" && props.invitationCount && props.invitationCount > 0 ? (
                <span className="nav-badge" aria-label={`${props.invitationCount} invitations`}>
                  {props.invitationCount}
                </span>
              ) : null}
            </>
          ),
        }))}
      />
      <div role="tabpanel" id={panelId("sim", tab)} aria-labelledby={tabId("sim", tab)} className="eng-tabpanel">
        {tab === "tasks" ? (
          <TaskListPanel onOpenTask={props.onOpenTask} />
        ) : (
          <>
            <InvitationsPanel onAccept={props.onAcceptSimInvitation} />
            <CodeBox onOpenTask={props.onOpenTask} />
          </>
        )}
      </div>
    </div>
  );
}
