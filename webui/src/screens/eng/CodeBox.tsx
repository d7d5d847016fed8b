// The assignment code box: a code from an employer's email opens its task.
import { useState } from "react";
import { engApi } from "../../api/commands";
import { FilteredInput } from "../../components/FilteredInput";
import { useRevealOn } from "../../components/reveal";
import { useLatestCall } from "../../components/useLatestLoad";
import { normalizeAssignmentCode, filterCodeInput } from "../../lib/assignmentCode";
import { formatError } from "../../api/errors";
import type { SimulationsProps } from "./simulationsProps";

export function CodeBox({ onOpenTask }: { onOpenTask: SimulationsProps["onOpenTask"] }) {
  const redeems = useLatestCall();
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The refusal may fall below the window's edge; it is scrolled to, and the
  // field keeps the focus for the corrected code.
  const [failures, setFailures] = useState(0);
  const errorLine = useRevealOn<HTMLParagraphElement>(failures, { focus: false });
  const code = normalizeAssignmentCode(text);

  const redeem = async () => {
    if (!code || busy) return;
    const live = redeems.begin();
    setBusy(true);
    setError(null);
    try {
      const out = (await engApi.redeemCode(code)) as { attemptId: string; kind: string };
      if (!live()) return;
      setText("");
      onOpenTask(out.attemptId, out.kind);
    } catch (e) {
      if (live()) {
        setError(formatError(e));
        setFailures((n) => n + 1);
      }
    } finally {
      if (live()) setBusy(false);
    }
  };

  return (
    <section className="eng-codebox" aria-labelledby="eng-code-title">
      <h2 className="section-label" id="eng-code-title">
        Have an assignment code?
      </h2>
      <p className="muted">
        Enter the code from the employer’s email, like VRX-ABCD-2345. It works only for the email address it was sent
        to. Entering it opens the task; the timer starts only when you press Start.
      </p>
      <div className="row">
        <FilteredInput
          className="input mono eng-code-input"
          placeholder="VRX-XXXX-XXXX"
          aria-label="Assignment code"
          spellCheck={false}
          autoComplete="off"
          value={text}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? "eng-code-error" : undefined}
          filter={filterCodeInput}
          onText={(kept) => {
            setText(kept);
            setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void redeem();
            }
          }}
        />
        <button type="button" className="btn" disabled={!code || busy} onClick={() => void redeem()}>
          {busy ? "Checking…" : "Open task"}
        </button>
      </div>
      {error ? (
        <p className="error mt-2" role="alert" id="eng-code-error" ref={errorLine}>
          {error}
        </p>
      ) : null}
    </section>
  );
}
