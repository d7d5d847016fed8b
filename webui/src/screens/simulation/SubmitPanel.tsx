// The submission form and its confirmation: flush, analysis, chat summary,
// then the one `submit`.
import { useEffect, useState } from "react";
import { api } from "../../api/commands";
import { Dialog } from "../../components/Dialog";
import { EvidenceTag } from "../../components/basics";
import { formatError } from "../../api/errors";
import { runAnalysis, type AnalysisResult } from "./analysis";
import { chatSummary, leftOutText, syncWarning } from "./panelTexts";
import type { Receipt } from "./ReceiptScreen";
import type { SyncSummary } from "./saving";
import { workspaceFiles } from "./workspaceFiles";

export function SubmitPanel({
  sessionId,
  flush,
  onSubmitted,
  onHandingIn,
}: {
  sessionId: string | null | undefined;
  flush: () => Promise<void>;
  onSubmitted: (receipt: Receipt) => void;
  /** Told while "Submitting…": the editor takes no edits the hand-in would miss. */
  onHandingIn?: (on: boolean) => void;
}) {
  const [summary, setSummary] = useState("");
  const [approach, setApproach] = useState("");
  const [tradeoffs, setTradeoffs] = useState("");
  const [ai, setAi] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [analysisNote, setAnalysisNote] = useState<string | null>(null);
  const [sync, setSync] = useState<SyncSummary | null>(null);

  useEffect(() => {
    api.syncStatus().then(
      (s) => setSync(s as SyncSummary),
      () => {},
    );
  }, []);
  const warning = syncWarning(sync);
  const leftOut = leftOutText(sync?.left_out);
  // The review says what the hand-in leaves out as the workspace is now: the
  // fingerprint takes a fresh look, and the summary then names it.
  const review = () => {
    setError(null);
    setConfirming(true);
    void api
      .workspaceFingerprint()
      .catch(() => null)
      .then(() => api.syncStatus())
      .then(
        (s) => setSync(s as SyncSummary),
        () => {},
      );
  };

  const submit = async () => {
    if (submitting) return;
    setSubmitting(true);
    onHandingIn?.(true);
    setError(null);
    setAnalysisNote(null);
    try {
      await flush();
      let analysis: AnalysisResult | null = null;
      try {
        analysis = await runAnalysis(sessionId, workspaceFiles());
        setAnalysisNote("Code analysis attached.");
      } catch {
        analysis = null;
        setAnalysisNote("Code analysis unavailable — submitting without it.");
      }
      let chat: ReturnType<typeof chatSummary> | null = null;
      try {
        chat = chatSummary(((await api.listMessages()) ?? []) as Array<{ sender?: string }>);
      } catch {
        chat = null;
      }
      const receipt = (await api.submit({ summary, approach, tradeoffs, analysis, chatSummary: chat }, ai)) as Receipt;
      onSubmitted(receipt);
    } catch (e) {
      setError(formatError(e));
    } finally {
      setSubmitting(false);
      onHandingIn?.(false);
    }
  };

  return (
    <section className="sim-panel sim-submit" aria-label="Submit for review">
      <h2 className="sim-panel-title">
        Submit for review <EvidenceTag kind="observed" />
      </h2>
      <p className="muted">
        Submission is immutable. Your files, test record, and event trail are packaged with a SHA-256 receipt. A human reviews every submission.
      </p>
      {error && !confirming ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      <label className="field">
        <span>What did you change, in one paragraph?</span>
        <textarea className="textarea" value={summary} onChange={(e) => setSummary(e.target.value)} rows={4} />
      </label>
      <label className="field">
        <span>Approach &amp; key decisions</span>
        <textarea className="textarea" value={approach} onChange={(e) => setApproach(e.target.value)} rows={3} />
      </label>
      <label className="field">
        <span>Tradeoffs / what you’d do with more time</span>
        <textarea className="textarea" value={tradeoffs} onChange={(e) => setTradeoffs(e.target.value)} rows={3} />
      </label>
      <label className="checkbox-row">
        <input type="checkbox" checked={ai} onChange={(e) => setAi(e.target.checked)} />
        <span>I used external AI assistance during this simulation</span>
      </label>
      <p className="muted">Disclosed honestly; permitted tool use is never penalized.</p>
      <button
        type="button"
        className="btn"
        disabled={submitting}
        onClick={review}
      >
        Review &amp; submit
      </button>
      {confirming ? (
        <Dialog
          title="Submit for review?"
          onClose={() => {
            if (!submitting) setConfirming(false);
          }}
          actions={[
            { label: "Keep working", kind: "ghost", onClick: () => setConfirming(false), disabled: submitting },
            { label: "Submit work", onClick: () => void submit(), disabled: submitting, busyLabel: "Submitting…" },
          ]}
        >
          {error ? (
            <p className="error" role="alert">
              {error}
            </p>
          ) : null}
          <p>
            This packages <strong>your files</strong>, <strong>your test record</strong>, and <strong>your event trail</strong> into one
            immutable submission with a SHA-256 receipt. You can’t edit after submitting.
          </p>
          {analysisNote ? <p className="muted">{analysisNote}</p> : null}
          {warning ? <p className="error">{warning}</p> : null}
          {leftOut ? <p className="sim-leftout-note">{leftOut}</p> : null}
          <p>
            {ai
              ? "Your AI-assistance disclosure will be attached — permitted tool use is never penalized."
              : "You haven't disclosed external AI assistance. If you used any, go back and disclose it — honesty here is part of the assessment."}
          </p>
        </Dialog>
      ) : null}
    </section>
  );
}
