import { useEffect } from "react";

/**
 * Where the focus goes when a step or screen replaces what was shown: the
 * new step's heading, so a keyboard or screen reader user goes on from the
 * top of the step instead of starting again at the sidebar (the button that
 * led there is gone, and the focus with it). The simulation workspace has no
 * heading; its scenario name stands at its top.
 */
export const STEP_FOCUS = {
  "signin-waiting": "#signin-waiting-title",
  onboarding: "#onboarding-title",
  // The heading of whichever screen the signed-in frame shows.
  screen: ".shell-main h1",
  "sim-consent": "#sim-consent-title",
  "sim-provisioning": "#sim-provisioning-title",
  "sim-provisioning-failed": "#sim-provisioning-title",
  "sim-workspace": ".sim-topbar .sim-scenario",
  "sim-receipt": "#sim-receipt-title",
  "eng-consent": "#eng-consent-title",
  "eng-setup": "#eng-setup-title",
  "eng-ready": "#eng-ready-title",
  "eng-working": "#task-title",
  "eng-receipt": "#eng-receipt-title",
  "authored-consent": "#authored-consent-title",
  "authored-setup": "#authored-setup-title",
  "authored-ready": "#authored-ready-title",
  handoff: "#wb-handoff-title",
  "authored-receipt": "#authored-receipt-title",
} as const;

export type FocusStep = keyof typeof STEP_FOCUS;

const drawn = (el: HTMLElement) => el.getClientRects().length > 0;

/**
 * Moves the focus to the step's target, now or as soon as it is drawn (a
 * screen whose code is still on its way shows a placeholder first); answers
 * a function that stops waiting. A target drawn late takes the focus only
 * from where the change left it (the page body, or the control that led
 * there), never from a control the candidate or a later step has moved it to.
 */
export function focusStep(step: FocusStep): () => void {
  const selector = STEP_FOCUS[step];
  const left = document.activeElement;
  const take = () => {
    const target = document.querySelector<HTMLElement>(selector);
    if (!target || !drawn(target)) return false;
    if (!target.hasAttribute("tabindex")) target.tabIndex = -1;
    target.focus();
    return true;
  };
  if (take()) return () => {};
  const watch = new MutationObserver(() => {
    const now = document.activeElement;
    if (now && now !== left && now !== document.body) watch.disconnect();
    else if (take()) watch.disconnect();
  });
  watch.observe(document.body, { childList: true, subtree: true });
  return () => watch.disconnect();
}

/**
 * Focuses the step's target each time `step` becomes that step, and again
 * when `view` changes while it is (none: nothing moves).
 */
export function useStepFocus(step: FocusStep | null, view: unknown = null): void {
  useEffect(() => (step === null ? undefined : focusStep(step)), [step, view]);
}
