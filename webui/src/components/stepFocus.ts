import { useEffect } from "react";

/**
 * Where the focus goes when a step replaces the panel: the new step's
 * heading, so a keyboard or screen reader user goes on from the top of the
 * step instead of starting again at the sidebar (the button that led there
 * is gone, and the focus with it).
 */
export const STEP_FOCUS = {
  "sim-consent": "#sim-consent-title",
  "sim-provisioning-failed": "#sim-provisioning-title",
  "eng-consent": "#eng-consent-title",
  "eng-setup": "#eng-setup-title",
  "eng-ready": "#eng-ready-title",
  "authored-consent": "#authored-consent-title",
  "authored-setup": "#authored-setup-title",
  "authored-ready": "#authored-ready-title",
  handoff: "#wb-handoff-title",
} as const;

export type FocusStep = keyof typeof STEP_FOCUS;

/** Focuses the step's target each time `step` becomes that step (none: nothing moves). */
export function useStepFocus(step: FocusStep | null): void {
  useEffect(() => {
    if (step === null) return;
    const target = document.querySelector<HTMLElement>(STEP_FOCUS[step]);
    if (!target) return;
    if (!target.hasAttribute("tabindex")) target.tabIndex = -1;
    target.focus();
  }, [step]);
}
