// The AI coworkers' dock: roster, thread and composer.
import { useEffect, useRef, useState } from "react";
import { EvidenceTag, Skeleton } from "../../../components/basics";
import { Icon } from "../../../components/Icon";
import { formatError } from "../../../api/errors";
import { formatHourMinute } from "../../../lib/format";
import type { CollabState } from "./CentreViews";
import type { WorkbenchCommands } from "./commands";
import { asCollaboration, avatarLetter, bySeq, type Collaboration, coworkerThreadState, newClientMsgId, teammateName } from "./coworkers";

const MAX_MESSAGE = 4000;

export function CoworkerDock({
  attemptId,
  collab,
  onReplace,
  onCollapse,
  sendTeam,
}: {
  attemptId: string;
  collab: CollabState;
  onReplace: (record: Collaboration) => void;
  onCollapse: () => void;
  sendTeam: WorkbenchCommands["sendTeam"];
}) {
  const r = collab.record;
  const state = coworkerThreadState(r, collab.error);
  const [to, setTo] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const end = useRef<HTMLDivElement>(null);
  const count = r?.messages.length ?? 0;
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [count]);

  const recipient = r && (r.teammates.find((t) => t.id === to) ?? r.teammates[0]);
  const send = async () => {
    if (!recipient || text.trim() === "" || sending) return;
    setSending(true);
    setSendError(null);
    try {
      const answer = asCollaboration(await sendTeam(attemptId, recipient.id, text, newClientMsgId()));
      if (answer) onReplace(answer);
      setText("");
    } catch (e) {
      setSendError(formatError(e));
    } finally {
      setSending(false);
    }
  };

  const body = () => {
    if (state === "loading")
      return (
        <div role="status" aria-label="Loading coworkers" className="wb-skeleton">
          <Skeleton /> <Skeleton width="60%" />
        </div>
      );
    if (state === "unreachable" || !r)
      return (
        <div className="wb-dock-empty">
          <p className="wb-callout-title">AI coworkers are unavailable</p>
          <p>Varnex could not load the team thread, so nothing can be sent or received right now. No reply is shown until Varnex answers.</p>
          {collab.error ? <p className="mono wb-error">{collab.error}</p> : null}
          <button type="button" className="btn ghost sm" onClick={collab.reload}>Try again</button>
        </div>
      );
    if (state === "none")
      return (
        <div className="wb-dock-empty">
          <p className="wb-callout-title">No coworkers in this task</p>
          <p>This scenario has no simulated teammates. Everything you need is in the brief.</p>
        </div>
      );
    const messages = bySeq(r.messages);
    return (
      <>
        <ul className="wb-roster">
          {r.teammates.map((t) => (
            <li key={t.id} className="row">
              <span className="wb-avatar" aria-hidden="true">{avatarLetter(t.name)}</span>
              <span>
                <strong>{t.name}</strong> <span className="muted">{t.title}</span>
              </span>
              <EvidenceTag kind="generated" label="AI coworker" />
            </li>
          ))}
        </ul>
        {state === "notes_only" ? (
          <p className="wb-note">The AI model behind the coworkers is not available. Replies now come from the scenario's written notes and are labelled “From scenario notes”.</p>
        ) : null}
        {state === "closed" ? <p className="wb-note">The thread is closed. It stays readable.</p> : null}
        <div className="wb-thread" role="log" aria-label="Coworker thread">
          {messages.length === 0 ? (
            <div className="wb-dock-empty">
              <p className="wb-callout-title">No messages yet</p>
              <p>Ask a coworker when something in the brief is unclear. Your messages are part of what the hiring team reviews.</p>
            </div>
          ) : (
            messages.map((m) => (
              <div key={m.id} className={m.sender === "candidate" ? "wb-message mine" : "wb-message"}>
                <p className="row">
                  <strong>{m.sender === "candidate" ? `You to ${teammateName(r, m.toTeammateId)}` : teammateName(r, m.teammateId)}</strong>
                  {m.sender !== "candidate" ? (
                    <EvidenceTag
                      kind="generated"
                      label={m.kind === "scenario_event" ? "Scenario message" : m.answeredFrom === "scenario_notes" ? "From scenario notes" : "AI coworker"}
                    />
                  ) : null}
                  <span className="muted">{formatHourMinute(m.createdAt)}</span>
                </p>
                <p className="wb-body">{m.body}</p>
              </div>
            ))
          )}
          <div ref={end} />
        </div>
        {r.open && recipient ? (
          <form
            className="wb-composer"
            onSubmit={(e) => {
              e.preventDefault();
              void send();
            }}
          >
            {r.teammates.length > 1 ? (
              <label className="wb-field">
                <span>Send to</span>
                <select value={recipient.id} onChange={(e) => setTo(e.target.value)}>
                  {r.teammates.map((t) => (
                    <option key={t.id} value={t.id}>
                      To {t.name}
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
            <textarea
              rows={3}
              maxLength={MAX_MESSAGE}
              value={text}
              aria-label="Message to a coworker"
              placeholder={`Message ${recipient.name}, an AI coworker`}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
                  e.preventDefault();
                  void send();
                }
              }}
            />
            <div className="row">
              <span className="muted">Ctrl + Enter to send</span>
              <button type="submit" className="btn sm" disabled={sending || text.trim() === ""}>
                {sending ? "Sending…" : "Send"}
              </button>
            </div>
            {sendError ? <p className="wb-error" role="alert">Not sent: {sendError}</p> : null}
          </form>
        ) : null}
      </>
    );
  };

  return (
    <aside className="wb-dock" aria-label="AI coworkers">
      <div className="row wb-pane-head">
        <h2>Coworkers</h2>
        <button type="button" className="btn quiet sm" aria-label="Collapse the coworker dock" title="Collapse" onClick={onCollapse}>
          <Icon name="x" />
        </button>
      </div>
      {body()}
    </aside>
  );
}
