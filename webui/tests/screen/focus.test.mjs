// Where the keyboard focus lands after each step and screen change, walked
// road by road on the page as built: always on the new step's heading (the
// workspace's scenario name, which heads it), never on <body> or a control
// left over from the step before.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { DEADLINE_MS, launch, ONBOARDED, openPage, signedIn, soon, visible } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

/** Waits until the focus is on `selector`'s element whose text is `text`; a failure says where it is. */
async function focusOn(page, text, selector = "h1, h2") {
  try {
    await page.waitForFunction(
      ([t, sel]) => {
        const e = document.activeElement;
        return !!e && e.matches(sel) && e.textContent.trim() === t;
      },
      [text, selector],
      { timeout: DEADLINE_MS },
    );
  } catch {
    const where = await page.evaluate(() => {
      const e = document.activeElement;
      return e === document.body ? "<body>" : `<${e.tagName.toLowerCase()}> ${e.textContent.trim().slice(0, 60)}`;
    });
    assert.fail(`the focus is on ${where}, not on "${text}"`);
  }
}
// Home greets a candidate with nothing on it yet by another title.
const onHome = (page) =>
  page.waitForFunction(() => {
    const e = document.activeElement;
    return e?.tagName === "H1" && !!e.closest(".shell-main") && ["Home", "Welcome to Varnex"].includes(e.textContent.trim());
  }, null, { timeout: DEADLINE_MS });
const nav = (page, name) => page.getByRole("navigation", { name: "Main" }).getByRole("button", { name, exact: true }).click();

describe("the frame", () => {
  it("sign-in, its waiting step, onboarding and its end: each on its heading", async () => {
    const page = await openPage(browser, { replies: { auth_sign_in: { ok: null }, get_profile: { ok: null } } });
    await page.getByRole("button", { name: "Sign in with Varnex" }).click();
    await focusOn(page, "Continue in your browser");
    await page.evaluate(() => window.__stub.emit("auth-changed", { signed_in: true, email: "casey@example.test", expires_at: 1900000000 }));
    await visible(page.getByRole("button", { name: "Skip setup" }));
    await focusOn(page, "Welcome to Varnex", "h1");
    await page.getByRole("button", { name: "Continue", exact: true }).click();
    await focusOn(page, "Your Engineering Passport");
    await page.getByRole("button", { name: "Skip", exact: true }).click();
    await onHome(page);
    await page.context().close();
  });

  it("every sidebar screen, Simulations first, takes the focus to its heading", async () => {
    const page = await openPage(browser, { replies: signedIn(), storage: ONBOARDED });
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_list_tasks"));
    for (const [item, heading] of [
      ["Simulations", "Simulations"],
      ["Projects", "Projects"],
      ["Simulations", "Simulations"],
      ["Passport", "Engineering Passport"],
      ["Reports", "Reports"],
      ["Agent sessions", "Agent sessions"],
      ["Analytics", "Analytics"],
      ["Connections", "Connections"],
      ["Privacy & settings", "Privacy & settings"],
    ]) {
      await nav(page, item);
      await focusOn(page, heading, "h1");
    }
    await nav(page, "Home");
    await onHome(page);
    await page.context().close();
  });
});

const ROW = (over) => ({
  id: "att-1", kind: "standard", status: "accepted", roleTitle: "Backend engineer", organizationName: "Acme Payments",
  allowedMinutes: 90, startedAt: null, dueAt: null, submittedAt: null, createdAt: "2025-03-01T09:00:00Z", reportReleased: false, ...over,
});
const ENG = (attempt = {}, over = {}) => ({
  view: {
    serverNow: new Date().toISOString(),
    attempt: {
      id: "att-1", status: "accepted", consentedAt: null, preflightPassedAt: null, preflightRuntime: null, startedAt: null, dueAt: null,
      extensionMinutes: 0, allowedMinutes: 90, submittedAt: null, updateReleasedAt: null, updateAcknowledgedAt: null, window: "open", ...attempt,
    },
    role: { title: "Backend engineer", companyContext: "", organizationName: "Acme Payments" },
    scenario: {
      title: "Fix the retry storm", summary: "Charges are retried without limits.", candidateBrief: ["Stop the storm."],
      initialRequirements: [], resources: [], testCommands: { windows: "py -m pytest", unix: "python3 -m pytest" },
      setupCommands: { windows: "py preflight.py", unix: "python3 preflight.py" }, updateAfterMinutes: 30, kickoffFrom: "Maya",
      stack: ["Python"], targetMinutes: 60, submissionGraceMinutes: 10, prerequisites: [], supportedEnvironments: [], aiPolicy: [],
      packaging: [], accommodations: [], knownIssues: [], teammates: [], handoffPrompts: [], starterRoot: "shop-api",
    },
    update: null, messages: [], drafts: {}, uploads: [], receipt: null, ...over,
  },
  local: null,
  plannedProjectDir: "/home/casey/Documents/Varnex/engineering-att-1/shop-api",
  os: "linux",
});
const UPLOAD = {
  id: "up-1", status: "accepted", original_filename: "shop-api.zip", byte_size: 2048, sha256: "ab".repeat(32), file_list: [{}, {}],
  rejection_code: null, rejection_detail: null, created_at: "2025-03-15T09:30:00Z",
};
const ENG_RECEIPT = {
  attemptId: "att-1", submissionId: "sub-1", archiveSha256: "ab".repeat(32), archiveBytes: 2048, submittedAt: "2025-03-15T10:00:00Z",
  late: false, processing: "queued", alreadySubmitted: false,
};

describe("an engineering task", () => {
  it("Start the task leads to the task's title, the submission to the receipt's heading", async () => {
    const ready = ENG({ status: "preflight_passed", consentedAt: "x", preflightRuntime: "python 3.12.1" });
    const working = ENG({ status: "in_progress", consentedAt: "x", dueAt: soon(3600_000) }, { uploads: [UPLOAD] });
    const submitted = ENG({ status: "submitted", consentedAt: "x", submittedAt: "2025-03-15T10:00:00Z" }, { receipt: ENG_RECEIPT });
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ROW({ status: "preflight_passed" })], invitations: [], inboxVerified: true } },
        eng_open_attempt: { seq: [{ ok: ready }, { ok: working }, { ok: submitted }] },
        eng_start: { ok: working },
        eng_submit: { ok: ENG_RECEIPT },
      },
      storage: ONBOARDED,
    });
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_list_tasks"));
    await nav(page, "Simulations");
    await page.locator(".eng-row").filter({ hasText: "Backend engineer" }).getByRole("button").first().click();
    await focusOn(page, "Ready to start");
    await page.getByRole("button", { name: "Start the task" }).click();
    await focusOn(page, "Fix the retry storm", "h1");
    await page.getByRole("tab", { name: "Package & submit" }).click();
    await page.getByRole("button", { name: "Review and submit" }).click();
    await page.getByRole("dialog", { name: "Submit this work?" }).getByRole("button", { name: "Submit" }).click();
    await focusOn(page, "Submission receipt");
    await page.context().close();
  });
});

const AUTHORED = (attempt = {}, over = {}) => ({
  serverNow: new Date().toISOString(),
  attempt: { id: "att-a1", status: "in_progress", dueAt: soon(60 * 60_000), window: "open", allowedMinutes: 90, extensionMinutes: 0, ...attempt },
  role: { title: "Billing engineer", organizationName: "Acme Payments" },
  task: {
    title: "Fix the invoice rounding", summary: "Invoices round the wrong way.", specialtyTrack: "backend", scenarioKey: "invoice-rounding",
    context: "Acme bills in cents.", task: "Make totals round half to even.", outcomes: [], acceptanceCriteria: [], constraints: [],
    outOfScope: [], aiPolicy: "", interface: null, howReviewed: [], setupInstructions: "",
    environment: { label: "Python 3.11", runtime: "python", testCommand: "python -m unittest", publicTestCommand: "python -m unittest", setupCommands: [], setupMinutes: 10, taskMinutes: 90 },
    submission: { handoffPrompts: [{ id: "p1", label: "What did you change?", help: "" }], requirements: [] },
  },
  publicRuns: { used: 0, limit: 3, minGapSeconds: 60, latest: null },
  ...over,
});
const FROZEN = {
  clientSubmissionId: "cs-77", attemptId: "att-a1", frozenAt: "2025-03-15T10:06:00Z", archiveSha256: "abc123", archiveBytes: 2048,
  root: "/home/casey/Varnex/att-a1", files: [{ path: "src/app.py", bytes: 40, sha256: "s-new" }], handoff: { p1: "x" }, aiUse: "",
  state: "frozen", sendAttempts: 1,
};

describe("a work sample", () => {
  it("the submission leads to the receipt's heading", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ROW({ id: "att-a1", kind: "authored", status: "in_progress", roleTitle: "Billing engineer", dueAt: soon(3600_000) })], invitations: [], inboxVerified: true } },
        eng_authored_view: { seq: [{ ok: AUTHORED() }, { ok: AUTHORED({ status: "submitted", submittedAt: "2025-03-15T10:07:00Z" }) }] },
        eng_authored_local: { ok: { local: { projectDir: "/home/casey/Varnex/att-a1", starterFiles: [] }, plannedProjectDir: "/home/casey/Varnex/att-a1", folderState: "ready", lastAccepted: null } },
        sim_files_list: { ok: { files: [], truncated: false } },
        eng_authored_frozen: { ok: FROZEN },
        eng_authored_submit: { ok: { ...FROZEN, state: "accepted" } },
      },
      storage: ONBOARDED,
    });
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_list_tasks"));
    await nav(page, "Simulations");
    await page.getByRole("button", { name: "Return to task: Billing engineer" }).click();
    await page.locator(".wb-top").getByRole("button", { name: "Submit" }).click();
    await focusOn(page, "Hand off your work", "h1");
    await page.getByRole("button", { name: "Send again" }).click();
    await focusOn(page, "Submission receipt");
    await page.context().close();
  });
});

const SESSION = {
  status: "joined", platform_session_id: "sess-1", title: "Billing API retries", organization: "Acme Payments", duration_minutes: 90,
  started_at: null, ends_at: null, consent_accepted: false, scenario_id: "billing-retries", scenario_version: "3",
};
const ACTIVE = { ...SESSION, status: "active", consent_accepted: true, started_at: new Date().toISOString(), ends_at: soon(90 * 60_000) };

describe("a simulation", () => {
  it("consent, provisioning, the workspace, the receipt and Home: each on its heading", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        session_status: { ok: SESSION },
        accept_consent: { ok: { ...SESSION, consent_accepted: true } },
        begin_session: { hold: true },
        list_files: { ok: [{ path: "BRIEF.md", rev: 1, bytes: 10 }] },
        read_file: { ok: { path: "BRIEF.md", content: "# Brief\n", rev: 1 } },
        submit: { ok: { submission_id: "local-1", platform_receipt_id: "rcpt_1", submitted_at: "2026-12-15T10:05:00Z", title: "Billing API retries", file_count: 1, event_count: 1 } },
      },
      storage: ONBOARDED,
    });
    await focusOn(page, "Before you start");
    await page.getByRole("button", { name: "Accept and start" }).click();
    await focusOn(page, "Prepare your workspace");
    await page.waitForFunction(() => window.__stub.held("begin_session") === 1);
    await page.evaluate((view) => window.__stub.answer("begin_session", { ok: view }), ACTIVE);
    await focusOn(page, "Billing API retries · Acme Payments", ".sim-scenario");
    await page.getByRole("button", { name: "Review submission" }).click();
    await page.getByLabel("What did you change, in one paragraph?").fill("Made charges idempotent.");
    await page.getByRole("button", { name: "Review & submit" }).click();
    await page.getByRole("dialog", { name: "Submit for review?" }).getByRole("button", { name: "Submit work" }).click();
    await focusOn(page, "Billing API retries", "h1");
    await page.getByRole("button", { name: "Return home" }).click();
    await onHome(page);
    await page.context().close();
  });
});

describe("Try again on a list that then loads", () => {
  const DOWN = { err: { code: "platform_error", ref: "VARNEX-E1007", message: "Varnex answered HTTP 500" } };
  /** Answers every held call of `name` with `reply` until `until` holds. */
  async function answerUntil(page, name, reply, until) {
    await page.waitForFunction(
      ([n, r, text]) => {
        while (window.__stub.held(n) > 0) window.__stub.answer(n, r);
        return text === null || document.body.innerText.includes(text);
      },
      [name, reply, until],
      { timeout: DEADLINE_MS, polling: 50 },
    );
  }
  for (const { screen, command, failed, button, loaded, result } of [
    {
      screen: "Simulations",
      command: "eng_list_tasks",
      failed: "Your tasks could not be loaded",
      button: "Try again",
      loaded: { ok: { attempts: [], invitations: [], inboxVerified: true } },
      result: ".eng-tabpanel .empty-state .empty-title",
    },
    {
      screen: "Passport",
      command: "profile_overview",
      failed: "Your Engineering Passport could not be loaded",
      button: "Try again",
      loaded: { ok: { identity: { displayName: "Casey Rivera" } } },
      result: ".ev-passport .ev-identity",
    },
    {
      screen: "Connections",
      command: "github_app_status",
      failed: "Varnex answered HTTP 500",
      button: "Refresh",
      loaded: { ok: { kind: "connected", message: "GitHub App connected", connected: true, accountLogin: "casey" } },
      result: '[aria-labelledby="conn-github"] .ev-item',
    },
  ]) {
    it(`${screen}: Return on "${button}" leaves the focus on what loaded, not the heading`, async () => {
      const page = await openPage(browser, { replies: { ...signedIn(), [command]: { hold: true } }, storage: ONBOARDED });
      await nav(page, screen);
      await answerUntil(page, command, DOWN, failed);
      await page.getByRole("button", { name: button, exact: true }).focus();
      await page.keyboard.press("Enter");
      await page.waitForFunction((n) => window.__stub.held(n) > 0, command, { timeout: DEADLINE_MS });
      await answerUntil(page, command, loaded, null);
      await page.waitForFunction((css) => !!document.querySelector(css), result, { timeout: DEADLINE_MS });
      try {
        await page.waitForFunction((css) => document.querySelector(css)?.contains(document.activeElement), result, {
          timeout: DEADLINE_MS,
        });
      } catch {
        const where = await page.evaluate(() => `<${document.activeElement.tagName.toLowerCase()}> ${document.activeElement.textContent.trim().slice(0, 60)}`);
        assert.fail(`the focus is on ${where}, not on ${result}`);
      }
      await page.context().close();
    });
  }
});
