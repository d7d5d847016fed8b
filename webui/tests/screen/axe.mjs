// The accessibility check of every screen state: axe-core with the WCAG 2.1
// A and AA rules, at both window sizes, over the whole page.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { AxeBuilder } from "@axe-core/playwright";
import { SIZES } from "./harness.mjs";

// axe-core schedules its work on timers, which never fire on a paused page
// clock: it runs on the page's own timers, kept before the clock came.
const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const AXE_ON_NATIVE_TIMERS =
  `(function (setTimeout, clearTimeout) {\n${AXE}\n}).call(window, ` +
  "window.__nativeTimers?.setTimeout ?? window.setTimeout, window.__nativeTimers?.clearTimeout ?? window.clearTimeout);";

export const WCAG_AA = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

// Entrances (fade and rise) are waited for, so colours are read as they
// settle; endless motion (spinners, pulses) is read where it stands.
const settle = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );

const describe = (v) =>
  `${v.id}: ${v.help} at ${v.nodes
    .slice(0, 4)
    .map((n) => `${n.target.join(" ")}${n.failureSummary ? ` (${n.failureSummary.replace(/\s+/g, " ").slice(0, 160)})` : ""}`)
    .join("; ")}`;

/** The WCAG 2.1 AA violations of the page as it stands, one line each. */
export async function violations(page) {
  await settle(page);
  const result = await new AxeBuilder({ page, axeSource: AXE_ON_NATIVE_TIMERS }).withTags(WCAG_AA).analyze();
  return result.violations.map(describe);
}

/**
 * Fails on any WCAG 2.1 AA violation of the current state, at 1440×900 and at
 * 1100×700; leaves the page at the first size.
 */
export async function assertAccessible(page, state) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    assert.deepEqual(await violations(page), [], `${state} at ${size.width}×${size.height}`);
  }
  await page.setViewportSize(SIZES[0]);
}
