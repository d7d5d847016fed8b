// The provisioning screen's state: one state per step as the core reports
// it, the step that failed last and the error text.
import { formatError } from "../../api/errors";
import { PROVISION_STEPS } from "../../lib/labels";

export type StepState = "pending" | "started" | "ok" | "failed";

export interface ProvisionState {
  steps: Record<string, StepState>;
  failedStep: string | null;
  error: string | null;
}

export interface ProgressEvent {
  step?: unknown;
  state?: unknown;
  message?: unknown;
}

export const PROVISION_FAILED = "Provisioning failed.";

export function freshProvision(): ProvisionState {
  return { steps: Object.fromEntries(PROVISION_STEPS.map((s) => [s.id, "pending" as StepState])), failedStep: null, error: null };
}

const KNOWN_STATES = new Set(["started", "ok", "failed"]);

export function onProgress(state: ProvisionState, event: ProgressEvent | null | undefined): ProvisionState {
  const step = typeof event?.step === "string" ? event.step : "";
  const value = typeof event?.state === "string" ? event.state : "";
  // Steps the screen does not list, and states it does not know, change nothing on screen.
  if (!Object.hasOwn(state.steps, step) || !KNOWN_STATES.has(value)) return state;
  const next = { ...state, steps: { ...state.steps, [step]: value as StepState } };
  if (value === "failed") {
    const message = typeof event?.message === "string" && event.message !== "" ? event.message : PROVISION_FAILED;
    next.failedStep = step;
    next.error = message;
  }
  return next;
}

/** A failed `begin_session`: a step's own message wins over the command's error. */
export function onBeginFailed(state: ProvisionState, failure: unknown): ProvisionState {
  return state.error !== null ? state : { ...state, error: formatError(failure) };
}

export const STEP_LOOK: Record<StepState, { glyph: string; word: string }> = {
  ok: { glyph: "✓", word: "Passed" },
  started: { glyph: "…", word: "Checking…" },
  failed: { glyph: "✗", word: "Needs attention" },
  pending: { glyph: "○", word: "Waiting" },
};

/** The consent card's sentence as runs of plain and bold text. */
export function consentSentence(view: {
  title?: string | null;
  organization?: string | null;
  duration_minutes?: number | null;
}): Array<{ text: string; bold?: boolean }> {
  const parts: Array<{ text: string; bold?: boolean }> = [
    { text: "This is a hiring simulation: " },
    { text: view.title || "your assignment", bold: true },
  ];
  if (view.organization) parts.push({ text: " from " }, { text: view.organization, bold: true });
  if (view.duration_minutes) parts.push({ text: ` · about ${view.duration_minutes} minutes` });
  parts.push({ text: "." });
  return parts;
}
