// The simulation screens against the stub channel: the start cards, the
// provisioning screen, the workspace with its panels, the receipt and the
// sample workspace.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { build } from "vite";
import { calls, cutOff, cutWithoutTitle, DEADLINE_MS, focusOnHeading, launch, ONBOARDED, openPage, screenshot, settle, signedIn, SIZES, visible, wrapped } from "./harness.mjs";
import { assertAccessible, violations } from "./axe.mjs";
import { assertRings, focusRings, shortfalls } from "./contrast.mjs";

// The editor's autosave pause, as the page has it.
const AUTOSAVE_MS = 1200;

let browser;
let strictOut;
before(async () => {
  // React runs every effect twice only in a development build under strict
  // mode. The page runs on Preact, whose strict mode does not, so this page
  // is built with React itself (no configuration file, so no Preact alias):
  // a screen whose effects survive that survives any remount.
  strictOut = mkdtempSync(join(tmpdir(), "varnex-strict-page-"));
  const env = process.env.NODE_ENV;
  process.env.NODE_ENV = "development";
  try {
    await build({
      configFile: false,
      base: "./",
      root: new URL("./strict-page/", import.meta.url).pathname,
      mode: "development",
      build: { outDir: strictOut, emptyOutDir: true, minify: false, assetsInlineLimit: 0 },
      logLevel: "error",
    });
  } finally {
    if (env === undefined) delete process.env.NODE_ENV;
    else process.env.NODE_ENV = env;
  }
  browser = await launch();
});
after(async () => {
  await browser?.close();
  if (strictOut) rmSync(strictOut, { recursive: true, force: true });
});

const SESSION = {
  status: "active",
  platform_session_id: "sess-1",
  title: "Billing API retries",
  organization: "Acme Payments",
  duration_minutes: 90,
  started_at: new Date(Date.now() - 754_000).toISOString(),
  ends_at: new Date(Date.now() + 47 * 60_000).toISOString(),
  consent_accepted: true,
  scenario_id: "billing-retries",
  scenario_version: "3",
};
const CODE = "def charge(amount):\n    return amount\n";
const FILES = [
  { path: "BRIEF.md", rev: 1, bytes: 120 },
  { path: "src/billing.py", rev: 2, bytes: CODE.length },
  { path: "tests/test_billing.py", rev: 1, bytes: 40 },
];
const BRIEF = "# Billing retries\n\nMake charges <b>idempotent</b>.\n\n- Keep **receipts**\n";
const SYNCED = { phase: "synced", dirty_paths: [], last_error: null, server_revision: 4, conflict_server_rev: null, last_synced_at: null };
const RECEIPT = {
  submission_id: "local-sub-1",
  platform_receipt_id: "rcpt_8842",
  submitted_at: "2026-12-15T10:05:00Z",
  title: "Billing API retries",
  scenario_id: "billing-retries",
  scenario_version: "3",
  file_count: 3,
  event_count: 12,
  sha256: "ab".repeat(32),
  server_receipt_hash: "cd".repeat(32),
  already_submitted: false,
};
const RUN = {
  mode: "local",
  status: "completed",
  exit_code: 1,
  passed: 3,
  failed: 1,
  total: 4,
  errors: 0,
  duration_ms: 1234,
  stdout: "FAILED tests/test_billing.py::test_refund - AssertionError: <img src=x onerror=alert(1)>\n",
  stderr: "",
  truncated: false,
  status_reason: null,
  run_id: null,
  snapshot_hash: "0123456789abcdef",
  workspace_fingerprint: "f1",
  suite_version: "1",
  tests: [
    { id: "test_charge", origin: "provided", outcome: "passed" },
    { id: "test_refund", origin: "provided", outcome: "failed" },
    { id: "test_mine", origin: "candidate", outcome: "passed" },
  ],
  restored_trusted: [],
  ignored: [],
};
const TEAM = [{ id: "maya", name: "Maya Chen", role: "Payments lead", simulated: true }];
const MESSAGES = [
  { id: "m1", thread: "team", stakeholderId: "maya", sender: "stakeholder", body: "Welcome! <script>alert(1)</script> Ping me with questions.", createdAt: "2026-12-15T09:01:00Z" },
];

const workspaceReplies = (extra = {}) => ({
  ...signedIn(),
  session_status: { ok: SESSION },
  list_files: { ok: FILES },
  read_file: {
    when: [
      [{ path: "BRIEF.md" }, { ok: { path: "BRIEF.md", content: BRIEF, rev: 1 } }],
      [{ path: ".varnex/milestones.json" }, { err: { code: "not_found", ref: "VARNEX-E1005", message: "no such file" } }],
      [{ path: "tests/test_billing.py" }, { ok: { path: "tests/test_billing.py", content: "from src.billing import charge\n", rev: 1 } }],
    ],
    otherwise: { ok: { path: "src/billing.py", content: CODE, rev: 2 } },
  },
  write_file: { ok: { path: "src/billing.py", content: CODE, rev: 3 } },
  sync_status: { ok: SYNCED },
  sync_now: { ok: SYNCED },
  list_stakeholders: { ok: TEAM },
  list_messages: { ok: MESSAGES },
  run_tests: { ok: RUN },
  workspace_fingerprint: { ok: "f1" },
  get_events: { ok: [{ seq: 1, ts: "2026-12-15T09:00:00Z", kind: "session_started", payload: {} }] },
  ...extra,
});

async function openWorkspace(replies, viewport = SIZES[0], { clock = false } = {}) {
  const page = await openPage(browser, { replies, storage: ONBOARDED, ...(clock ? { now: Date.now() } : {}) }, { clock });
  await page.setViewportSize(viewport);
  await visible(page.getByRole("button", { name: "Review submission" }));
  return page;
}

async function openCode(page) {
  await page.getByRole("button", { name: "billing.py", exact: true }).click();
  await visible(page.locator(".monaco-editor .view-lines"));
}

async function typeInEditor(page, text) {
  await page.locator(".monaco-editor .view-lines").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}

// The editor's strip of open files.
const openFiles = (page) => page.getByRole("group", { name: "Open files" });
// The editor draws blanks as no-break spaces.
const editorText = async (page) => (await page.locator(".monaco-editor .view-lines").textContent()).replace(/\u00a0/g, " ");
const names = (page) => page.evaluate(() => window.__stub.names());
const count = async (page, name) => (await names(page)).filter((n) => n === name).length;

async function stillFrames(page) {
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => {
    for (const a of document.getAnimations()) {
      if (a.effect?.getTiming().iterations === Infinity) {
        a.pause();
        a.currentTime = 0;
      }
    }
    return Promise.all(document.getAnimations().filter((a) => a.playState !== "paused").map((a) => a.finished.catch(() => {})));
  });
}

/** A screenshot for each window size, with the page's text checked for contrast. */
async function shots(page, name) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await stillFrames(page);
    await screenshot(page, `sim-${name}-${size.width}x${size.height}.png`);
    assert.deepEqual(await violations(page), [], `${name} at ${size.width}`);
  }
  await page.setViewportSize(SIZES[0]);
}

describe("start screens", () => {
  it("consent, then provisioning with the core's steps, then the workspace", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        session_status: { ok: { ...SESSION, status: "joined", consent_accepted: false } },
        accept_consent: { ok: { ...SESSION, status: "joined", consent_accepted: true } },
        begin_session: { hold: true },
        list_files: { ok: FILES },
      },
      storage: ONBOARDED,
    });
    await visible(page.getByRole("heading", { name: "Before you start" }));
    const lead = await page.locator(".sim-lead").textContent();
    assert.equal(lead, "This is a hiring simulation: Billing API retries from Acme Payments · about 90 minutes.");
    await shots(page, "consent");
    await page.getByRole("button", { name: "Accept and start" }).click();
    await visible(page.getByRole("heading", { name: "Prepare your workspace" }));
    await page.waitForFunction(() => window.__stub.held("begin_session") === 1);
    const listenedFirst = await page.evaluate(() => {
      const c = window.__stub.calls.map((x) => (x.name === "plugin:event|listen" ? `listen:${x.args.event}` : x.name));
      return c.indexOf("listen:provision-progress") < c.indexOf("begin_session");
    });
    assert.ok(listenedFirst, "the progress listener is on before begin_session");
    for (const [step, state] of [["version", "ok"], ["preflight", "ok"], ["fetch", "started"]]) {
      await page.evaluate(([step, state]) => window.__stub.emit("provision-progress", { step, state }), [step, state]);
    }
    await visible(page.locator('[data-step="fetch"]').getByText("Checking…"));
    assert.equal(await page.locator('[data-step="version"] .sim-step-word').textContent(), "Passed");
    assert.equal(await page.locator('[data-step="runtime"] .sim-step-word').textContent(), "Waiting");
    assert.equal(await page.getByRole("button", { name: "Retry" }).count(), 0, "no buttons while the run is on its way");
    await page.evaluate(() => window.__stub.answer("begin_session", { ok: { status: "active", platform_session_id: "sess-1", title: "Billing API retries" } }));
    await visible(page.getByRole("button", { name: "Review submission" }));
    const after = await page.evaluate(() => window.__stub.calls);
    assert.equal(after.filter((c) => c.name === "begin_session").length, 1);
    assert.ok(after.some((c) => c.name === "plugin:event|unlisten" && c.args.event === "provision-progress"), "the progress listener is off again");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("one begin_session under strict mode in a development build", async () => {
    const page = await openPage(browser, { replies: { begin_session: { hold: true } } }, { root: strictOut });
    await visible(page.getByRole("heading", { name: "Prepare your workspace" }));
    await settle(page);
    assert.equal(await page.evaluate(() => window.__stub.held("begin_session")), 1);
    await page.evaluate(() => window.__stub.answer("begin_session", { ok: { status: "active", platform_session_id: "s-strict" } }));
    await visible(page.locator("#done"));
    assert.equal(await page.locator("#done").textContent(), "s-strict");
    await page.context().close();
  });

  it("a failed step's message wins over the command's error; Back and Retry once settled", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        session_status: { ok: { ...SESSION, status: "joined", consent_accepted: true } },
        accept_consent: { ok: { ...SESSION, status: "joined" } },
        begin_session: { hold: true },
      },
      storage: ONBOARDED,
    });
    await visible(page.getByRole("heading", { name: "Before you start" }));
    await focusOnHeading(page, "Before you start");
    await page.getByRole("button", { name: "Accept and start" }).click();
    await page.waitForFunction(() => window.__stub.held("begin_session") === 1);
    await page.evaluate(() => {
      window.__stub.emit("provision-progress", { step: "version", state: "ok" });
      window.__stub.emit("provision-progress", { step: "preflight", state: "failed", message: "Only 120 MB free on this disk; free 500 MB and retry." });
      window.__stub.emit("provision-progress", { step: "teleport", state: "failed", message: "ignored" });
      window.__stub.answer("begin_session", { err: { code: "execution_error", ref: "VARNEX-E1008", message: "preflight failed" } });
    });
    const box = page.locator(".sim-error-box");
    await visible(box);
    assert.equal(await box.textContent(), "Only 120 MB free on this disk; free 500 MB and retry.");
    assert.match(await page.locator('[data-step="preflight"]').textContent(), /Needs attention — Only 120 MB free/);
    await focusOnHeading(page, "Prepare your workspace");
    await shots(page, "provisioning-failed");
    await page.getByRole("button", { name: "Retry" }).click();
    await page.waitForFunction(() => window.__stub.held("begin_session") === 1);
    assert.equal(await page.locator('[data-step="preflight"] .sim-step-word').textContent(), "Waiting");
    await page.evaluate(() => window.__stub.answer("begin_session", { err: { code: "platform_error", ref: "VARNEX-E1007", message: "start session: could not reach Varnex" } }));
    await visible(page.getByText("start session: could not reach Varnex (VARNEX-E1007)"));
    await focusOnHeading(page, "Prepare your workspace");
    await page.getByRole("button", { name: "Back" }).click();
    await visible(page.getByRole("heading", { name: "Before you start" }));
    await focusOnHeading(page, "Before you start");
    await page.context().close();
  });

  it("update required leads to consent once unblocked; already open names the process when it is known", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        session_status: { ok: { ...SESSION, status: "joined" } },
        // A lock whose holder cannot be read (its name replaced) answers pid 0.
        recovery_status: {
          seq: [{ ok: { kind: "locked", pid: 4242 } }, { ok: { kind: "locked", pid: 5151 } }, { ok: { kind: "locked", pid: 0 } }],
        },
      },
      storage: ONBOARDED,
    });
    await visible(page.getByRole("heading", { name: "Already open" }));
    await visible(page.getByText("This assignment is already open in another Varnex window on this computer (process 4242). To protect your work, only one window may hold it at a time."));
    await page.getByRole("button", { name: "Check again" }).click();
    await visible(page.getByText(/\(process 5151\)/));
    await page.getByRole("button", { name: "Check again" }).click();
    await visible(page.getByText("This assignment is already open in another Varnex window on this computer. To protect your work, only one window may hold it at a time."));
    await page.context().close();
  });
});

describe("workspace", () => {
  it("keeps its top bar on one line at 1100 × 700, a long scenario name ending in an ellipsis with the whole name in its title", async () => {
    const title = "Billing API retries with idempotency keys across three regional ledgers";
    const page = await openWorkspace(workspaceReplies({ session_status: { ok: { ...SESSION, title } } }), SIZES[1]);
    await visible(page.getByText(/remaining$/));
    await shots(page, "workspace-long-title");
    await page.setViewportSize(SIZES[1]);
    assert.deepEqual(await wrapped(page, ".sim-topbar > *"), [], "a top bar item wraps");
    assert.deepEqual(await cutOff(page, ".sim-topbar > :not(.sim-scenario)"), []);
    assert.equal(await cutWithoutTitle(page, ".sim-scenario"), "");
    assert.equal(await page.locator(".sim-scenario").getAttribute("title"), `${title} · Acme Payments`);
    await page.context().close();
  });

  it("names what the sync leaves out in the top bar and again, looked at afresh, in the submit review", async () => {
    const LEFT_OUT = [
      { path: ".git/", reason: "tool_folder" },
      { path: "app", reason: "not_text" },
      { path: "assets/logo.png", reason: "not_text" },
    ];
    const NOW = [...LEFT_OUT, { path: ".venv/bin/python3", reason: "link" }];
    const page = await openWorkspace(
      // Held: the summary the page has comes from the event, then from the review's own reading.
      workspaceReplies({ sync_status: { hold: true } }),
      SIZES[1],
    );
    await visible(page.getByText(/remaining$/));
    assert.equal(await page.locator(".sim-leftout").count(), 0, "nothing is left out yet");
    await page.evaluate((left_out) => window.__stub.emit("sync-changed", { phase: "synced", dirty_paths: [], last_error: null, server_revision: 4, conflict_server_rev: null, last_synced_at: null, left_out }), LEFT_OUT);
    const sentence = "3 files are not synced: .git/ — it is a tool's own folder; app, assets/logo.png — they are not text";
    const bar = page.locator(".sim-topbar .sim-leftout");
    await visible(bar);
    assert.equal(await bar.getAttribute("title"), sentence);
    assert.equal(await bar.textContent(), sentence);
    assert.deepEqual(await wrapped(page, ".sim-topbar > *"), [], "a top bar item wraps");
    assert.deepEqual(await cutOff(page, ".sim-topbar > :not(.sim-scenario):not(.sim-leftout)"), []);
    assert.equal(await cutWithoutTitle(page, ".sim-leftout"), "");
    await shots(page, "workspace-left-out");

    await page.getByRole("button", { name: "Review submission" }).click();
    const before = (await calls(page)).length;
    const heldBefore = await page.evaluate(() => window.__stub.held("sync_status"));
    await page.getByRole("button", { name: "Review & submit" }).click();
    const dialog = page.getByRole("dialog", { name: "Submit for review?" });
    await visible(dialog);
    await page.waitForFunction((n) => window.__stub.held("sync_status") > n, heldBefore, { timeout: DEADLINE_MS });
    await page.evaluate((summary) => window.__stub.answerLast("sync_status", { ok: summary }), { ...SYNCED, left_out: NOW });
    await visible(dialog.getByText("4 files are not synced: .git/ — it is a tool's own folder; app, assets/logo.png — they are not text; .venv/bin/python3 — it is a link, and links are not followed", { exact: true }));
    const order = (await calls(page)).slice(before).map((c) => c.name);
    assert.ok(order.indexOf("workspace_fingerprint") >= 0 && order.indexOf("workspace_fingerprint") < order.lastIndexOf("sync_status"), order.join(","));
    await assertAccessible(page, "the submit review naming what is left out");
    await page.context().close();
  });

  it("shows the brief as text, the tree, the editor, and writes after the pause", async () => {
    const page = await openWorkspace(workspaceReplies());
    await visible(page.getByText("Untimed task").or(page.getByText(/remaining$/)));
    await visible(page.getByRole("button", { name: "src/" }));
    await openCode(page);
    // The editor's own timers do not run under a controlled clock, so the
    // pause is read from the page's times: the last key, then the write.
    await page.evaluate(() => document.addEventListener("keydown", () => (window.__lastKey = Date.now()), true));
    await typeInEditor(page, "# edited");
    await page.waitForFunction(() => window.__stub.names().includes("write_file"), null, { timeout: DEADLINE_MS });
    const [lastKey, writeAt] = await page.evaluate(() => [window.__lastKey, window.__stub.calls.find((c) => c.name === "write_file").at]);
    assert.ok(writeAt - lastKey >= AUTOSAVE_MS, `written ${writeAt - lastKey} ms after the last key`);
    const write = (await calls(page)).find((c) => c.name === "write_file");
    assert.equal(write.args.req.path, "src/billing.py");
    assert.equal(write.args.req.rev, 2);
    assert.match(write.args.req.content, /# edited$/);
    await page.waitForFunction(() => window.__stub.names().includes("sync_now"), null, { timeout: DEADLINE_MS });
    // The analysis baseline is the workspace as it opened, before any visit of the Analysis tab.
    const baseline = JSON.parse(await page.evaluate(() => localStorage.getItem("varnex-baseline-sess-1")));
    assert.deepEqual(baseline.map((f) => f.path), FILES.map((f) => f.path));
    assert.ok(!baseline.some((f) => f.content.includes("# edited")));
    await page.getByRole("tab", { name: "brief" }).click();
    await visible(page.getByRole("heading", { name: "Billing retries" }));
    assert.equal(await page.locator(".sim-brief-text b").count(), 0, "markup in the brief stays text");
    await visible(page.getByText("Make charges <b>idempotent</b>."));
    await page.getByRole("button", { name: "Simulated team" }).click();
    await visible(page.getByText("Welcome! <script>alert(1)</script> Ping me with questions."));
    await shots(page, "workspace");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("a result turns stale within 3 s of a save; test output is text", async () => {
    const page = await openWorkspace(workspaceReplies({ workspace_fingerprint: { hold: true } }));
    await openCode(page);
    await page.getByRole("button", { name: "Run tests" }).first().click();
    await visible(page.getByText("3 failing, 3 passed").or(page.getByText("1 failing, 3 passed")));
    await visible(page.getByText("Problems (1)"));
    assert.match(await page.locator(".sim-output").first().textContent(), /<img src=x onerror=alert\(1\)>/);
    assert.equal(await page.locator(".sim-output img").count(), 0);
    await page.waitForFunction(() => window.__stub.held("workspace_fingerprint") >= 1);
    await page.evaluate(() => window.__stub.answer("workspace_fingerprint", { ok: "f1" }));
    await visible(page.getByText("Tests: failed"));
    await shots(page, "test-result");
    await typeInEditor(page, "# more");
    // The first poll asked after the save is the one that must find the
    // results stale. Its time is read from the page's own call times (the
    // stub's `at`), not across the test's round trips, which a loaded machine
    // stretches; the waits are deadlines only.
    const pollAfterSave = () => {
      const all = window.__stub.calls;
      const w = all.findIndex((c) => c.name === "write_file");
      const poll = w < 0 ? undefined : all.slice(w + 1).find((c) => c.name === "workspace_fingerprint");
      // An object, so that a gap of 0 ms still ends the wait.
      return poll ? { gap: poll.at - all[w].at } : null;
    };
    const { gap } = await (await page.waitForFunction(pollAfterSave, null, { timeout: DEADLINE_MS })).jsonValue();
    assert.ok(gap < 3500, `the first poll after the save came ${gap} ms after it`);
    // Polls held from before the save saw the version the results ran on; the
    // one after it sees the saved edit.
    await page.evaluate(() => {
      while (window.__stub.held("workspace_fingerprint") > 1) window.__stub.answer("workspace_fingerprint", { ok: "f1" });
      window.__stub.answer("workspace_fingerprint", { ok: "f2" });
    });
    await visible(page.getByText("Results from an earlier version. Run the tests again to check your latest saved changes."));
    await page.context().close();
  });

  it("chat offline keeps the draft and says the team is unavailable", async () => {
    const replies = workspaceReplies({
      list_stakeholders: { seq: [{ ok: TEAM }, { err: { code: "platform_error", ref: "VARNEX-E1007", message: "load team: could not reach Varnex" } }] },
    });
    const page = await openPage(browser, { replies, storage: ONBOARDED }, { clock: true });
    await visible(page.getByRole("button", { name: "Review submission" }));
    await page.getByRole("button", { name: "Simulated team" }).click();
    await visible(page.getByText(/Ping me with questions/));
    // The silent reload 15 s later finds the platform unreachable.
    await page.clock.runFor(15_100);
    await visible(page.getByText("Cannot reach the platform. Your draft stays here until you reconnect and send it."));
    const input = page.getByRole("textbox", { name: "Message the simulated team" });
    await input.fill("  Is the refund path in scope?  ");
    await input.press("Enter");
    await visible(page.getByText("Team unavailable. Your draft is kept here. Reconnect and retry."));
    assert.equal(await count(page, "send_message"), 0);
    assert.equal(await input.inputValue(), "  Is the refund path in scope?  ");
    await page.context().close();
  });

  it("submits in order flush, analysis, messages, submit and shows the receipt", async () => {
    const page = await openWorkspace(
      workspaceReplies({ submit: { hold: true }, write_file: { hold: true }, sync_status: { ok: { ...SYNCED, phase: "saved_local", dirty_paths: ["src/billing.py"] } } }),
    );
    await openCode(page);
    await typeInEditor(page, "# last");
    await page.getByRole("button", { name: "Review submission" }).click();
    await page.getByLabel("What did you change, in one paragraph?").fill("Made charges idempotent.");
    await page.getByRole("button", { name: "Review & submit" }).click();
    const dialog = page.getByRole("dialog", { name: "Submit for review?" });
    await visible(dialog);
    await visible(dialog.getByText("1 file is saved on this device but not yet acknowledged by the server. Submitting now packages your local work."));
    // The autosave's write is still on its way: the flush cannot finish, nothing is sent.
    await page.waitForFunction(() => window.__stub.held("write_file") === 1, null, { timeout: DEADLINE_MS });
    await dialog.getByRole("button", { name: "Submit work" }).click();
    await visible(dialog.getByText("Some edits are not saved yet. Wait a moment and retry; your drafts are still open."));
    assert.equal(await count(page, "submit"), 0);
    await shots(page, "submit-dialog");
    await page.evaluate(() => window.__stub.answer("write_file", { ok: { path: "src/billing.py", content: "x", rev: 3 } }));
    await visible(page.getByText("Saved on this device", { exact: true }));
    const before = (await calls(page)).length;
    await dialog.getByRole("button", { name: "Submit work" }).click();
    await page.waitForFunction(() => window.__stub.held("submit") === 1);
    await visible(dialog.getByText("Code analysis attached."));
    const order = (await calls(page)).slice(before).map((c) => c.name);
    const at = (n) => order.indexOf(n);
    assert.ok(at("list_files") >= 0 && at("list_files") < at("read_file"), order.join(","));
    assert.ok(order.lastIndexOf("read_file") < at("list_messages") && at("list_messages") < at("submit"), order.join(","));
    const submit = (await calls(page)).find((c) => c.name === "submit");
    assert.deepEqual(Object.keys(submit.args.handoff), ["summary", "approach", "tradeoffs", "analysis", "chatSummary"]);
    assert.equal(submit.args.handoff.summary, "Made charges idempotent.");
    assert.equal(submit.args.handoff.approach, "");
    assert.deepEqual(submit.args.handoff.chatSummary, { candidateMessages: 0, stakeholderMessages: 1, threadFlaggedForReview: true });
    assert.equal(submit.args.externalAiDisclosed, false);
    assert.ok(submit.args.handoff.analysis.scope.startsWith("Heuristic static analysis"));
    await page.evaluate((r) => window.__stub.answer("submit", { ok: r }), RECEIPT);
    await visible(page.getByText("Received by Varnex"));
    await visible(page.getByText("rcpt_8842"));
    await shots(page, "receipt");
    await page.context().close();
  });

  it("holds the autosave while a sync conflict is resolved and saves once it has ended", async () => {
    const CONFLICT = { ...SYNCED, phase: "conflict", conflict_server_rev: 9, last_error: "another session changed this assignment" };
    const page = await openWorkspace(
      workspaceReplies({ sync_status: { ok: CONFLICT }, resolve_sync_conflict: { hold: true } }),
      SIZES[0],
      { clock: true },
    );
    await openCode(page);
    const banner = page.getByRole("alert").filter({ hasText: "Sync conflict" });
    await visible(banner);
    await banner.getByRole("button", { name: "Keep my version" }).click();
    await page.waitForFunction(() => window.__stub.held("resolve_sync_conflict") === 1);
    await typeInEditor(page, "# typed while resolving");
    await page.clock.runFor(AUTOSAVE_MS * 4);
    await page.keyboard.press("Control+s");
    await page.clock.runFor(AUTOSAVE_MS);
    assert.equal(await count(page, "write_file"), 0, "a save went out while the resolve ran");
    await visible(page.getByText("Unsaved changes", { exact: true }));
    await page.evaluate((s) => window.__stub.answer("resolve_sync_conflict", { ok: s }), SYNCED);
    await page.waitForFunction(() => window.__stub.names().includes("write_file"));
    const written = (await calls(page)).filter((c) => c.name === "write_file");
    assert.equal(written.length, 1);
    assert.match(written[0].args.req.content, /# typed while resolving/);
    await visible(page.getByText("Saved on this device", { exact: true }));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("keeps the editor read-only while the work is handed in, and takes edits again after a failed hand-in", async () => {
    const NOTE = "Your work is being handed in. The editor is read-only until that is done.";
    const page = await openWorkspace(workspaceReplies({ submit: { hold: true } }));
    await openCode(page);
    assert.equal(await page.getByText(NOTE).count(), 0);
    await page.getByRole("button", { name: "Review submission" }).click();
    await page.getByRole("button", { name: "Review & submit" }).click();
    const dialog = page.getByRole("dialog", { name: "Submit for review?" });
    await dialog.getByRole("button", { name: "Submit work" }).click();
    await page.waitForFunction(() => window.__stub.held("submit") === 1);
    await visible(page.getByText(NOTE));
    await page.evaluate(() => window.__stub.answer("submit", { err: { code: "platform_error", ref: "VARNEX-E1007", message: "submit: could not reach Varnex" } }));
    await visible(dialog.getByText("submit: could not reach Varnex (VARNEX-E1007)"));
    assert.equal(await page.getByText(NOTE).count(), 0);
    await dialog.getByRole("button", { name: "Keep working" }).click();
    await typeInEditor(page, "# after the failed hand-in");
    assert.match(await editorText(page), /# after the failed hand-in/);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("Analysis and Timeline load afresh on every visit; Team and Submit keep their state", async () => {
    const page = await openWorkspace(
      workspaceReplies({ diagnostics: { ok: { app_version: "0.2.1", os: "linux", arch: "x86_64", platform_host: "platform.example.test", session: { status: "active", has_platform_session: true, server_revision: 4, sync_phase: "synced", unsynced_files: 0 }, file_count: 3, event_count: 1, recent_errors: [] } } }),
      SIZES[0],
      { clock: true },
    );
    // The team's timed reload would load the team again on a slow run: from
    // here no timer fires, so every load counted is a panel made anew.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await page.getByRole("button", { name: "Simulated team" }).click();
    const side = page.getByRole("complementary", { name: "Side panel" });
    const draft = side.getByRole("textbox", { name: "Message the simulated team" });
    await draft.fill("half a thought");
    await side.getByRole("tab", { name: "Submit" }).click();
    await side.getByLabel("Approach & key decisions").fill("Keys per charge.");
    for (let visit = 1; visit <= 2; visit++) {
      await side.getByRole("tab", { name: "Timeline" }).click();
      await visible(side.getByText("session_started"));
      await visible(side.getByText("sync Saved remotely unsynced 0", { exact: false }));
      await side.getByRole("tab", { name: "Analysis" }).click();
      await visible(side.getByText("files changed"));
      assert.equal(await count(page, "get_events"), visit);
      assert.equal(await count(page, "diagnostics"), visit);
    }
    await side.getByRole("tab", { name: "Team" }).click();
    assert.equal(await draft.inputValue(), "half a thought");
    assert.equal(await count(page, "list_stakeholders"), 1, "the team panel was not created again");
    await side.getByRole("tab", { name: "Submit" }).click();
    assert.equal(await side.getByLabel("Approach & key decisions").inputValue(), "Keys per charge.");
    await page.context().close();
  });

  it("with the submit panel open, one click on Simulated team shows the team; a second hides the panel", async () => {
    const page = await openWorkspace(workspaceReplies());
    await page.getByRole("button", { name: "Review submission" }).click();
    const side = page.getByRole("complementary", { name: "Side panel" });
    await visible(side.getByLabel("Approach & key decisions"));
    const team = page.getByRole("button", { name: "Simulated team" });
    await team.click();
    await visible(side.getByText("Welcome! <script>alert(1)</script> Ping me with questions."));
    assert.equal(await side.getByRole("tab", { name: "Team" }).getAttribute("aria-selected"), "true");
    assert.equal(await team.getAttribute("aria-pressed"), "true");
    await team.click();
    await side.waitFor({ state: "hidden" });
    assert.equal(await team.getAttribute("aria-pressed"), "false");
    await page.context().close();
  });

  it("a receipt without a platform id shows the unavailable state", async () => {
    const page = await openPage(browser, {
      replies: { ...signedIn(), session_status: { ok: { ...SESSION, status: "submitted" } }, get_receipt: { ok: { ...RECEIPT, platform_receipt_id: null } } },
      storage: ONBOARDED,
    });
    for (const t of ["Receipt unavailable", "Not acknowledged in this receipt", "Not confirmed in this receipt", "local-sub-1"]) {
      await visible(page.getByText(t, { exact: true }));
    }
    await page.context().close();
  });
});

describe("a sign-in that ends under the workspace", () => {
  const EXPIRED = "Your sign-in expired. Please sign in again.";
  const FAILED = { ...SYNCED, phase: "sync_failed", dirty_paths: ["src/billing.py"], last_error: "session expired; please sign in again" };
  const signedInThen = (after) => ({ seq: [{ ok: { signed_in: true, email: "casey@example.test", expires_at: 1900000000 } }, { ok: after }] });

  it("says so when a refused sync left the candidate signed out, and Sign in again saves first and goes to the sign-in", async () => {
    const page = await openWorkspace(
      workspaceReplies({ sync_now: { ok: FAILED }, auth_session: signedInThen({ signed_in: false, email: null, expires_at: null }) }),
      SIZES[1],
    );
    await page.locator(".sim-statusbar .sim-statusbtn").first().click();
    const banner = page.getByRole("alert").filter({ hasText: EXPIRED });
    await visible(banner);
    await visible(page.getByRole("button", { name: "Sync failed — retry" }));
    assert.deepEqual(await violations(page), []);
    await banner.getByRole("button", { name: "Sign in again" }).click();
    await visible(page.getByRole("heading", { name: "Sign in to Varnex" }));
    await visible(page.getByText(EXPIRED));
    await page.context().close();
  });

  it("after signing in again the workspace syncs at once and opens the file that was open", async () => {
    // The clock stands still: no timed sync can be what sends the work.
    const page = await openWorkspace(
      workspaceReplies({
        sync_now: { seq: [{ ok: FAILED }, { ok: { ...SYNCED, server_revision: 5 } }] },
        sync_status: { ok: FAILED },
        auth_session: { seq: [{ ok: { signed_in: true, email: "casey@example.test", expires_at: 1900000000 } }, { ok: { signed_in: false, email: null, expires_at: null } }, { ok: { signed_in: true, email: "casey@example.test", expires_at: 1900000000 } }] },
      }),
      SIZES[0],
      { clock: true },
    );
    await openCode(page);
    await typeInEditor(page, "# retried");
    await page.locator(".sim-statusbar .sim-statusbtn").first().click();
    const banner = page.getByRole("alert").filter({ hasText: EXPIRED });
    await visible(banner);
    await banner.getByRole("button", { name: "Sign in again" }).click();
    await visible(page.getByRole("heading", { name: "Sign in to Varnex" }));
    const written = (await calls(page)).filter((c) => c.name === "write_file");
    assert.equal(written.length, 1);
    assert.match(written[0].args.req.content, /# retried/);
    assert.equal(await count(page, "sync_now"), 1);

    await page.evaluate(() => window.__stub.emit("auth-changed", { signed_in: true, email: "casey@example.test", expires_at: 1900000000 }));
    await visible(page.getByRole("button", { name: "Review submission" }));
    await page.waitForFunction(() => window.__stub.names().filter((n) => n === "sync_now").length === 2);
    await visible(page.locator(".sim-topbar").getByText("Saved remotely", { exact: true }));
    await visible(openFiles(page).getByRole("button", { name: "billing.py", exact: true }));
    await page.waitForFunction(() => document.querySelector(".monaco-editor .view-lines")?.textContent.includes("charge"));
    assert.equal(await page.getByText(EXPIRED).count(), 0);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      assert.deepEqual(await violations(page), [], `at ${size.width}`);
    }
    await screenshot(page, "workspace-after-sign-in-again.png");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("says nothing of the sign-in when the failed sync left it in place", async () => {
    const page = await openWorkspace(workspaceReplies({ sync_now: { ok: { ...FAILED, last_error: "could not reach Varnex: connection refused" } } }));
    await page.locator(".sim-statusbar .sim-statusbtn").first().click();
    await visible(page.getByRole("button", { name: "Sync failed — retry" }));
    await page.waitForFunction(() => window.__stub.names().filter((n) => n === "auth_session").length >= 2);
    await settle(page);
    assert.equal(await page.getByText(EXPIRED).count(), 0);
    await page.context().close();
  });
});

describe("keyboard and focus", () => {
  it("runs the palette by keyboard only", async () => {
    const page = await openWorkspace(workspaceReplies());
    await page.keyboard.press("Control+k");
    const field = page.getByRole("combobox", { name: "Type a file name or command" });
    await visible(field);
    assert.equal(await field.evaluate((el) => el === document.activeElement), true);
    const palette = page.getByRole("dialog", { name: "Command palette" });
    assert.equal(await palette.getByRole("option").count(), 3 + 6);
    await page.keyboard.type("qqqq");
    await visible(page.getByText("No matches."));
    await page.keyboard.press("Enter");
    await visible(field);
    await page.keyboard.press("Control+a");
    await page.keyboard.type("billing");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.locator('[role=option][aria-selected=true]').textContent(), "🐍 tests/test_billing.py".replace("🐍", "🐍"));
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await visible(openFiles(page).getByRole("button", { name: "billing.py", exact: true }));
    // From inside the editor too: the editor does not take the shortcut for itself.
    await page.locator(".monaco-editor textarea").first().focus();
    await page.keyboard.press("Control+k");
    await visible(field);
    await page.keyboard.type("submit");
    await page.keyboard.press("Enter");
    await visible(page.getByRole("button", { name: "Review & submit" }));
    await page.context().close();
  });

  it("a highlighted action's hint in the palette reads at 4.5:1", async () => {
    const page = await openWorkspace(workspaceReplies());
    await page.keyboard.press("Control+k");
    await page.keyboard.type("run");
    const selected = page.locator("[role=option][aria-selected=true]");
    await visible(selected.getByText("public suite"));
    await stillFrames(page);
    assert.deepEqual(await violations(page), []);
    await page.context().close();
  });

  it("at 1100 × 700 the rail's brief and the Timeline are named panels that Tab reaches and the keys scroll", async () => {
    const longBrief = `# Billing retries\n\n${Array.from({ length: 40 }, (_, i) => `- Requirement ${i + 1}: keep charges idempotent.`).join("\n")}\n`;
    const events = Array.from({ length: 60 }, (_, i) => ({ seq: i + 1, ts: "2026-12-15T09:00:00Z", kind: `step_${i + 1}`, payload: {} }));
    const page = await openWorkspace(
      workspaceReplies({
        read_file: {
          when: [
            [{ path: "BRIEF.md" }, { ok: { path: "BRIEF.md", content: longBrief, rev: 1 } }],
            [{ path: ".varnex/milestones.json" }, { err: { code: "not_found", ref: "VARNEX-E1005", message: "no such file" } }],
          ],
          otherwise: { ok: { path: "src/billing.py", content: CODE, rev: 2 } },
        },
        get_events: { ok: events },
        diagnostics: { ok: { app_version: "0.2.1", os: "linux", arch: "x86_64", platform_host: "platform.example.test", session: { status: "active", has_platform_session: true, server_revision: 4, sync_phase: "synced", unsynced_files: 0 }, file_count: 3, event_count: 60, recent_errors: [] } },
      }),
      SIZES[1],
    );
    const scrolls = async (tab, name) => {
      await tab.click();
      await tab.focus();
      await page.keyboard.press("Tab");
      const panel = page.getByRole("tabpanel", { name });
      assert.equal(await panel.evaluate((el) => el === document.activeElement), true, `Tab does not reach the ${name} panel`);
      assert.ok(await panel.evaluate((el) => el.scrollHeight > el.clientHeight), `the ${name} panel fits; the case needs one that scrolls`);
      await page.keyboard.press("PageDown");
      await page.waitForFunction((el) => el.scrollTop > 0, await panel.elementHandle());
    };
    const rail = page.getByRole("complementary", { name: "Brief and files" });
    await scrolls(rail.getByRole("tab", { name: "brief" }), "brief");
    await visible(rail.getByText("Requirement 40", { exact: false }));
    await page.getByRole("button", { name: "Simulated team" }).click();
    const side = page.getByRole("complementary", { name: "Side panel" });
    await side.getByRole("tab", { name: "Timeline" }).click();
    await visible(side.getByText("step_60"));
    await scrolls(side.getByRole("tab", { name: "Timeline" }), "Timeline");
    await stillFrames(page);
    assert.deepEqual(await violations(page), []);
    await page.context().close();
  });

  it("× closes a tab on Enter or Space without activating it; shortcuts sleep while the workspace is hidden", async () => {
    const page = await openWorkspace(workspaceReplies());
    await openCode(page);
    await page.getByRole("button", { name: "test_billing.py", exact: true }).click();
    await visible(openFiles(page).getByRole("button", { name: "test_billing.py", exact: true }));
    const close = page.getByRole("button", { name: "Close src/billing.py" });
    await close.focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.querySelector('[aria-label="Close src/billing.py"]'));
    assert.equal(await openFiles(page).getByRole("button", { name: "test_billing.py", exact: true }).getAttribute("aria-current"), "true");
    const close2 = page.getByRole("button", { name: "Close tests/test_billing.py" });
    await close2.focus();
    await page.keyboard.press(" ");
    await visible(page.getByText("No file open"));
    assert.deepEqual(await shortfalls(page, ".sim-editor-host"), []);
    await page.getByRole("button", { name: "← Home" }).click();
    await visible(page.getByRole("navigation", { name: "Main" }));
    await page.keyboard.press("Control+k");
    await settle(page);
    // Counted hidden or not: a hidden workspace must not open an unseen palette either.
    assert.equal(await page.locator('[role="combobox"][aria-label="Type a file name or command"]').count(), 0);
    await page.context().close();
  });

  it("the quit dialog keeps and returns focus; every control shows its focus ring", async () => {
    const page = await openWorkspace(workspaceReplies({ sync_status: { ok: { ...SYNCED, phase: "saved_local", dirty_paths: ["src/billing.py"] } } }));
    const trigger = page.getByRole("button", { name: "Review submission" });
    await trigger.focus();
    await page.evaluate(() => window.__stub.emit("window-close-requested", null));
    const dialog = page.getByRole("dialog", { name: "Quit with unpersisted work?" });
    await visible(dialog);
    await visible(dialog.getByText("1 file is saved on this device"));
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      assert.equal(await dialog.evaluate((d) => d.contains(document.activeElement)), true);
    }
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
    assert.equal(await trigger.evaluate((el) => el === document.activeElement), true);
    // Tab through the workspace: every stop draws a ring of at least 3:1 against what lies around it.
    await openCode(page);
    await page.getByRole("button", { name: "Review submission" }).focus();
    const stops = await focusRings(page, 30);
    assert.ok(stops.some((r) => r.label === "Close src/billing.py"), stops.map((r) => r.label).join(" | "));
    assertRings(assert, stops);
    await page.context().close();
  });
});

describe("an assignment link during a session", () => {
  it("shows its dialog over the workspace, answered by keys and by pointer; the workspace's Tab order is whole again after it, and accepting shows the task", async () => {
    const page = await openWorkspace(
      workspaceReplies({
        assignment_link_take: { seq: [{ ok: null }, { ok: "inv-in-session" }] },
        eng_accept_invitation: { ok: "att-linked" },
        eng_list_tasks: { ok: { attempts: [], invitations: [], inboxVerified: true } },
        eng_authored_view: { hold: true },
      }),
    );
    const review = page.getByRole("button", { name: "Review submission" });
    const dialog = page.getByRole("dialog", { name: "Open this assignment?" });
    const active = () => page.evaluate(() => document.activeElement?.textContent);
    for (const answer of ["Return", "click"]) {
      await review.focus();
      await page.evaluate(() => window.__stub.emit("assignment-link", null));
      await visible(dialog.getByText("inv-in-session"));
      await page.waitForFunction(() => document.activeElement?.textContent === "Not now");
      if (answer === "Return") {
        await page.keyboard.press("Tab");
        assert.equal(await active(), "Accept and open");
        await page.keyboard.press("Tab");
        assert.equal(await active(), "Not now");
        await screenshot(page, "sim-link-dialog-in-session.png");
        await assertAccessible(page, "an assignment link's dialog over the workspace");
        await page.keyboard.press("Enter");
      } else {
        await dialog.getByRole("button", { name: "Not now" }).click();
      }
      await dialog.waitFor({ state: "detached" });
      await page.waitForFunction(() => document.activeElement?.textContent === "Review submission");
      // Tab goes on through the workspace.
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => !!document.activeElement?.closest(".sim-workspace") && document.activeElement.textContent !== "Review submission"), true, `Tab moves on after ${answer}`);
    }
    // Accepting opens the task, in the shell, which the frame then shows.
    await page.evaluate(() => window.__stub.emit("assignment-link", null));
    await dialog.getByRole("button", { name: "Accept and open" }).click();
    await page.waitForFunction(() => window.__stub.names().includes("eng_authored_view"));
    await visible(page.getByRole("navigation", { name: "Main" }));
    assert.equal(await review.isVisible(), false, "the workspace is hidden behind the shell");
    assert.deepEqual((await calls(page)).filter((c) => c.name === "eng_accept_invitation").map((c) => c.args), [{ invitationId: "inv-in-session" }]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("sample workspace", () => {
  it("shows Home with the sample's session and the Passport, each leading within the sample", async () => {
    const page = await openPage(browser, {
      replies: {
        sample_checks: { ok: { runtime: true, storage: true, version: "v20.11.1" } },
        profile_overview: { err: { code: "auth_required", ref: "VARNEX-E1008", message: "sign in first, then open your profile" } },
      },
    });
    await page.getByRole("button", { name: "Explore a sample workspace" }).click();
    const views = page.getByRole("navigation", { name: "Sample views" });
    await views.getByRole("button", { name: "home" }).click();
    await visible(page.getByRole("heading", { name: "Home", exact: true }));
    await visible(page.getByText("Your projects, assignments and reports."));
    await visible(page.getByText("Varnex sample project · Timer running"));
    assert.equal(await page.getByText("This view is not part of the sample yet.").count(), 0);
    await shots(page, "sample-home");
    await page.getByRole("button", { name: "Return to task" }).click();
    await visible(page.getByRole("button", { name: "Review submission" }));
    await views.getByRole("button", { name: "profile" }).click();
    await visible(page.getByRole("heading", { name: "Engineering Passport" }));
    await visible(page.getByText("Your Engineering Passport could not be loaded"));
    await visible(page.getByText("sign in first, then open your profile (VARNEX-E1008)"));
    await shots(page, "sample-passport");
    // The sample answers the workspace's sync state for Home too.
    assert.deepEqual((await names(page)).filter((n) => n === "sync_status"), []);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("opened with nothing focused (the window's event), it focuses its check's heading, and again each time the check is shown", async () => {
    const page = await openPage(browser, { replies: { sample_checks: { ok: { runtime: true, storage: true, version: "v20.11.1" } } } });
    await visible(page.getByRole("button", { name: "Explore a sample workspace" }));
    await page.evaluate(() => {
      document.activeElement?.blur();
      window.dispatchEvent(new Event("varnex-sample-open"));
    });
    await focusOnHeading(page, "Ready when you are.");
    const views = page.getByRole("navigation", { name: "Sample views" });
    await views.getByRole("button", { name: "home" }).click();
    await page.evaluate(() => document.activeElement?.blur());
    await views.getByRole("button", { name: "setup" }).dispatchEvent("click");
    await focusOnHeading(page, "Ready when you are.");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("opening it, and Home from its workspace, leave the focus on the heading shown, not the body", async () => {
    const page = await openPage(browser, { replies: { sample_checks: { ok: { runtime: true, storage: true, version: "v20.11.1" } } } });
    const explore = page.getByRole("button", { name: "Explore a sample workspace" });
    await explore.focus();
    await page.keyboard.press("Enter");
    await focusOnHeading(page, "Ready when you are.");
    await page.getByRole("button", { name: "Check environment" }).click();
    await page.getByRole("button", { name: "Open sample workspace →" }).click();
    const home = page.locator(".sim-workspace").getByRole("button", { name: "← Home" });
    await home.focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement !== document.body && /^H[1-6]$/.test(document.activeElement.tagName));
    assert.equal(await page.evaluate(() => !!document.activeElement.closest("[hidden]")), false, "the heading is in the view shown");
    await screenshot(page, "sample-home-after-workspace.png");
    await assertAccessible(page, "the sample's Home after the workspace");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("checks first, opens the workbench, keeps an edit across openings and hands calls back on exit", async () => {
    const page = await openPage(browser, {
      replies: { sample_checks: { seq: [{ hold: true }, { ok: { runtime: true, storage: true, version: "v20.11.1" } }] } },
    });
    await page.getByRole("button", { name: "Explore a sample workspace" }).click();
    await visible(page.getByRole("heading", { name: "Ready when you are." }));
    const open = page.getByRole("button", { name: "Open sample workspace →" });
    assert.equal(await open.isDisabled(), true);
    await page.getByRole("button", { name: "Check environment" }).click();
    await visible(page.getByText("Checking…").first());
    assert.equal(await open.isDisabled(), true, "waits for both checks");
    await page.evaluate(() => window.__stub.answer("sample_checks", { ok: { runtime: true, storage: false, version: "v20.11.1" } }));
    await visible(page.getByText("Needs attention · Check disk space and directory permissions"));
    assert.equal(await open.isDisabled(), true);
    await page.getByRole("button", { name: "Retry checks" }).click();
    await visible(page.getByText("Passed · v20.11.1"));
    await shots(page, "sample-setup");
    await open.click();
    const ws = page.locator(".sim-workspace");
    await visible(ws.getByRole("button", { name: "checks.mjs" }));
    await ws.getByRole("button", { name: "checks.mjs" }).click();
    await visible(page.locator(".monaco-editor .view-lines"));
    await typeInEditor(page, "// try");
    await settle(page);
    assert.doesNotMatch(await editorText(page), /\/\/ try/, "the provided tests are read-only");
    await ws.getByRole("button", { name: "retry.mjs" }).click();
    await visible(openFiles(page).getByRole("button", { name: "retry.mjs", exact: true }));
    await typeInEditor(page, "// sample edit");
    await page.waitForFunction(() => (localStorage.getItem("varnex-explicit-sample-files-v1") || "").includes("// sample edit"), null, { timeout: DEADLINE_MS });
    const inStub = await names(page);
    assert.deepEqual(inStub.filter((n) => ["list_files", "read_file", "write_file", "sync_status"].includes(n)), [], "the sample answers its own calls");
    await page.getByRole("button", { name: "Exit sample" }).click();
    await visible(page.getByRole("heading", { name: "Sign in to Varnex" }));
    await page.waitForFunction(() => window.__stub.names().filter((n) => n === "auth_session").length >= 2);
    await page.getByRole("button", { name: "Explore a sample workspace" }).click();
    await page.getByRole("navigation", { name: "Sample views" }).getByRole("button", { name: "workspace" }).click();
    await page.locator(".sim-workspace").getByRole("button", { name: "retry.mjs" }).click();
    await visible(page.locator(".monaco-editor .view-lines"));
    await page.waitForFunction(() => document.querySelector(".monaco-editor .view-lines").textContent.replace(/\u00a0/g, " ").includes("// sample edit"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
