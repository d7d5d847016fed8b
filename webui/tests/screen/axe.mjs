// The accessibility check of every screen state: axe-core with the WCAG 2.1
// A and AA rules, at both window sizes, over the whole page.
import assert from "node:assert/strict";
import { AxeBuilder } from "@axe-core/playwright";
import { SIZES } from "./harness.mjs";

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
  const result = await new AxeBuilder({ page }).withTags(WCAG_AA).analyze();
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
