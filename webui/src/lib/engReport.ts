// Labels of the standard task's receipt and report. These differ from the
// authored task's tables on purpose; keep them apart.

export const RECEIPT_STEPS = ["Uploaded", "Validated", "Submitted", "Evaluating", "Completed"] as const;

/**
 * The receipt's step and note. A released report is the end of the review,
 * whatever processing value the receipt still carries, so the steps never
 * say "Evaluating" above the report itself.
 */
export function processingStep(processing: string, reportReleased = false): { step: number; note: string; delay: boolean } {
  switch (reportReleased ? "ready" : processing) {
    case "human_review":
      return { step: 4, note: "Checks finished. The hiring team is reviewing your work.", delay: false };
    case "ready":
      return { step: 4, note: "Reviewed. The employer decides what happens next and contacts you directly.", delay: false };
    case "retryable_failure":
    case "blocked":
      return {
        step: 3,
        note: "Evaluation is delayed by a platform problem. It retries automatically and is never counted against you.",
        delay: true,
      };
    case "canceled":
      return { step: 3, note: "Evaluation was stopped by Varnex. Your submission is kept exactly as sent.", delay: true };
    default:
      return { step: 3, note: "Your ZIP is being tested against the files you submitted.", delay: false };
  }
}

const OUTCOMES: Record<string, string> = {
  passed: "Passed",
  failed: "Failed",
  candidate_error: "Error in submitted code",
  timeout: "Timed out",
  output_limit: "Output limit",
  no_result: "No result",
};

export function checkOutcomeLabel(outcome: string): string {
  return Object.hasOwn(OUTCOMES, outcome) ? OUTCOMES[outcome]! : outcome;
}

const spaced = (s: string | null | undefined) => (s ?? "").replace(/_/g, " ");

export interface Citation {
  kind: string;
  path?: string | null;
  lineStart?: number | null;
  lineEnd?: number | null;
  field?: string | null;
  title?: string | null;
  outcome?: string | null;
}

export function citationLabel(c: Citation): string {
  switch (c.kind) {
    case "file":
      if (c.lineStart == null) return c.path ?? "";
      if (c.lineEnd == null || c.lineEnd === c.lineStart) return `${c.path}:${c.lineStart}`;
      return `${c.path}:${c.lineStart}–${c.lineEnd}`;
    case "message":
      return "Team message";
    case "handoff":
      return `Handoff: ${spaced(c.field)}`;
    case "public_check":
      return `Public check: ${c.title ?? ""} (${spaced(c.outcome)})`;
    case "hidden_check":
      return `Hidden check (${spaced(c.outcome)})`;
    default:
      return "Other evidence";
  }
}
