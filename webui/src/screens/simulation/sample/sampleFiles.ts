// The sample workspace's fixed texts: its session view, its three files and
// its one teammate.
import type { SessionStatusView } from "../../../api/types";

export const SAMPLE_SESSION: SessionStatusView = {
  status: "active",
  platform_session_id: "sample-retry",
  title: "Make service retries predictable",
  organization: "Varnex sample project",
  duration_minutes: null,
  ends_at: null,
  started_at: null,
  consent_accepted: true,
  scenario_id: "retry-policy",
  scenario_version: "1",
};

export const EDITABLE_PATH = "src/retry.mjs";

const RETRY = `// Sample project: retry transient service failures with a bounded delay.
// This file is editable inside the sample workspace.

export function retryDelay(attempt, baseMs = 250, capMs = 4000) {
  if (!Number.isInteger(attempt) || attempt < 0) {
    throw new RangeError("attempt must be a non-negative integer");
  }
  return Math.min(capMs, baseMs * 2 ** attempt);
}

export function shouldRetry(status) {
  return status === 429 || (status >= 500 && status <= 599);
}
`;

// The same checks the sample's test run executes next to the edited module.
const CHECKS = `import assert from "node:assert/strict";
import { retryDelay, shouldRetry } from "./retry.mjs";
const cases = [
  ["first attempt uses the base delay", () => assert.equal(retryDelay(0), 250)],
  ["delay doubles between attempts", () => assert.equal(retryDelay(2), 1000)],
  ["delay never exceeds the configured cap", () => assert.equal(retryDelay(8), 4000)],
  ["invalid attempts are rejected", () => assert.throws(() => retryDelay(-1), RangeError)],
  ["rate limits and server errors can retry", () => { assert.equal(shouldRetry(429), true); assert.equal(shouldRetry(503), true); }],
  ["client errors are not retried", () => assert.equal(shouldRetry(400), false)],
];
const results = [];
for (const [id, check] of cases) {
  try { check(); results.push({ id, origin: "provided", outcome: "passed" }); console.log(\`PASS \${id}\`); }
  catch (error) { results.push({ id, origin: "provided", outcome: "failed", message: error instanceof Error ? error.message : String(error) }); console.log(\`FAIL \${id}\`); }
}
console.log(\`VARNEX_SAMPLE_RESULT=\${JSON.stringify(results)}\`);
process.exitCode = results.some((r) => r.outcome === "failed") ? 1 : 0;
`;

const BRIEF = `# Make service retries predictable

Improve a small retry policy used by an API client. This is an untimed sample, kept apart from your account.

## Acceptance criteria

- Double the delay after each failed attempt.
- Cap the delay at 4 seconds.
- Retry rate limits and server errors, not client errors.
- Reject invalid attempt numbers.

## Supporting context

The provided implementation passes the public checks. Change a condition, run tests, and use Undo to compare the result. Sample tests execute locally with Node.js.
`;

export interface SampleFile {
  path: string;
  content: string;
  rev: number;
}

export function builtInFiles(): SampleFile[] {
  return [
    { path: EDITABLE_PATH, content: RETRY, rev: 0 },
    { path: "tests/checks.mjs", content: CHECKS, rev: 0 },
    { path: "BRIEF.md", content: BRIEF, rev: 0 },
  ];
}

export const SAMPLE_STAKEHOLDER = { id: "sample-maya", name: "Maya", role: "Service engineer · sample scenario", simulated: true };

export const sampleMessage = () => ({
  id: "sample-context",
  sender: "stakeholder",
  stakeholderId: "sample-maya",
  thread: "team",
  body: "Scenario context: retries should give a recovering service time to respond. Keep the total delay bounded and avoid retrying invalid requests.",
  createdAt: new Date().toISOString(),
});
