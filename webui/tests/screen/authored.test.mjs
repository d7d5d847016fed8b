// The authored task view against the stub channel: setup with its checks,
// Start, the receipt and the copies kept on this computer; and the workbench
// terminal on a page of its own.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { build } from "vite";
import { calls, cutWithoutTitle, focusOnHeading, launch, ONBOARDED, openPage, screenshot, signedIn, SIZES, visible } from "./harness.mjs";
import { assertAccessible, violations } from "./axe.mjs";

let browser;
let terminalOut;
before(async () => {
  terminalOut = mkdtempSync(join(tmpdir(), "varnex-terminal-page-"));
  await build({
    configFile: new URL("../../vite.config.ts", import.meta.url).pathname,
    root: new URL("./terminal-page/", import.meta.url).pathname,
    build: { outDir: terminalOut, emptyOutDir: true },
    logLevel: "error",
  });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  if (terminalOut) rmSync(terminalOut, { recursive: true, force: true });
});

const ID = "0b6f2f4e-3c1a-4d5e-9f00-2a7b8c9d0e1f";
const DIR = `/home/casey/Documents/Varnex/${ID}/ledger-api`;
const LONG_DIR = `/home/casey-rivera-at-acme/Documents/Varnex projects for employers/${ID}/ledger-api-reconciliation-service`;
const FAILED = (message, code = "platform") => ({ err: { code, ref: "VARNEX-E1007", message } });

const ROW = (over = {}) => ({
  id: ID, kind: "authored", status: "accepted", roleTitle: "Backend engineer", organizationName: "Acme Payments",
  allowedMinutes: 90, startedAt: null, dueAt: null, submittedAt: null, createdAt: "2025-03-01T09:00:00Z", reportReleased: false,
  ...over,
});
const VIEW = (attempt = {}, over = {}) => ({
  serverNow: new Date().toISOString(),
  attempt: { id: ID, status: "accepted", consentedAt: "2025-03-15T09:00:00Z", preflightRuntime: null, dueAt: null, window: "open", allowedMinutes: 90, extensionMinutes: 15, ...attempt },
  role: { title: "Backend engineer", organizationName: "Acme Payments" },
  task: {
    title: "Reconcile the ledger", summary: "Duplicate ledger rows appear after retries.", specialtyTrack: "backend", scenarioKey: "ledger-v1",
    context: "The ledger service.", task: "Stop the duplicates.", outcomes: ["Retries never duplicate a row."],
    acceptanceCriteria: [{ id: "AC-1", text: "No duplicates." }], constraints: [], outOfScope: [], aiPolicy: "AI assistants are allowed; say which.",
    interface: null, howReviewed: [{ label: "Correctness", explanation: "Hidden tests." }], accommodations: [],
    setupInstructions: "Create a virtual environment if you like.",
    environment: { label: "Python 3.12", runtime: "python", testCommand: "python -m unittest", publicTestCommand: "python -m unittest discover -s tests", setupCommands: ["python -m venv .venv"], setupMinutes: 10, taskMinutes: 75 },
    submission: { handoffPrompts: [{ id: "risks", label: "Risks", help: null }], requirements: [] },
  },
  publicRuns: { used: 0, limit: 3, minGapSeconds: 60, latest: null },
  evaluation: null,
  receipt: null,
  ...over,
});
const LOCAL = (folderState, over = {}) => ({
  local: folderState === "not_created" ? null : {
    attemptId: ID, projectDir: DIR, starterRoot: "ledger-api", starterSha256: "fedcba9876543210".repeat(4),
    materializedAt: "2025-03-15T09:05:00Z", starterFiles: [{ path: "app.py", bytes: 10, sha256: "a" }, { path: "tests/test_app.py", bytes: 20, sha256: "b" }],
    lastPackage: null, receipt: null,
  },
  plannedProjectDir: DIR,
  folderState,
  lastAccepted: null,
  ...over,
});
const REPORT = (checks) => ({
  checkedAt: "2025-03-15T09:10:00Z",
  checks: checks.map(([id, status]) => ({ id, label: `The ${id} check`, status, detail: `${id} detail`, fix: status === "fail" ? `Fix ${id}.` : null })),
  ready: !checks.some(([, s]) => s === "fail"),
});
const FROZEN = (over = {}) => ({
  clientSubmissionId: "cs-77", attemptId: ID, frozenAt: "2025-03-15T11:00:00Z", archiveSha256: "ab".repeat(32), archiveBytes: 5120,
  root: "ledger-api", files: [{ path: "app.py", bytes: 10, sha256: "a" }], handoff: { risks: "None known." }, aiUse: "None.",
  state: "frozen", sendAttempts: 0, lastAttemptAt: null, lastError: null, receipt: null, receiptMatches: null,
  ...over,
});
const RECEIPT = (over = {}) => ({
  submissionId: "sub-77", clientSubmissionId: "cs-77", scenarioVersion: 4, submittedAt: "2025-03-15T11:00:05Z",
  archiveSha256: "cd".repeat(32), archiveBytes: 6144, clientArchive: { sha256: "ab".repeat(32), bytes: 5120 },
  files: [{ path: "app.py", bytes: 10 }], proves: ["Varnex received these files."], doesNotProve: ["Who wrote them."], late: false,
  ...over,
});

async function openTask(page, row = "Continue setup: Backend engineer") {
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
  await page.getByRole("button", { name: row }).click();
}

async function looks(page, name) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await screenshot(page, `${name}-${size.width}x${size.height}.png`);
    assert.deepEqual(await violations(page), [], `${name} at ${size.width}`);
  }
  await page.setViewportSize(SIZES[0]);
}

// Tabs through the page; returns the controls that took the focus without a ring.
async function ringless(page, presses) {
  const missing = [];
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press("Tab");
    const el = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      const st = getComputedStyle(el);
      const shown = (st.outlineStyle !== "none" && parseFloat(st.outlineWidth) > 0) || st.boxShadow !== "none";
      return shown ? "" : el.outerHTML.slice(0, 80);
    });
    if (el) missing.push(el);
  }
  return missing;
}

describe("authored task setup", () => {
  it("states the terms and consents by keyboard, with a ring on every control", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ROW()], invitations: [], inboxVerified: true } },
        eng_authored_view: { ok: VIEW({ consentedAt: null }) },
        eng_authored_local: { ok: LOCAL("not_created") },
        eng_authored_action: { seq: [FAILED("consent failed: try again"), { ok: VIEW() }] },
        eng_authored_preflight: { hold: true },
      },
      storage: ONBOARDED,
    });
    await openTask(page);
    await visible(page.getByRole("heading", { name: "Prepare for the task" }));
    await focusOnHeading(page, "Prepare for the task");
    for (const text of [
      "105 minutes from the moment you press Start (including a 15-minute extension). The task is designed for about 75 minutes of work.",
      "About 10 minutes before you start, never timed",
      "Short handoff answers: Risks.",
      "Run once during setup: python -m venv .venv",
      "Answer at least one handoff question.",
      "During the setup checks, runs python --version and a one-line import of the standard test runner to confirm they work. It never runs your project's code.",
    ]) {
      await visible(page.getByText(text, { exact: true }));
    }
    const box = page.getByLabel("I have read the above and will do this task myself.");
    await box.focus();
    await page.keyboard.press("Space");
    assert.equal(await box.isChecked(), true);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await visible(page.getByRole("alert").filter({ hasText: "consent failed: try again (VARNEX-E1007)" }));
    await page.getByRole("button", { name: "Continue to setup" }).press("Enter");
    await visible(page.getByRole("heading", { name: "Set up on your computer" }));
    await focusOnHeading(page, "Set up on your computer");
    assert.deepEqual((await calls(page)).filter((c) => c.name === "eng_authored_action").map((c) => c.args.action), ["consent", "consent"]);
    await page.locator("body").focus();
    assert.deepEqual(await ringless(page, 24), []);
    await page.context().close();
  });

  it("creates the project, checks the computer and goes on without an unavailable runner", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ROW()], invitations: [], inboxVerified: true } },
        eng_authored_view: { ok: VIEW() },
        eng_authored_local: { seq: [{ ok: LOCAL("not_created") }, { ok: LOCAL("ready") }] },
        eng_authored_frozen: { ok: null },
        eng_authored_prepare: { ok: LOCAL("ready").local },
        eng_editors: { ok: { vscode: true, cursor: false } },
        eng_authored_preflight: { seq: [{ ok: REPORT([["python", "pass"], ["disk", "fail"]]) }, { ok: REPORT([["python", "pass"], ["disk", "warn"]]) }] },
        eng_authored_run_tests: { hold: true },
        eng_authored_action: { ok: VIEW({ status: "preflight_passed", preflightRuntime: "Python 3.12.4" }) },
      },
      storage: ONBOARDED,
    });
    await openTask(page);
    await visible(page.getByRole("heading", { name: "Set up on your computer" }));
    // The computer check runs by itself once the step shows.
    await visible(page.getByText("1 problem blocks setup. Fix it and check again."));
    await visible(page.getByText("Fix disk."));
    const commit = page.locator(".authored-commit");
    assert.equal(
      (await commit.locator("p").first().innerText()).trim(),
      "Before you finish: Create the project folder. Fix the failed checks on this computer. Run the test environment check.",
    );
    await page.getByRole("button", { name: "Create project" }).click();
    await visible(page.getByText("2 starter files from the published task fedcba987654…"));
    assert.equal(await page.getByRole("group", { name: "Project folder path" }).locator("code").innerText(), DIR);
    await visible(page.getByRole("button", { name: "Open in VS Code" }));
    await page.getByRole("button", { name: "Check again" }).first().click();
    await visible(page.getByText("Ready. The warnings do not block you: public tests still run on Varnex's test runner."));
    const preflight = (await calls(page)).filter((c) => c.name === "eng_authored_preflight").map((c) => c.args);
    assert.deepEqual(preflight[0], { attemptId: ID, runtime: "python", runtimeLabel: "Python 3.12", testCommand: "python -m unittest discover -s tests" });
    assert.equal(preflight.length, 2, "the check ran once by itself and once on its button");
    const names = (await calls(page)).map((c) => c.name);
    assert.ok(names.indexOf("eng_authored_prepare") < names.lastIndexOf("eng_authored_local"), "the folder is read again after it is created");

    await page.getByRole("button", { name: "Run environment check" }).click();
    await visible(page.getByRole("button", { name: "Checking…" }));
    await page.evaluate(() =>
      window.__stub.answer("eng_authored_run_tests", {
        ok: { purpose: "environment_check", status: "runner_unavailable", tests: [], output: "no runner", runnerLabel: null, isolated: null, durationMs: null, createdAt: null },
      }),
    );
    await visible(page.locator(".eng-steps").getByText("Runner unavailable", { exact: true }));
    await visible(page.getByText("Setup is complete. Finishing it does not start the timer."));
    const go = page.getByRole("button", { name: "Continue without the runner check" });
    assert.equal(await go.isDisabled(), false);
    await looks(page, "authored-setup");
    await go.click();
    await visible(page.getByRole("heading", { name: "Ready to start" }));
    await visible(page.getByText("Python 3.12.4"));
    const action = (await calls(page)).find((c) => c.name === "eng_authored_action");
    assert.deepEqual(action.args, { attemptId: ID, action: "environment_ready", continueWithoutCheck: true });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("keeps Start disabled while the folder is missing, and starts once it is back", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ROW({ status: "preflight_passed" })], invitations: [], inboxVerified: true } },
        eng_authored_view: { ok: VIEW({ status: "preflight_passed" }) },
        eng_authored_local: { seq: [{ ok: LOCAL("missing", { plannedProjectDir: LONG_DIR, lastAccepted: { revision: 3, acceptedAt: "2025-03-15T09:30:00Z" } }) }, { ok: LOCAL("ready") }] },
        eng_authored_action: { seq: [FAILED("start failed: the window is closed"), { ok: VIEW({ status: "in_progress", dueAt: new Date(Date.now() + 3600_000).toISOString() }) }] },
      },
      storage: ONBOARDED,
    });
    await openTask(page, "Start task: Backend engineer");
    await visible(page.getByRole("heading", { name: "Ready to start" }));
    await visible(page.getByText("Setup finished."));
    const start = page.getByRole("button", { name: "Start the 105-minute task" });
    await visible(page.getByText("The project folder must be in place before you start."));
    assert.equal(await start.isDisabled(), true);
    await visible(page.getByText("The project folder is missing"));
    await visible(page.getByText(/^Varnex has a backup from .+ \(version 3\)\. Recreating writes Varnex's latest saved copy/));
    await looks(page, "authored-ready-missing");
    await page.setViewportSize(SIZES[1]);
    assert.equal(await cutWithoutTitle(page, ".eng-path"), "", "the folder path at 1100 px");
    await page.setViewportSize(SIZES[0]);
    await page.getByRole("button", { name: "Check again" }).click();
    await visible(page.getByText("The timer starts on Varnex’s server the moment you press Start."));
    await start.click();
    await visible(page.getByRole("alert").filter({ hasText: "start failed: the window is closed (VARNEX-E1007)" }));
    await start.click();
    await visible(page.getByRole("main", { name: "Workbench: Reconcile the ledger" }));
    const actions = (await calls(page)).filter((c) => c.name === "eng_authored_action").map((c) => c.args.action);
    assert.deepEqual(actions, ["start", "start"]);
    await page.context().close();
  });
});

describe("authored receipt", () => {
  it("shows the receipt with a sealed copy that does not match, the evaluation and the released report", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ROW({ status: "submitted", reportReleased: true })], invitations: [], inboxVerified: true } },
        eng_authored_view: { ok: VIEW({ status: "submitted" }, { evaluation: "released", receipt: RECEIPT({ late: true }) }) },
        eng_authored_local: { ok: LOCAL("ready") },
        eng_authored_frozen: { ok: FROZEN({ state: "accepted", archiveSha256: "ef".repeat(32) }) },
        eng_authored_report: {
          ok: {
            summary: "Solid fix with a clear test.", reviewerNote: "Nice handoff.",
            acceptance: [{ id: "AC-1", text: "No duplicates.", state: "confirmed" }, { id: "AC-2", text: "Logged.", state: "unknown" }],
            criteria: [{ id: "c1", label: "Correctness", stateLabel: "Strong", rationale: "All hidden tests pass." }],
            limitations: ["One run only."],
          },
        },
      },
      storage: ONBOARDED,
    });
    await openTask(page, "Open report: Backend engineer");
    await visible(page.getByRole("heading", { name: "Submission receipt" }));
    await visible(page.getByText("Received by Varnex"));
    await visible(page.getByText("Late", { exact: true }));
    await visible(page.getByText("SHA-256 of the 5.0 KB archive sealed on your computer. It does not match the copy this computer kept."));
    await visible(page.getByText("Reconcile the ledger · version 4"));
    await visible(page.getByText("The hiring team released your report."));
    await visible(page.getByRole("heading", { name: "Your report" }));
    await visible(page.getByText("Correctness · Strong"));
    await visible(page.getByText("No result"));
    assert.equal(await page.getByText("Duplicate ledger rows appear after retries.").count(), 0, "no summary once submitted");
    const frozenReads = (await calls(page)).filter((c) => c.name === "eng_authored_frozen").length;
    assert.ok(frozenReads >= 2, "the sealed copy is read again when the stage is submitted");
    await looks(page, "authored-receipt");
    await page.context().close();
  });

  it("shows the receipt kept on this computer while Varnex cannot be reached", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ROW({ status: "submitted" })], invitations: [], inboxVerified: true } },
        eng_authored_view: { seq: [FAILED("could not reach Varnex: connection refused"), { ok: VIEW({ status: "submitted" }, { evaluation: "pending", receipt: RECEIPT() }) }] },
        eng_authored_local: { ok: LOCAL("ready") },
        eng_authored_frozen: { ok: FROZEN({ state: "accepted", receipt: RECEIPT({ scenarioVersion: null }), receiptMatches: true }) },
      },
      storage: ONBOARDED,
    });
    await openTask(page, "View submission: Backend engineer");
    await visible(page.getByText("Copy saved on this computer"));
    await visible(page.getByText("Varnex cannot be reached right now. This is the receipt Varnex returned when it accepted your submission."));
    await visible(page.getByText("could not reach Varnex: connection refused (VARNEX-E1007)"));
    await visible(page.getByText("This task", { exact: true }));
    await visible(page.getByText(/It matches the copy this computer kept, and Varnex checked every file against it\./));
    await looks(page, "authored-offline-receipt");
    await page.getByRole("button", { name: "Try again" }).click();
    await visible(page.getByText("Your submission is being evaluated."));
    await page.context().close();
  });

  it("offers only sending the sealed copy again when Varnex never answered", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ROW({ status: "in_progress" })], invitations: [], inboxVerified: true } },
        eng_authored_view: { seq: [FAILED("could not reach Varnex: timed out"), { ok: VIEW({ status: "submitted" }, { evaluation: "pending", receipt: RECEIPT() }) }] },
        eng_authored_local: { ok: LOCAL("ready") },
        eng_authored_frozen: { ok: FROZEN({ sendAttempts: 1 }) },
        eng_authored_submit: { seq: [FAILED("could not reach Varnex: timed out"), { ok: FROZEN({ state: "accepted", sendAttempts: 3, receipt: RECEIPT() }) }] },
      },
      storage: ONBOARDED,
    });
    await openTask(page, "Return to task: Backend engineer");
    await visible(page.getByText("Sealed, not yet received"));
    await visible(page.getByText("The app stopped while sending. Send it again; Varnex keeps one submission, so nothing is duplicated."));
    await visible(page.getByText("1 files · 5.0 KB archive"));
    await visible(page.getByText("Sends exactly these files with this ID. Your project folder is not read again."));
    await looks(page, "authored-sealed-unsent");
    const send = page.getByRole("button", { name: "Send again" });
    await send.click();
    await visible(page.getByRole("alert").filter({ hasText: "could not reach Varnex: timed out (VARNEX-E1007)" }).last());
    await send.click();
    await visible(page.getByRole("heading", { name: "Submission receipt" }));
    const sent = (await calls(page)).filter((c) => c.name === "eng_authored_submit").map((c) => c.args);
    assert.deepEqual(sent, [
      { attemptId: ID, handoff: { risks: "None known." }, aiUse: "None." },
      { attemptId: ID, handoff: { risks: "None known." }, aiUse: "None." },
    ]);
    await page.context().close();
  });
});

describe("workbench terminal", () => {
  const recorded = async (page) => (await calls(page)).filter((c) => c.name === "sim_files_record").map((c) => c.args.event);

  it("warns while typing, still sends a refused line and records the platform's refusal", async () => {
    const page = await openPage(
      browser,
      {
        query: "?dirty=2",
        replies: {
          eng_authored_terminal: {
            seq: [
              { ok: { outcome: "refused", message: "Pipes are not available.", allowed: ["test", "python <file.py>"] } },
              { ok: { outcome: "completed", stdout: "hello\n", stderr: "DeprecationWarning: old api", exitCode: 0, durationMs: 900, isolated: true, truncated: false } },
            ],
          },
        },
      },
      { root: terminalOut },
    );
    const field = page.getByRole("textbox", { name: "Terminal command" });
    await visible(page.getByText("Type test to run the public tests, or an approved command below. Type help for the full list."));
    await visible(page.getByText("2 files have unsaved edits that a run will not include."));
    await field.fill("ls | grep x");
    await visible(page.getByText('This will be refused: "|" is shell syntax. The terminal has no shell, so pipes, redirects, chaining and substitution are not available.'));
    await field.press("Enter");
    await visible(page.getByText("Refused, not run. Pipes are not available."));
    await visible(page.getByText("$ ls | grep x"));
    assert.match(await page.locator(".terminal-meta").last().innerText(), /^Allowed here:\n\s+test\n\s+python <file\.py>$/);
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Terminal command");
    assert.equal(await page.getByText("This will be refused:").count(), 0, "the hint goes with the cleared input");

    await page.getByRole("group", { name: "Allowed commands" }).getByRole("button", { name: "python", exact: true }).click();
    assert.equal(await field.inputValue(), "python ");
    await page.keyboard.type("app.py");
    await field.press("Enter");
    await visible(page.getByText("2 unsaved files are not included. Save first to use your latest edits."));
    await visible(page.getByText("Exit code 0 · 0.9 s in Varnex's sandbox"));
    await visible(page.locator(".terminal-stderr").filter({ hasText: "DeprecationWarning: old api" }));
    await page.waitForFunction(() => window.__stub.calls.filter((c) => c.name === "sim_files_record").length === 2);
    const sent = (await calls(page)).filter((c) => c.name === "eng_authored_terminal").map((c) => c.args);
    assert.deepEqual(sent, [{ attemptId: "att-1", input: "ls | grep x" }, { attemptId: "att-1", input: "python app.py" }]);
    assert.deepEqual(await recorded(page), [
      { kind: "terminal_command", command: "ls | grep x", outcome: "refused" },
      { kind: "terminal_command", command: "python app.py", outcome: "ran" },
    ]);

    // Up twice gives the older line; Down past the newest empties the field.
    await field.press("ArrowUp");
    await field.press("ArrowUp");
    assert.equal(await field.inputValue(), "ls | grep x");
    await field.press("ArrowDown");
    await field.press("ArrowDown");
    assert.equal(await field.inputValue(), "");
    await page.setViewportSize({ width: 1100, height: 700 });
    await screenshot(page, "authored-terminal-1100x700.png");
    await assertAccessible(page, "the terminal");
    await page.locator("body").focus();
    assert.deepEqual(await ringless(page, 10), []);
    await field.fill("clear");
    await field.press("Enter");
    await visible(page.getByText("Type test to run the public tests, or an approved command below. Type help for the full list."));
    assert.equal((await recorded(page)).length, 2, "clear is not recorded");
    await page.context().close();
  });

  it("runs the public tests and shows a line that could not be sent", async () => {
    const page = await openPage(
      browser,
      {
        replies: {
          eng_authored_run_tests: { ok: { purpose: "workspace", status: "ran", tests: [{ name: "test_a", outcome: "passed" }, { name: "test_b", outcome: "failed" }], output: "FAILED (failures=1)", runnerLabel: "runner-1", isolated: true, durationMs: 4200, createdAt: "2025-03-15T10:00:00Z" } },
          eng_authored_terminal: FAILED("type a command of up to 4,000 characters", "execution"),
          sim_files_record: FAILED("the activity log could not be written", "io"),
        },
      },
      { root: terminalOut },
    );
    const field = page.getByRole("textbox", { name: "Terminal command" });
    await field.fill("python  -m unittest discover   -s tests");
    await field.press("Enter");
    await visible(page.getByText("Sending the project folder to Varnex's test runner…"));
    await visible(page.getByText("1 of 2 public tests passed"));
    await visible(page.getByText("FAILED (failures=1)"));
    await field.fill("pip install requests");
    await visible(page.getByText(/^This will be refused: Installing packages is not available\./));
    await field.press("Enter");
    await visible(page.getByText("Not sent: type a command of up to 4,000 characters (VARNEX-E1007)"));
    await visible(page.locator(".terminal-meta").filter({ hasText: /^Installing packages is not available\..*\nAllowed here:/s }));
    await page.waitForFunction(() => window.__stub.calls.filter((c) => c.name === "sim_files_record").length === 2);
    assert.deepEqual(await recorded(page), [
      { kind: "terminal_command", command: "python -m unittest discover -s tests", outcome: "ran" },
      { kind: "terminal_command", command: "pip install requests", outcome: "failed" },
    ]);
    await screenshot(page, "authored-terminal-1440x900.png");
    await assertAccessible(page, "the terminal");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
