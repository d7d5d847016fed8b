// The simulated team's thread: loads with the workspace, refreshes quietly
// and keeps the candidate's draft through every failure.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../api/commands";
import { EmptyState, EvidenceTag } from "../../components/basics";
import { TabList } from "../../components/TabList";
import { formatError } from "../../api/errors";
import { formatClock } from "../../lib/format";
import { mergeMessages, messageSender, type ChatMessage, type Stakeholder } from "../../lib/messages";

export const CHAT_RELOAD_MS = 15000;
export const TEAM_UNAVAILABLE = "Team unavailable. Your draft is kept here. Reconnect and retry.";

interface Message extends ChatMessage {
  body?: string;
  thread?: string;
}

export function TeamChatPanel() {
  const [stakeholders, setStakeholders] = useState<Stakeholder[]>([]);
  const [messages, setMessages] = useState<Message[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [reachable, setReachable] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const [sending, setSending] = useState(false);
  const latest = useRef(new Map<string, number>());
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const feed = useRef<HTMLDivElement>(null);
  const scrolled = useRef(false);

  const load = useCallback(async (loud: boolean) => {
    try {
      const [people, list] = await Promise.all([api.listStakeholders(), api.listMessages()]);
      const team = (people ?? []) as Stakeholder[];
      setStakeholders(team);
      setMessages((m) => {
        const merged = mergeMessages(m, (list ?? []) as Message[]);
        for (const s of team) {
          const times = merged.filter((x) => x.sender !== "candidate" && x.stakeholderId === s.id).map((x) => Date.parse(x.createdAt));
          const ok = times.filter(Number.isFinite);
          if (ok.length > 0) latest.current.set(s.id, Math.max(...ok));
        }
        return merged;
      });
      setSelected((cur) => cur ?? team[0]?.id ?? null);
      setReachable(true);
      if (loud) setError(null);
    } catch (e) {
      setReachable(false);
      if (loud) setError(formatError(e));
    } finally {
      setLoaded(true);
    }
  }, []);

  useEffect(() => {
    void load(true);
    const id = window.setInterval(() => void load(false), CHAT_RELOAD_MS);
    return () => window.clearInterval(id);
  }, [load]);

  useEffect(() => {
    if (!scrolled.current && messages.length > 0 && feed.current) {
      scrolled.current = true;
      feed.current.scrollTop = feed.current.scrollHeight;
    }
  }, [messages]);

  const recipient = stakeholders.find((s) => s.id === selected) ?? null;

  const send = async () => {
    const text = draft.trim();
    if (text === "" || sending || !recipient) return;
    if (!reachable) {
      setError(TEAM_UNAVAILABLE);
      return;
    }
    setSending(true);
    setError(null);
    const last = latest.current.get(recipient.id);
    const latency = last === undefined ? null : Math.max(0, Date.now() - last);
    const sentDraft = draft;
    try {
      const list = (await api.sendMessage(recipient.id, text)) as Message[];
      setMessages((m) => mergeMessages(m, list ?? []));
      await api.appendEvent("message_sent", { chars: text.length, stakeholder_id: recipient.id, reply_latency_ms: latency }).catch(() => {});
      if (draftRef.current === sentDraft) setDraft("");
    } catch (e) {
      setError(formatError(e));
    } finally {
      setSending(false);
    }
  };

  return (
    <section className="sim-panel sim-chat" aria-label="Team chat">
      <h2 className="sim-panel-title">
        Teammates <EvidenceTag kind="generated" />
      </h2>
      <p className="muted">
        Everyone here except you is <strong>simulated</strong> — scripted by the scenario, not a real coworker. Your own messages are observed
        evidence.
      </p>
      {loaded && !reachable ? (
        <div className="notice sim-offline" role="status">
          <span className="tag tag-attention">Offline</span>
          <span>Cannot reach the platform. Your draft stays here until you reconnect and send it.</span>
          <button type="button" className="btn sm ghost" onClick={() => void load(true)}>
            Retry
          </button>
        </div>
      ) : null}
      {/* Shown also while offline: a send refused then must say why. */}
      {loaded && error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      {loaded && stakeholders.length > 0 ? (
        <TabList
          label="Recipient"
          rowClass="sim-people"
          tabClass="panel-tab"
          selected={selected}
          onSelect={setSelected}
          tabs={stakeholders.map((s) => ({ id: s.id, label: s.name, title: s.role ?? undefined }))}
        />
      ) : null}
      {loaded && stakeholders.length === 0 && messages.length === 0 ? (
        <EmptyState
          icon="chat"
          title="No team thread"
          body="The scenario team thread could not load. Your work is unaffected — try loading it again."
          action={{ label: "Retry", onClick: () => void load(true) }}
        />
      ) : (
        <div className="sim-feed" ref={feed}>
          {messages.map((m) => {
            const who = messageSender(m, stakeholders);
            const mate = m.sender !== "candidate";
            return (
              <article key={m.id} className={mate ? "sim-msg mate" : "sim-msg own"}>
                <header className="sim-msg-head">
                  <span className="strong">{who.name}</span>
                  {who.role ? <span className="muted"> · {who.role}</span> : null}
                  {mate ? <span className="tag tag-generated">Teammate</span> : null}
                  <span className="muted sim-msg-time">{formatClock(m.createdAt)}</span>
                </header>
                <p className="sim-msg-body">{m.body}</p>
              </article>
            );
          })}
        </div>
      )}
      <form
        className="sim-composer"
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <input
          className="input"
          aria-label="Message the simulated team"
          placeholder={recipient ? `Message ${recipient.name}…` : "Ask the team…"}
          value={draft}
          disabled={!recipient || sending}
          onChange={(e) => setDraft(e.target.value)}
        />
        <button type="submit" className="btn sm" disabled={draft.trim() === "" || !recipient || sending}>
          {sending ? "Sending…" : "Send"}
        </button>
      </form>
    </section>
  );
}
