// "2. Handoff": the short written answers, kept by the drafts keeper.
import { useEffect, useEffectEvent, useReducer, useRef } from "react";
import { engApi } from "../../api/commands";
import { draftStatusLabel, HandoffDrafts, RESTORE_NOTES, type SaveResult } from "../../lib/handoffDrafts";
import type { EngView } from "./viewTypes";

const AI_FIELD = {
  field: "ai_use",
  label: "AI assistance (optional)",
  help: "If you used an AI assistant, say how. This is recorded as your statement; it is not checked or scored on its own.",
};

export function handoffFields(view: EngView) {
  return [...(view.scenario.handoffPrompts ?? []), AI_FIELD];
}

/** The drafts keeper of the tab, from the drafts as they were when it opened. */
export function useHandoffDrafts(view: EngView): HandoffDrafts | null {
  const prompts = handoffFields(view);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const keeper = useRef<HandoffDrafts | null>(null);
  const id = view.attempt.id;

  // The keeper starts from the drafts as they were when the tab opened.
  const keeperOf = useEffectEvent(() =>
    new HandoffDrafts(
      {
        readLocal: () => engApi.localDrafts(id) as Promise<{ fields?: Record<string, never> }>,
        store: (field, body, rev, accepted) => engApi.storeDraft(id, field, body, rev, accepted),
        save: (field, body, rev) => engApi.saveDraft(id, field, body, rev) as Promise<SaveResult>,
        setTimeout: (fn, ms) => window.setTimeout(fn, ms),
        clearTimeout: (t) => window.clearTimeout(t as number),
        setInterval: (fn, ms) => window.setInterval(fn, ms),
        clearInterval: (t) => window.clearInterval(t as number),
        onOnline: (fn) => {
          window.addEventListener("online", fn);
          return () => window.removeEventListener("online", fn);
        },
      },
      view.drafts ?? {},
      prompts.map((p) => p.field),
      redraw,
    ),
  );
  useEffect(() => {
    const drafts = keeperOf();
    keeper.current = drafts;
    redraw();
    void drafts.start();
    return () => drafts.dispose();
  }, [id]);
  return keeper.current;
}

export function HandoffSection({ view, keeper: k }: { view: EngView; keeper: HandoffDrafts }) {
  const prompts = handoffFields(view);
  return (
    <section className="eng-section" aria-labelledby="eng-handoff-title">
      <h2 className="section-label" id="eng-handoff-title">
        2. Handoff
      </h2>
      <p className="muted">{k.restore === "loading" ? "Loading what this computer saved…" : RESTORE_NOTES[k.restore]}</p>
      {prompts.map((p) => {
        const f = k.fields[p.field]!;
        return (
          <div className="field eng-answer" key={p.field}>
            <div className="row">
              <label htmlFor={`eng-answer-${p.field}`} className="strong">
                {p.label}
              </label>
              <span className="spacer" />
              {f.status === "error" ? (
                <button type="button" className="btn link" onClick={() => k.retry(p.field)}>
                  {draftStatusLabel("error")}. Send again
                </button>
              ) : (
                <span className="muted" role="status">
                  {draftStatusLabel(f.status)}
                </span>
              )}
            </div>
            {p.help ? <p className="muted">{p.help}</p> : null}
            <textarea
              id={`eng-answer-${p.field}`}
              className="textarea"
              rows={4}
              maxLength={8000}
              disabled={k.restore === "loading"}
              value={f.body}
              onChange={(e) => k.change(p.field, e.target.value)}
            />
            {f.conflict ? (
              <div className="notice mt-2" role="alert">
                <p className="strong">This answer was changed in another window</p>
                <p className="eng-pre">{f.conflict.body || "(empty)"}</p>
                <div className="row">
                  <button type="button" className="btn sm" onClick={() => k.useTheirs(p.field)}>
                    Use that version
                  </button>
                  <button type="button" className="btn sm ghost" onClick={() => k.keepMine(p.field)}>
                    Keep mine
                  </button>
                </div>
              </div>
            ) : null}
          </div>
        );
      })}
    </section>
  );
}
