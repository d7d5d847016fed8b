import { useEffect } from "react";
import { topLayer } from "./layers";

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
  // The sample's environment check, the view it opens on.
  "sample-setup": "#sample-setup-title",
  "eng-consent": "#eng-consent-title",
  "eng-setup": "#eng-setup-title",
  "eng-ready": "#eng-ready-title",
  "eng-working": "#task-title",
  "eng-receipt": "#eng-receipt-title",
  "authored-consent": "#authored-consent-title",
  "authored-setup": "#authored-setup-title",
  "authored-ready": "#authored-ready-title",
  "authored-working": "#wb-title",
  handoff: "#wb-handoff-title",
  "authored-receipt": "#authored-receipt-title",
} as const;

export type FocusStep = keyof typeof STEP_FOCUS;

/**
 * Where the focus goes after an action whose button goes away or is
 * disabled while it runs: the result it produced. A button names its entry
 * with `data-focus-then` (`focusThen`); one that names none leaves the focus
 * on the nearest heading above it that is still shown (`keepFocus`).
 */
export const ACTION_FOCUS = {
  // The project folder's box, with the files the starter wrote.
  "project-created": '[aria-label="Project folder path"] button',
  // The runner's latest result.
  "public-run": ".wb-tests .wb-run",
  // The editor, writable again once the candidate chose a version.
  "conflict-resolved": ".wb-editor-host textarea",
  // A list loaded on "Try again": its first row, or what says it is empty
  // (never the receipts kept on this computer, shown beside the failure).
  "tasks-loaded":
    '.eng-tabpanel [aria-label="Waiting for you"] .eng-row, .eng-tabpanel [aria-label="Your tasks"] .eng-row, .eng-tabpanel .empty-state .empty-title',
  // The loaded Passport's first part, its identity.
  "passport-loaded": ".ev-passport .ev-identity",
  // The GitHub App's status, the part of Connections the platform answers.
  "connections-loaded": '[aria-labelledby="conn-github"] .ev-item',
} as const;

export type FocusAction = keyof typeof ACTION_FOCUS;

/** The attribute a button carries to name the result its action produces. */
export const focusThen = (action: FocusAction) => ({ "data-focus-then": action });

const drawn = (el: HTMLElement) => el.getClientRects().length > 0;

/**
 * Moves the focus to the step's target, now or as soon as it is drawn (a
 * screen whose code is still on its way shows a placeholder first); answers
 * a function that stops waiting. A target drawn late takes the focus only
 * from where the change left it (the page body, or the control that led
 * there), never from a control the candidate or a later step has moved it to.
 */
export function focusStep(step: FocusStep): () => void {
  return focusWhenDrawn(STEP_FOCUS[step]);
}

function focusWhenDrawn(selector: string): () => void {
  const left = document.activeElement;
  const take = () => {
    const target = document.querySelector<HTMLElement>(selector);
    if (!target || !drawn(target) || target.closest("[inert]")) return false;
    // A question open on top keeps the focus; the step takes it once it closes.
    const top = topLayer();
    if (top && !top.box.contains(target)) return false;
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

const HEADING = "h1, h2, h3, h4";
const usable = (el: HTMLElement) => drawn(el) && !el.closest("[inert]");
// A control whose view was hidden (the sample keeps its views mounted) is gone too.
const lost = (el: HTMLElement) => !el.isConnected || (el as HTMLButtonElement).disabled === true || !drawn(el);

/**
 * The nearest heading still shown where the lost control stood: its
 * region's own first, then each wider region's; the screen's heading, or the
 * page's first, last (a whole screen went, as after "Sign out").
 */
const firstUsable = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)].find(usable) ?? null;
const TOP = `${STEP_FOCUS.screen}, ${STEP_FOCUS["authored-working"]}, h1`;

function headingAbove(chain: HTMLElement[]): HTMLElement | null {
  for (const region of chain) {
    if (!region.isConnected) continue;
    const heading = [...region.querySelectorAll<HTMLElement>(HEADING)].find(usable);
    if (heading) return heading;
  }
  return firstUsable(TOP);
}

/**
 * Watches the whole page for the control that has the focus going away,
 * being disabled or hidden (the focus would fall to the body, and the next Tab start
 * again at the top of the page). The focus then goes to the result the
 * control names (`data-focus-then`), or when that is not drawn yet to the
 * nearest heading above it and on to the result once it is; a step that
 * replaced the control takes the focus first (this looks after the step's
 * own focus has moved). Installed once, for the page's life.
 */
export function keepFocus(): () => void {
  let last: HTMLElement | null = null;
  let chain: HTMLElement[] = [];
  let then: string | null = null;
  // The result still to come, and the heading that holds the focus till then.
  let pending: string | null = null;
  let interim: Element | null = null;
  const onFocus = (e: FocusEvent) => {
    if (!(e.target instanceof HTMLElement) || e.target === document.body) return;
    last = e.target;
    chain = [];
    for (let p = last.parentElement; p && p !== document.body; p = p.parentElement) chain.push(p);
    const named = last.closest<HTMLElement>("[data-focus-then]")?.dataset.focusThen as FocusAction | undefined;
    // A result drawn anew (the next run's) takes the focus back when it goes.
    const result = Object.values(ACTION_FOCUS).find((selector) => last!.matches(selector));
    then = named && named in ACTION_FOCUS ? ACTION_FOCUS[named] : (result ?? null);
  };
  const take = (el: HTMLElement) => {
    if (!el.hasAttribute("tabindex")) el.tabIndex = -1;
    el.focus();
  };
  const check = () => {
    const now = document.activeElement;
    const idle = !now || now === document.body;
    if (pending) {
      const target = firstUsable(pending);
      // The candidate, or a step, moved the focus on meanwhile: it stays.
      if (!idle && now !== interim) pending = null;
      else if (target) {
        pending = null;
        take(target);
        return;
      }
    }
    if (!last || !lost(last) || (!idle && now !== last)) return;
    const heading = headingAbove(chain);
    if (then) pending = then;
    last = null;
    const target = pending ? firstUsable(pending) : null;
    if (target) {
      pending = null;
      take(target);
    } else if (heading) {
      take(heading);
      interim = heading;
    } else {
      // The whole screen went and the next is still on its way.
      pending ??= TOP;
      interim = null;
    }
  };
  let queued = false;
  const watch = new MutationObserver(() => {
    if (queued) return;
    queued = true;
    // After the effects of the same change have run, a step's focus first.
    queueMicrotask(() => queueMicrotask(() => {
      queued = false;
      check();
    }));
  });
  watch.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled", "hidden"] });
  document.addEventListener("focusin", onFocus, true);
  return () => {
    watch.disconnect();
    document.removeEventListener("focusin", onFocus, true);
  };
}
