// Agent sessions: what the companion CLI recorded on this computer, and the
// platform's session cards for the sessions it knows.
import { useCallback, useEffect, useRef, useState } from "react";
import { captureApi } from "../../api/commands";
import type { CaptureSessionSummary } from "../../api/types";
import { EmptyState, Skeleton, StatusPill } from "../../components/basics";
import { formatError } from "../../api/errors";
import {
  adaptersText,
  claimParts,
  countsText,
  coverageText,
  parseSessionCards,
  sessionPill,
  snapshotLine,
  type SessionCards,
} from "../../lib/evidence/sessions";
import { relativeTime } from "../../lib/evidence/time";
import { Callout, PageHead, RefreshButton } from "./parts";
import { useLatestLoad } from "../../components/useLatestLoad";

export function CommandBox({ command, label }: { command: string; label: string }) {
  const [copied, setCopied] = useState<"" | "Copied" | "Select and copy">("");
  return (
    <div className="ev-command" role="group" aria-label={label}>
      <code>{command}</code>
      <button
        type="button"
        className="btn sm ghost"
        onClick={() =>
          navigator.clipboard.writeText(command).then(
            () => setCopied("Copied"),
            () => setCopied("Select and copy"),
          )
        }
      >
        {copied || "Copy"}
      </button>
    </div>
  );
}

export function SessionCardsView({ serverSessionId }: { serverSessionId: string }) {
  const [state, setState] = useState<{ kind: "loading" } | { kind: "error"; message: string } | { kind: "ready"; cards: SessionCards }>({
    kind: "loading",
  });
  const token = useRef(0);
  const load = useCallback(async () => {
    const mine = ++token.current;
    setState({ kind: "loading" });
    try {
      const cards = parseSessionCards(await captureApi.sessionCards(serverSessionId));
      if (token.current !== mine) return;
      setState(cards ? { kind: "ready", cards } : { kind: "error", message: "Varnex's answer had no session cards." });
    } catch (e) {
      if (token.current === mine) setState({ kind: "error", message: formatError(e) });
    }
  }, [serverSessionId]);
  useEffect(() => {
    void load();
    const reads = token;
    return () => {
      reads.current++;
    };
  }, [load]);

  if (state.kind === "loading") return <Skeleton height={60} />;
  if (state.kind === "error") {
    return (
      <Callout action={{ label: "Try again", onClick: () => void load() }}>
        <p>{state.message}</p>
      </Callout>
    );
  }
  const c = state.cards;
  const line = snapshotLine(c);
  return (
    <div className="ev-cards-view">
      {line ? <p className="muted">{line}</p> : null}
      {c.cards.map((card) => (
        <div key={card.key} className="ev-card">
          <p className="row">
            <span className="strong">{card.title}</span>
            {card.status === "observed" ? (
              <StatusPill>From recorded events</StatusPill>
            ) : (
              <StatusPill tone="muted">Not enough evidence</StatusPill>
            )}
          </p>
          {card.status === "abstained" ? (
            <p>{[c.abstainLead, card.abstention].filter(Boolean).join(" ")}</p>
          ) : (
            <ul className="ev-sublist">
              {card.claims.map((cl, i) => (
                <li key={i}>
                  {claimParts(cl.text).map((p, j) => (p.code ? <code key={j}>{p.text}</code> : <span key={j}>{p.text}</span>))}{" "}
                  <span className="muted">
                    ({cl.citations.length} cited {cl.citations.length === 1 ? "event" : "events"})
                  </span>
                </li>
              ))}
            </ul>
          )}
          {card.note ? <p className="muted">{card.note}</p> : null}
        </div>
      ))}
      {c.doesNotEstablish.length ? (
        <details>
          <summary>What these cards do not establish</summary>
          <ul>
            {c.doesNotEstablish.map((t) => (
              <li key={t}>{t}</li>
            ))}
          </ul>
        </details>
      ) : null}
      {c.note ? <p className="muted">{c.note}</p> : null}
    </div>
  );
}

export function SessionRow({ session }: { session: CaptureSessionSummary }) {
  const [open, setOpen] = useState(false);
  const pill = sessionPill(session);
  const when = session.stoppedAt ? ` stopped ${relativeTime(session.stoppedAt)}` : ` started ${relativeTime(session.startedAt)}`;
  return (
    <li className="ev-item ev-session">
      <div className="ev-item-text">
        <span className="strong">{session.label || session.rootDisplay}</span>
        <span className="muted">{[adaptersText(session), session.rootDisplay, when.trim(), countsText(session)].join(" · ")}</span>
        <span className="muted">{coverageText(session)}</span>
        {open && session.serverSessionId ? <SessionCardsView serverSessionId={session.serverSessionId} /> : null}
      </div>
      {session.serverSessionId ? (
        <button type="button" className="btn sm ghost" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {open ? "Hide cards" : "Session cards"}
        </button>
      ) : (
        <span className="muted">Not on Varnex yet</span>
      )}
      <StatusPill tone={pill.tone}>{pill.label}</StatusPill>
    </li>
  );
}

export function AgentSessionsScreen() {
  const { value: list, error, loading, load } = useLatestLoad(captureApi.listSessions);

  const sessions = list?.sessions ?? [];
  return (
    <div className="page ev-sessions">
      <PageHead
        title="Agent sessions"
        sub="Local capture sessions started with the Varnex CLI. Only activity inside those sessions and installed hooks is recorded."
      >
        <RefreshButton busy={loading} onClick={() => void load()} />
      </PageHead>
      {error ? (
        <Callout action={{ label: "Try again", onClick: () => void load() }}>
          <p>{error}</p>
        </Callout>
      ) : list?.cliStateRoot ? (
        <p className="muted">
          CLI state on this computer: <span className="mono">{list.cliStateRoot}</span>
        </p>
      ) : null}
      {!list && loading ? (
        <Skeleton height={60} />
      ) : !list ? null : sessions.length === 0 ? (
        <>
          <EmptyState
            icon="chat"
            title="No capture sessions yet"
            body="Sessions appear here only after you start a capture session in a connected project with hooks installed."
          />
          <CommandBox command="varnex session start" label="Start a capture session" />
        </>
      ) : (
        <ul className="ev-list">
          {sessions.map((s) => (
            <SessionRow key={s.clientSessionId} session={s} />
          ))}
        </ul>
      )}
    </div>
  );
}
