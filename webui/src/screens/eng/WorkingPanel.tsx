// The working stage of a standard task: the requirement update and the tabs
// for the brief, the team thread and the package.
import { useEffect, useState, type ReactNode } from "react";
import { engApi } from "../../api/commands";
import { formatError } from "../../api/errors";
import { PackageTab } from "./PackageTab";
import { panelId, TabList, tabId } from "../../components/TabList";
import { CopyCommand } from "./ProjectFolderBox";
import { List } from "../task/panelParts";
import { TeamThread } from "./TeamThread";
import type { AttemptView, EngMessage } from "./viewTypes";

type WorkTab = "brief" | "team" | "package";

export function WorkingPanel({
  data,
  os,
  folder,
  onReload,
  onSignInExpired,
}: {
  data: AttemptView;
  os: "windows" | "unix";
  folder: ReactNode;
  onReload: () => Promise<void>;
  onSignInExpired: () => void;
}) {
  const v = data.view;
  const s = v.scenario;
  const [tab, setTab] = useState<WorkTab>("brief");
  const [messages, setMessages] = useState<EngMessage[]>(v.messages ?? []);
  // What is typed to the team stays while another tab is shown.
  const [teamDraft, setTeamDraft] = useState("");
  const [ackBusy, setAckBusy] = useState(false);
  const [ackError, setAckError] = useState<string | null>(null);

  // A reload that started before a send may bring fewer messages: keep the longer list.
  useEffect(() => {
    setMessages((cur) => ((v.messages ?? []).length >= cur.length ? (v.messages ?? []) : cur));
  }, [v.messages]);

  const acknowledge = async () => {
    setAckBusy(true);
    setAckError(null);
    try {
      await engApi.acknowledgeUpdate(v.attempt.id);
      await onReload();
    } catch (e) {
      setAckError(formatError(e));
    } finally {
      setAckBusy(false);
    }
  };

  const tabs: Array<[WorkTab, string]> = [
    ["brief", "Brief"],
    ["team", `Team (${messages.length})`],
    ["package", "Package & submit"],
  ];
  const read = !!v.attempt.updateAcknowledgedAt;

  return (
    <>
      {v.update ? (
        <div className={read ? "eng-update eng-update-read" : "eng-update"} role="region" aria-label="Requirement update">
          <p className="strong">
            Requirement update from {v.update.from}: {v.update.title}
          </p>
          <p className="eng-pre">{v.update.body}</p>
          {read ? (
            <span className="muted">Read</span>
          ) : (
            <button type="button" className="btn sm" disabled={ackBusy} onClick={() => void acknowledge()}>
              {ackBusy ? "Saving…" : "Mark as read"}
            </button>
          )}
          {ackError ? (
            <p className="error" role="alert">
              {ackError}
            </p>
          ) : null}
        </div>
      ) : null}
      <TabList
        label="Task"
        idPrefix="eng"
        rowClass="eng-tabs"
        tabClass="eng-tab"
        selected={tab}
        onSelect={setTab}
        tabs={tabs.map(([id, label]) => ({ id, label }))}
      />
      <div role="tabpanel" id={panelId("eng", tab)} aria-labelledby={tabId("eng", tab)} className="eng-tabpanel">
        {tab === "brief" ? (
          <div className="eng-brief">
            {folder}
            <List title="The task" items={s.candidateBrief ?? []} />
            <List
              title="Requirements"
              items={[...(s.initialRequirements ?? []), ...(v.update ? ["The requirement update above also applies."] : [])]}
            />
            {s.resources?.length ? (
              <section className="eng-list">
                <h3 className="section-label">In the project</h3>
                <ul>
                  {s.resources.map((r) => (
                    <li key={r.path}>
                      <span className="mono">{r.path}</span> {r.description}
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}
            <section className="eng-list">
              <h3 className="section-label">Run the public tests</h3>
              <CopyCommand label="Test command" text={s.testCommands?.[os] ?? ""} />
            </section>
            {s.knownIssues?.length ? (
              <details className="eng-details">
                <summary>Known issues</summary>
                <ul>
                  {s.knownIssues.map((t, i) => (
                    <li key={i}>{t}</li>
                  ))}
                </ul>
              </details>
            ) : null}
            <details className="eng-details">
              <summary>Allowed tools and AI use</summary>
              <ul>
                {(s.aiPolicy ?? []).map((t, i) => (
                  <li key={i}>{t}</li>
                ))}
              </ul>
            </details>
          </div>
        ) : null}
        {tab === "team" ? <TeamThread view={v} messages={messages} onMessages={setMessages} text={teamDraft} onText={setTeamDraft} /> : null}
        {tab === "package" ? <PackageTab data={data} folder={folder} onReload={onReload} onSignInExpired={onSignInExpired} /> : null}
      </div>
    </>
  );
}
