// Questions about the open report; answers cite findings or file ranges.
import { useEffect, useRef, useState } from "react";
import { reportsApi } from "../../api/commands";
import { Icon } from "../../components/Icon";
import { Spinner } from "../../components/basics";
import { formatError } from "../../api/errors";
import { askHistory, citationLabel, splitCitations, type AskExchange, type Citation } from "../../lib/evidence/questions";
import type { ReportFinding } from "../../lib/evidence/report";

interface AskAnswer {
  answer?: string;
  citations?: Citation[];
  insufficientEvidence?: boolean;
  refused?: boolean;
  droppedCitations?: number;
  action?: { kind?: string; label?: string } | null;
}

export function AskAnswerView({
  answer,
  findings,
  onOpenCitation,
}: {
  answer: AskAnswer;
  findings: ReportFinding[];
  onOpenCitation: (c: Citation) => void;
}) {
  const cites = answer.citations ?? [];
  const dropped = answer.droppedCitations ?? 0;
  return (
    <div className="ev-answer">
      <p>
        {splitCitations(answer.answer ?? "", cites.length).map((p, i) =>
          "text" in p ? (
            <span key={i}>{p.text}</span>
          ) : (
            <button
              key={i}
              type="button"
              className="btn link ev-cite"
              title={`Open ${citationLabel(cites[p.citation - 1]!, findings)}`}
              onClick={() => onOpenCitation(cites[p.citation - 1]!)}
            >
              {p.citation}
            </button>
          ),
        )}
      </p>
      {answer.insufficientEvidence && !answer.refused ? (
        <p className="muted">
          This report does not contain enough evidence to answer fully. Missing evidence here is not evidence of missing ability.
        </p>
      ) : null}
      {cites.length ? (
        <ul className="ev-sublist">
          {cites.map((c, i) => (
            <li key={i}>
              <button type="button" className="btn link" onClick={() => onOpenCitation(c)}>
                {citationLabel(c, findings)}
              </button>
              {c.kind === "finding" ? " · finding" : " · file range"}
            </li>
          ))}
        </ul>
      ) : null}
      {dropped === 1 ? <p className="muted">One citation was removed because it did not match this report.</p> : null}
      {dropped > 1 ? <p className="muted">{dropped} citations were removed because they did not match this report.</p> : null}
      {answer.action?.kind === "preview_profile" ? (
        <button type="button" className="btn sm ghost" onClick={() => void reportsApi.openWeb("profile_preview").catch(() => {})}>
          {answer.action.label}
        </button>
      ) : null}
    </div>
  );
}

export function AskPanel({
  projectId,
  findings,
  starters,
  exchanges,
  setExchanges,
  online,
  onOpenCitation,
  onClose,
}: {
  projectId: string;
  findings: ReportFinding[];
  starters: string[];
  exchanges: AskExchange[];
  setExchanges: (f: (prev: AskExchange[]) => AskExchange[]) => void;
  online: boolean;
  onOpenCitation: (c: Citation) => void;
  onClose: () => void;
}) {
  const [input, setInput] = useState("");
  const end = useRef<HTMLDivElement>(null);
  const pending = exchanges.some((e) => e.state === "pending");
  const settled = exchanges.map((e) => e.state).join(",");
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [settled]);

  const send = async (question: string, id: number) => {
    const history = askHistory(exchanges, id);
    try {
      const response = (await reportsApi.ask(projectId, question, history)) as AskAnswer;
      setExchanges((prev) => prev.map((e) => (e.id === id ? { ...e, state: "answered", response: response as never } : e)));
    } catch (err) {
      setExchanges((prev) => prev.map((e) => (e.id === id ? { ...e, state: "failed", error: formatError(err) } : e)));
    }
  };

  const ask = (text: string) => {
    const q = text.trim();
    if (q.length < 3 || pending) return;
    const id = Math.max(0, ...exchanges.map((e) => e.id)) + 1;
    setExchanges((prev) => [...prev, { id, question: q, state: "pending" }]);
    setInput("");
    void send(q, id);
  };

  const again = (e: AskExchange) => {
    if (pending) return;
    setExchanges((prev) => prev.map((x) => (x.id === e.id ? { ...x, state: "pending", error: undefined } : x)));
    void send(e.question, e.id);
  };

  const over = input.length > 600;
  return (
    <div className="ev-panel">
      <div className="row ev-panel-head">
        <span className="eyebrow">Ask about this report</span>
        <span className="spacer" />
        <button type="button" className="btn quiet sm" aria-label="Close questions" onClick={onClose}>
          <Icon name="x" />
        </button>
      </div>
      <p className="muted">
        Answers use only this report: its findings, limits and your own statement. Each claim cites a finding or a file range
        you can open. Questions are not saved after you close this report.
      </p>
      {exchanges.length === 0 ? (
        <div className="ev-starters">
          {starters.map((s) => (
            <button key={s} type="button" className="btn sm ghost" disabled={!online || pending} onClick={() => ask(s)}>
              {s}
            </button>
          ))}
        </div>
      ) : null}
      {exchanges.map((e) => (
        <div key={e.id} className="ev-exchange">
          <p className="strong">{e.question}</p>
          {e.state === "pending" ? (
            <p className="row muted" role="status">
              <Spinner /> Reading the report…
            </p>
          ) : e.state === "failed" ? (
            <div className="error" role="alert">
              <p className="strong">No answer</p>
              <p>{e.error}</p>
              <button type="button" className="btn sm ghost" disabled={pending || !online} onClick={() => again(e)}>
                Ask again
              </button>
            </div>
          ) : (
            <AskAnswerView answer={(e.response ?? {}) as AskAnswer} findings={findings} onOpenCitation={onOpenCitation} />
          )}
        </div>
      ))}
      <div ref={end} />
      <label className="field">
        <span>Your question</span>
        <textarea
          className="textarea"
          rows={2}
          value={input}
          disabled={!online}
          aria-invalid={over || undefined}
          placeholder={online ? "Ask about this report's evidence" : "Reconnect to ask a question"}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              if (!over) ask(input);
            }
          }}
        />
      </label>
      <div className="row">
        <span className={over ? "ev-invalid" : "muted"}>
          {input.length}/600
        </span>
        <span className="spacer" />
        <button
          type="button"
          className="btn sm"
          disabled={!online || pending || input.trim().length < 3 || over}
          onClick={() => ask(input)}
        >
          Ask
        </button>
      </div>
    </div>
  );
}
