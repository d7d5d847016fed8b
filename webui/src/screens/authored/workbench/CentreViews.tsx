// The workbench's centre views besides the code: inbox, the brief, the
// resources and the team.
import { EmptyState, EvidenceTag } from "../../../components/basics";
import { formatHourMinute } from "../../../lib/format";
import { CopyCommand } from "../../eng/ProjectFolderBox";
import type { AuthoredLocalView, AuthoredView } from "../types";
import { OwnEditorButton } from "./CodeView";
import type { WorkbenchCommands } from "./commands";
import { avatarLetter, bySeq, type Collaboration, teammateName } from "./coworkers";

export interface CollabState {
  record: Collaboration | null;
  error: string | null;
  reload: () => void;
}

function Failed({ title, error, retry }: { title: string; error: string; retry: () => void }) {
  return <EmptyState icon="chat" title={title} body={error} action={{ label: "Try again", onClick: retry }} />;
}

export function InboxView({ collab }: { collab: CollabState }) {
  const r = collab.record;
  const events = r ? bySeq(r.messages.filter((m) => m.kind === "scenario_event")) : [];
  return (
    <section className="wb-view" aria-labelledby="wb-inbox-title">
      <h1 id="wb-inbox-title">Inbox</h1>
      <p className="muted">Messages the scenario sends you during the task. Reply to any coworker in the dock on the right.</p>
      {r?.eventDisclosure ? <p className="wb-note">{r.eventDisclosure}</p> : null}
      {!r ? (
        collab.error ? (
          <Failed title="The inbox could not load" error={collab.error} retry={collab.reload} />
        ) : (
          <p className="muted" role="status">Loading messages…</p>
        )
      ) : events.length === 0 ? (
        <EmptyState icon="inbox" title="No scenario messages yet" body="When the scenario sends you something, it appears here and in the coworker dock." />
      ) : (
        <ul className="wb-messages">
          {events.map((m) => (
            <li key={m.id} className="wb-message">
              <p className="row">
                <strong>{teammateName(r, m.teammateId)}</strong>
                <EvidenceTag kind="generated" label="Scenario message" />
                <span className="muted">{formatHourMinute(m.createdAt)}</span>
              </p>
              <p className="wb-body">{m.body}</p>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function List({ title, items }: { title: string; items: string[] }) {
  if (items.length === 0) return null;
  return (
    <>
      <h2>{title}</h2>
      <ul>
        {items.map((t, i) => (
          <li key={i}>{t}</li>
        ))}
      </ul>
    </>
  );
}

export function TasksView({ view }: { view: AuthoredView }) {
  const t = view.task;
  return (
    <section className="wb-view" aria-labelledby="wb-tasks-title">
      <h1 id="wb-tasks-title">Tasks</h1>
      <h2>Context</h2>
      <p className="wb-body">{t.context}</p>
      <h2>Your task</h2>
      <p className="wb-body">{t.task}</p>
      <List title="Required outcomes" items={t.outcomes} />
      {t.acceptanceCriteria.length > 0 ? (
        <>
          <h2>Acceptance criteria</h2>
          <ul>
            {t.acceptanceCriteria.map((c) => (
              <li key={c.id}>
                <code className="mono">{c.id}</code> {c.text}
              </li>
            ))}
          </ul>
        </>
      ) : null}
      <List title="Constraints" items={t.constraints} />
      <List title="Out of scope" items={t.outOfScope} />
    </section>
  );
}

export function ResourcesView({
  view,
  local,
  unavailableTabs,
  commands,
}: {
  view: AuthoredView;
  local: AuthoredLocalView | null;
  unavailableTabs: string[];
  commands: WorkbenchCommands;
}) {
  const t = view.task;
  const env = t.environment;
  const dir = typeof local?.local?.projectDir === "string" && local.folderState !== "not_created" ? (local.local.projectDir as string) : null;
  return (
    <section className="wb-view" aria-labelledby="wb-res-title">
      <h1 id="wb-res-title">Resources</h1>
      <h2>Project folder</h2>
      <p>The folder on this computer is the authoritative copy. The built-in editor and your own editor both edit it.</p>
      {dir ? <CopyCommand label="Project folder path" text={dir} /> : <p className="mono">{local?.plannedProjectDir}</p>}
      <OwnEditorButton attemptId={view.attempt.id} commands={commands} />
      <h2>Environment</h2>
      <dl className="wb-facts">
        <dt>Stack</dt>
        <dd>{env.label}</dd>
        <dt>Public tests</dt>
        <dd className="mono">{env.publicTestCommand || env.testCommand}</dd>
      </dl>
      {t.setupInstructions ? <p className="wb-body">{t.setupInstructions}</p> : null}
      {env.setupCommands.map((c, i) => (
        <CopyCommand key={i} label="Setup command" text={c} />
      ))}
      {t.interface ? (
        <>
          <h2>Interface</h2>
          <pre className="mono wb-pre">{t.interface}</pre>
        </>
      ) : null}
      <h2>AI-tool policy</h2>
      <p className="wb-body">{t.aiPolicy}</p>
      {t.howReviewed.length > 0 ? (
        <>
          <h2>How your work is reviewed</h2>
          <ul>
            {t.howReviewed.map((h, i) => (
              <li key={i}>
                <strong>{h.label}.</strong> {h.explanation}
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {unavailableTabs.includes("preview") ? (
        <>
          <h2>Browser preview</h2>
          <p>This track uses a browser preview, which the desktop app cannot show yet. Run the project in your own browser if you need to see it.</p>
        </>
      ) : null}
    </section>
  );
}

export function TeamView({ collab }: { collab: CollabState }) {
  const r = collab.record;
  return (
    <section className="wb-view" aria-labelledby="wb-team-title">
      <h1 id="wb-team-title">Team</h1>
      <p>
        Every coworker here is an AI coworker: a simulated teammate whose replies are generated from the scenario. Your messages are part of what the hiring
        team reviews.
      </p>
      {!r ? (
        collab.error ? (
          <Failed title="The team could not load" error={collab.error} retry={collab.reload} />
        ) : (
          <p className="muted" role="status">Loading the team…</p>
        )
      ) : r.teammates.length === 0 ? (
        <EmptyState icon="chat" title="No coworkers in this task" body="This scenario has no simulated teammates." />
      ) : (
        <ul className="wb-cards">
          {r.teammates.map((m) => (
            <li key={m.id} className="wb-card">
              <p className="row">
                <span className="wb-avatar" aria-hidden="true">{avatarLetter(m.name)}</span>
                <strong>{m.name}</strong>
                <span className="muted">{m.title}</span>
                <EvidenceTag kind="generated" label="AI coworker" />
              </p>
              {m.responsibilities ? <p>{m.responsibilities}</p> : null}
              {m.topics && m.topics.length > 0 ? <p className="muted">Ask about {m.topics.join(", ")}.</p> : null}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
