// The team thread of a working task: the roster, the messages in order and
// the composer.
import { useEffect, useRef, useState } from "react";
import { engApi } from "../../api/commands";
import { EvidenceTag } from "../../components/basics";
import { formatError } from "../../api/errors";
import { formatHourMinute } from "../../lib/format";
import type { EngMessage, EngView } from "./viewTypes";

export function TeamThread({
  view,
  messages,
  onMessages,
  text,
  onText,
}: {
  view: EngView;
  messages: EngMessage[];
  onMessages: (m: EngMessage[]) => void;
  /** The composer's text, kept by the working panel so that it outlasts a change of tab. */
  text: string;
  onText: (text: string) => void;
}) {
  const setText = onText;
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const team = view.scenario.teammates ?? [];
  const sorted = [...messages].sort((a, b) => a.seq - b.seq);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: "end" });
  }, [messages.length]);

  const send = async () => {
    const body = text.trim();
    if (body === "" || busy) return;
    setBusy(true);
    setError(null);
    try {
      const list = (await engApi.sendMessage(view.attempt.id, body)) as EngMessage[];
      onMessages(Array.isArray(list) ? list : messages);
      setText("");
    } catch (e) {
      setError(formatError(e));
    } finally {
      setBusy(false);
    }
  };

  const who = (m: EngMessage) => {
    if (m.sender === "candidate") return "You";
    const mate = team.find((t) => t.id === m.teammate_id);
    return mate ? `${mate.name} · ${mate.title}` : "Team";
  };

  return (
    <div className="eng-team">
      <p className="muted">
        The team is simulated. Replies are written by the Varnex server from the task’s scenario, and your messages are
        part of what the hiring team reviews.
      </p>
      {team.length ? (
        <ul className="eng-roster">
          {team.map((t) => (
            <li key={t.id}>
              <span className="strong">{t.name}</span> · {t.title}
              {t.askAbout ? <span className="muted"> Ask about: {t.askAbout}</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
      <div className="eng-thread">
        {sorted.length === 0 ? (
          <div className="empty-state" role="status">
            <p className="empty-title">No messages yet</p>
            <p className="empty-body">Your lead's kickoff appears here when the task starts.</p>
          </div>
        ) : (
          sorted.map((m) => (
            <div key={m.id} className={m.sender === "candidate" ? "eng-msg eng-msg-mine" : "eng-msg"}>
              <div className="row">
                <span className="strong">{who(m)}</span>
                {m.sender !== "candidate" ? <EvidenceTag kind="generated" label="Teammate" /> : null}
                <span className="muted">{formatHourMinute(m.created_at)}</span>
              </div>
              <p className="eng-pre">{m.body}</p>
            </div>
          ))
        )}
        <div ref={endRef} />
      </div>
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="eng-composer">
        <textarea
          className="textarea"
          rows={3}
          maxLength={4000}
          placeholder="Message the team (Ctrl+Enter to send)"
          aria-label="Message to the team"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              void send();
            }
          }}
        />
        <button type="button" className="btn" disabled={busy} onClick={() => void send()}>
          {busy ? "Sending…" : "Send"}
        </button>
      </div>
    </div>
  );
}
