// The engineering task screens against the stub channel: the Simulations
// screen with its task list, invitations and code box.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { calls, focusOnHeading, launch, ONBOARDED, openPage, screenshot, settle, signedIn, SIZES, soon, visible } from "./harness.mjs";
import { violations } from "./axe.mjs";
import { assertRings, focusRings, shortfalls } from "./contrast.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const ATTEMPT = (over) => ({
  id: "att-1",
  kind: "standard",
  status: "accepted",
  roleTitle: "Backend engineer",
  organizationName: "Acme Payments",
  allowedMinutes: 90,
  startedAt: null,
  dueAt: null,
  submittedAt: null,
  createdAt: "2025-03-01T09:00:00Z",
  reportReleased: false,
  ...over,
});
const TASKS = {
  attempts: [
    ATTEMPT(),
    ATTEMPT({ id: "att-2", status: "in_progress", roleTitle: "Late fixer", dueAt: soon(-60_000) }),
    ATTEMPT({ id: "att-3", status: "submitted", roleTitle: "Reviewed", reportReleased: true, submittedAt: "2025-03-02T09:00:00Z" }),
    ATTEMPT({ id: "att-4", status: "someday", roleTitle: "Odd one", kind: "authored" }),
  ],
  invitations: [{ id: "inv-1", roleTitle: "Platform engineer", organizationName: "Globex", allowedMinutes: 120, expiresAt: soon(5 * 3600_000) }],
  inboxVerified: true,
};

async function openSimulations(page) {
  // Home reads the task list first (the scripted sequences count that read),
  // once its screen has loaded: leaving before then would skip it.
  await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_list_tasks"));
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
  await visible(page.getByRole("heading", { name: "Simulations", level: 1 }));
}

describe("simulations screen", () => {
  it("lists tasks with their row status, accepts an invitation and opens tasks with their kind", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        // Home's read, the list's, and the re-read after accepting.
        eng_list_tasks: { seq: [{ ok: TASKS }, { ok: TASKS }, { ok: { ...TASKS, attempts: [ATTEMPT({ id: "att-9", kind: "authored" })] } }] },
        eng_accept_invitation: { ok: "att-9" },
      },
      storage: ONBOARDED,
    });
    await openSimulations(page);
    await visible(page.getByText("Your tasks"));
    for (const [name, pill] of [
      ["Continue setup: Backend engineer", "Setup not finished"],
      ["View: Late fixer", "Expired"],
      ["Open report: Reviewed", "Report ready"],
      ["View submission: Odd one", "Being reviewed"],
    ]) {
      const button = page.getByRole("button", { name, exact: true });
      await visible(button);
      const row = page.locator(".eng-row").filter({ has: button });
      assert.match(await row.innerText(), new RegExp(pill));
    }
    assert.match(await page.locator(".eng-row").filter({ hasText: "Platform engineer" }).innerText(), /120 min once started/);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await screenshot(page, `eng-task-list-${size.width}x${size.height}.png`);
      assert.deepEqual(await violations(page), [], `at ${size.width}`);
    }
    await page.setViewportSize(SIZES[0]);
    await page.getByRole("button", { name: "Accept Platform engineer from Globex" }).click();
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_authored_view"));
    assert.deepEqual(
      (await calls(page)).filter((c) => c.name === "eng_authored_view" || c.name === "eng_open_attempt").map((c) => [c.name, c.args]),
      [["eng_authored_view", { attemptId: "att-9" }]],
      "an authored task opens in the authored view, not the standard one",
    );
    const names = (await calls(page)).map((c) => c.name);
    assert.deepEqual(names.filter((n) => n === "eng_list_tasks").length, 3, "the list is read again after accepting (Home read it first)");
    await page.context().close();
  });

  it("opens an accepted invitation as standard while the list cannot load, and keeps receipts reachable offline", async () => {
    const down = { err: { code: "network", ref: "VARNEX-E2001", message: "Varnex could not be reached." } };
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { seq: [{ ok: TASKS }, { ok: TASKS }, down] },  // Home's read first
        eng_accept_invitation: { ok: "att-9" },
        eng_open_attempt: { hold: true },
      },
      storage: ONBOARDED,
    });
    await openSimulations(page);
    await page.getByRole("button", { name: "Accept Platform engineer from Globex" }).click();
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_open_attempt"));
    const open = (await calls(page)).find((c) => c.name === "eng_open_attempt");
    assert.deepEqual(open.args, { attemptId: "att-9" }, "the standard view loads the accepted task");
    await page.context().close();

    const offline = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: down,
        eng_authored_local_receipts: {
          ok: [
            { attemptId: "att-7", clientSubmissionId: "cs-7", submissionId: "sub-7", archiveSha256: "ab", submittedAt: "2025-03-02T09:00:00Z", state: "accepted", receiptMatches: true },
            { attemptId: "att-8", clientSubmissionId: "cs-8", submissionId: null, archiveSha256: "cd", submittedAt: null, state: "frozen", receiptMatches: false },
          ],
        },
      },
      storage: ONBOARDED,
    });
    await openSimulations(offline);
    await visible(offline.getByText("Your tasks could not be loaded"));
    await visible(offline.getByText("Varnex could not be reached. (VARNEX-E2001)"));
    await visible(offline.getByText("sub-7"));
    assert.equal(await offline.getByText("cs-8").count(), 0, "only accepted receipts are listed");
    await offline.getByRole("button", { name: "Receipt" }).click();
    await offline.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_authored_view" && c.args.attemptId === "att-7"));
    await offline.context().close();
  });

  it("redeems a code typed loosely with Enter, refuses bad codes and shows a refusal beside the box", async () => {
    const refused = { err: { code: "invalid", ref: "VARNEX-E3003", message: "This code is not valid for your email." } };
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        list_invitations: {
          ok: [{ id: "si-1", organizationName: "Initech", simulationTitle: "Incident drill", roleTitle: "SRE", candidateName: "Casey", status: "opened", expiresAt: soon(72 * 3600_000), token: "t" }],
        },
        eng_redeem_code: { seq: [refused, { ok: { attemptId: "att-5", invitationId: "inv-5", kind: "authored", alreadyRedeemed: false } }] },
      },
      storage: ONBOARDED,
    });
    await openSimulations(page);
    const tab = page.getByRole("tab", { name: "Engineering tasks" });
    await tab.focus();
    await page.keyboard.press("ArrowRight");
    const invTab = page.getByRole("tab", { name: "Simulation invitations" });
    assert.equal(await invTab.getAttribute("aria-selected"), "true");
    assert.equal(await invTab.evaluate((el) => el === document.activeElement), true);
    assert.equal(await tab.getAttribute("tabindex"), "-1");
    await visible(page.getByText("Incident drill"));
    assert.match(await page.locator(".eng-row").innerText(), /· opened/);

    const field = page.getByRole("textbox", { name: "Assignment code" });
    const open = page.getByRole("button", { name: "Open task" });
    for (const bad of ["vrx-abco-2345", "vrx-abcd-2340", "vrx-abcd-2345-wxyz-extra"]) {
      await field.fill(bad);
      assert.equal(await open.isDisabled(), true, bad);
    }
    assert.equal(await field.inputValue(), "VRX-ABCD-2345-WXYZ-E");
    await field.fill("vrx abcd 2345");
    assert.equal(await field.inputValue(), "VRX ABCD 2345");
    await field.press("Enter");
    await visible(page.getByRole("alert").filter({ hasText: "This code is not valid for your email. (VARNEX-E3003)" }));
    assert.equal(await field.getAttribute("aria-invalid"), "true");
    assert.equal(await field.inputValue(), "VRX ABCD 2345");
    await field.press("Enter");
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_authored_view" && c.args.attemptId === "att-5"));
    const sent = (await calls(page)).filter((c) => c.name === "eng_redeem_code").map((c) => c.args);
    assert.deepEqual(sent, [{ code: "VRX-ABCD-2345" }, { code: "VRX-ABCD-2345" }]);
    await page.context().close();
  });

  it("at 1100 × 700 scrolls a refused code's message into view, the focus staying in the field", async () => {
    const refused = { err: { code: "platform_error", ref: "VARNEX-E1007", message: "redeem code: No assignment matches this code for your email." } };
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        // Enough invitations that the code box starts below the window's foot.
        list_invitations: {
          ok: Array.from({ length: 6 }, (_, n) => ({ id: `si-${n}`, organizationName: "Initech", simulationTitle: `Incident drill ${n + 1}`, roleTitle: "SRE", candidateName: "Casey", status: "opened", expiresAt: soon(72 * 3600_000), token: "t" })),
        },
        eng_redeem_code: refused,
      },
      storage: ONBOARDED,
    });
    await page.setViewportSize(SIZES[1]);
    await openSimulations(page);
    await page.getByRole("tab", { name: "Simulation invitations" }).click();
    const field = page.getByRole("textbox", { name: "Assignment code" });
    await field.fill("VRX-ABCD-2345");
    // The field at the window's foot, where the message below it starts out of view.
    await field.evaluate((el) => el.scrollIntoView({ block: "end" }));
    await field.press("Enter");
    const alert = page.getByRole("alert").filter({ hasText: "No assignment matches this code for your email." });
    await visible(alert);
    await page.waitForFunction(() => {
      const r = document.querySelector("#eng-code-error").getBoundingClientRect();
      // Layout in fractions of a pixel: the scroll may leave it that much short.
      return r.top >= -1 && r.bottom <= innerHeight + 1;
    });
    assert.equal(await field.evaluate((el) => el === document.activeElement), true, "the field keeps the focus");
    await page.context().close();
  });

  it("asks for the e-mail confirmation, shows the empty list and hands a sign-in expiry to the frame", async () => {

    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { seq: [{ ok: { attempts: [], invitations: [], inboxVerified: false } }, { ok: { attempts: [], invitations: [], inboxVerified: false } }, { err: { code: "auth_required", ref: "VARNEX-E1001", message: "Sign in again." } }] },  // Home's read first
      },
      storage: ONBOARDED,
    });
    await openSimulations(page);
    await visible(page.getByText("Confirm your email to see invitations"));
    await visible(page.getByText("No engineering tasks yet"));
    await page.getByRole("button", { name: "I’ve confirmed, refresh" }).click();
    await visible(page.getByRole("button", { name: "Sign in with Varnex" }));
    await page.context().close();
  });

  it("marks only authored tasks still in progress whose submission is sealed here but not yet sent", async () => {
    const rows = [
      { id: "a-frozen", kind: "authored", status: "in_progress", state: "frozen", pill: true },
      { id: "a-interrupted", kind: "authored", status: "in_progress", state: "interrupted", pill: true },
      { id: "a-accepted", kind: "authored", status: "in_progress", state: "accepted", pill: false },
      { id: "s-frozen", kind: "standard", status: "in_progress", state: "frozen", pill: false },
      { id: "a-submitted", kind: "authored", status: "submitted", state: "frozen", pill: false },
    ];
    const list = { attempts: rows.map((r) => ATTEMPT({ id: r.id, kind: r.kind, status: r.status, roleTitle: r.id, dueAt: soon(3600_000) })), invitations: [], inboxVerified: true };
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: list },
        eng_authored_local_receipts: {
          ok: rows.map((r) => ({ attemptId: r.id, clientSubmissionId: `cs-${r.id}`, submissionId: null, archiveSha256: "ab", submittedAt: null, state: r.state, receiptMatches: false })),
        },
      },
      storage: ONBOARDED,
    });
    await openSimulations(page);
    for (const r of rows) {
      const row = page.locator(".eng-row").filter({ hasText: r.id });
      await visible(row);
      assert.equal(await row.getByText("Sealed, not yet sent").count(), r.pill ? 1 : 0, r.id);
    }
    await page.context().close();
  });
});

const COMMANDS = { windows: "py preflight.py", unix: "python3 preflight.py" };
const VIEW = (attempt = {}, over = {}) => ({
  view: {
    serverNow: new Date().toISOString(),
    attempt: {
      id: "att-1", status: "accepted", consentedAt: null, preflightPassedAt: null, preflightRuntime: null,
      startedAt: null, dueAt: null, extensionMinutes: 10, allowedMinutes: 90, submittedAt: null,
      updateReleasedAt: null, updateAcknowledgedAt: null, window: "open", ...attempt,
    },
    role: { title: "Backend engineer", companyContext: "", organizationName: "Acme Payments" },
    scenario: {
      title: "Fix the retry storm", summary: "Charges are retried without limits.", candidateBrief: ["Stop the storm."],
      initialRequirements: ["Retries back off."], resources: [{ path: "app/retry.py", description: "The retry loop." }],
      testCommands: { windows: "py -m pytest", unix: "python3 -m pytest" }, setupCommands: COMMANDS,
      updateAfterMinutes: 30, kickoffFrom: "Maya", stack: ["Python", "FastAPI"], targetMinutes: 60,
      submissionGraceMinutes: 10, prerequisites: [], supportedEnvironments: [{ label: "Linux", status: "validated", note: "" }],
      aiPolicy: [], packaging: [], accommodations: [], knownIssues: [],
      teammates: [{ id: "tm-1", name: "Maya", title: "Lead", askAbout: "scope" }],
      handoffPrompts: [{ field: "testing", label: "Testing", help: "" }], starterRoot: "shop-api",
    },
    update: null, messages: [], drafts: {}, uploads: [], receipt: null, ...over,
  },
  local: null,
  plannedProjectDir: "/home/casey/Documents/Varnex/engineering-att-1/shop-api",
  os: "linux",
});
const LOCAL = {
  attemptId: "att-1", projectDir: "/home/casey/Documents/Varnex/engineering-att-1/shop-api", starterRoot: "shop-api",
  starterSha256: "0123456789abcdef".repeat(4), materializedAt: "2025-03-15T09:00:00Z", starterFiles: [{ path: "a", bytes: 1, sha256: "x" }],
  lastPackage: null, receipt: null,
};
const FAILED = (message) => ({ err: { code: "platform", ref: "VARNEX-E4100", message } });

async function openTask(page) {
  await openSimulations(page);
  await page.getByRole("button", { name: "Continue setup: Backend engineer" }).click();
}

describe("standard task view", () => {
  it("walks consent, setup with a failure, ready and start, with busy labels and failures beside their control", async () => {
    const madeAt = Date.now();
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
        eng_open_attempt: { ok: VIEW() },
        eng_record_consent: { hold: true },
        eng_editors: { ok: { vscode: false, cursor: true } },
        eng_prepare_workspace: { ok: LOCAL },
        eng_confirm_setup: { seq: [FAILED("That setup code is not for this task."), { ok: VIEW({ status: "preflight_passed", consentedAt: "x", preflightRuntime: "python 3.12.1" }) }] },
        eng_start: { seq: [FAILED("Start failed."), { ok: VIEW({ status: "in_progress", consentedAt: "x", dueAt: soon(3723_000) }) }] },
      },
      storage: ONBOARDED,
    });
    await openTask(page);
    await visible(page.getByRole("heading", { name: "Prepare for the task" }));
    await focusOnHeading(page, "Prepare for the task");
    await visible(page.getByText("100 minutes from the moment you press Start (including a 10-minute extension). The task is designed for about 60 minutes of work."));
    await visible(page.getByText("Short handoff answers: Testing."));
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await screenshot(page, `eng-consent-${size.width}x${size.height}.png`);
      assert.deepEqual(await violations(page), [], `at ${size.width}`);
    }
    const cont = page.getByRole("button", { name: "Continue to setup" });
    assert.equal(await cont.isDisabled(), true);
    await page.getByLabel("I have read the above and will do this task myself.").check();
    await cont.click();
    await visible(page.getByRole("button", { name: "Saving…" }));
    await page.evaluate((v) => window.__stub.answer("eng_record_consent", { ok: v }), VIEW({ consentedAt: "2025-03-15T09:00:00Z" }));
    await visible(page.getByRole("heading", { name: "Set up on your computer" }));
    await focusOnHeading(page, "Set up on your computer");
    assert.equal(await page.getByRole("group", { name: "Setup check command" }).locator("code").innerText(), "python3 preflight.py");
    await page.getByRole("button", { name: "Download starter" }).click();
    await visible(page.getByText("1 starter files · SHA-256 checked 0123456789ab…"));
    const cursor = page.getByRole("button", { name: "Open in Cursor" });
    assert.equal(await cursor.getAttribute("class"), "btn", "the one editor found is the primary button");
    const field = page.getByRole("textbox", { name: "Setup result" });
    const confirm = page.getByRole("button", { name: "Confirm setup" });
    await field.fill("   ");
    assert.equal(await confirm.isDisabled(), true);
    await field.fill("  Setup code: AB12  ");
    await field.press("Enter");
    await visible(page.getByRole("alert").filter({ hasText: "That setup code is not for this task. (VARNEX-E4100)" }));
    assert.equal(await page.locator("details.eng-details").filter({ hasText: "Troubleshooting" }).getAttribute("open"), "");
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await screenshot(page, `eng-setup-error-${size.width}x${size.height}.png`);
      assert.deepEqual(await violations(page), [], `at ${size.width}`);
    }
    await confirm.click();
    await visible(page.getByRole("heading", { name: "Ready to start" }));
    await focusOnHeading(page, "Ready to start");
    await visible(page.getByText("Setup confirmed on Python 3.12.1."));
    const sent = (await calls(page)).filter((c) => c.name === "eng_confirm_setup").map((c) => c.args.code);
    assert.deepEqual(sent, ["  Setup code: AB12  ", "  Setup code: AB12  "], "the code goes as typed");
    await page.getByRole("button", { name: "Start the task" }).click();
    await visible(page.getByRole("alert").filter({ hasText: "Start failed. (VARNEX-E4100)" }));
    await page.getByRole("button", { name: "Start the task" }).click();
    await visible(page.getByRole("tab", { name: "Brief" }));
    // Due 1:02:03 after the replies were made. The stub's views carry the
    // platform time of that moment, and the view reloads while the test
    // runs, so on a slow run the platform clock read can lag by up to the
    // time since then, and the countdown can have run as long.
    const shown = (await page.getByRole("timer").innerText()).match(/^(\d+):(\d\d):(\d\d) left$/);
    assert.ok(shown, "the time left reads hours:minutes:seconds");
    const left = Number(shown[1]) * 3600 + Number(shown[2]) * 60 + Number(shown[3]);
    assert.ok(Math.abs(left - 3723) <= (Date.now() - madeAt) / 1000 + 1, `${shown[0]} is not 1:02:03 counted from the platform clock`);
    await page.context().close();
  });

  it("works: the timer follows the platform clock, the update is marked read, messages send with Ctrl+Enter", async () => {
    // The computer's clock is five minutes ahead of the platform's.
    const now = Date.parse("2025-03-15T10:00:00Z");
    const serverNow = new Date(now - 5 * 60_000).toISOString();
    const dueAt = new Date(now - 5 * 60_000 + 9 * 60_000 + 5_500).toISOString();
    const update = { from: "Maya", title: "Cap retries at 3", body: "Line one\nLine two" };
    const working = (ack) =>
      VIEW({ status: "in_progress", consentedAt: "x", dueAt, window: "late", updateAcknowledgedAt: ack }, {
        serverNow, update,
        messages: [{ id: "m1", seq: 1, sender: "teammate", teammate_id: "tm-1", body: "Kickoff", created_at: "2025-03-15T09:01:00Z" }],
      });
    const mine = { id: "m2", seq: 2, sender: "candidate", teammate_id: null, body: "On it", client_msg_id: "c", created_at: "2025-03-15T09:02:00Z" };
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
        // Every read after the first is held, to be answered with what the
        // platform says when it is let go: the view's timed reloads may come
        // at any moment of a slow run and take nothing meant for a later read.
        eng_open_attempt: { seq: [{ ok: { ...working(null), local: LOCAL } }, { hold: true }] },
        eng_acknowledge_update: { ok: "2025-03-15T10:00:00Z" },
        eng_send_message: { seq: [FAILED("Message not sent."), { ok: [working(null).view.messages[0], mine] }] },
      },
      storage: ONBOARDED,
      now,
    }, { clock: true });
    await openTask(page);
    const timer = page.getByRole("timer");
    await visible(timer);
    // The page's clock moves on to a minute after the view's read: the view
    // counts down from the platform's clock, not the computer's.
    const readAt = (await calls(page)).find((c) => c.name === "eng_open_attempt").at;
    await page.clock.fastForward(readAt + 60_000 - (await page.evaluate(() => Date.now())));
    await page.waitForFunction(() => document.querySelector("[role=timer]")?.textContent === "8:05 left");
    assert.equal(await timer.getAttribute("class"), "eng-timer eng-timer-low");
    await visible(page.getByText("The time window has passed. You can still submit during the 10-minute grace period; it will be marked late."));
    await visible(page.getByText("Requirement update from Maya: Cap retries at 3"));
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await screenshot(page, `eng-working-update-${size.width}x${size.height}.png`);
      assert.deepEqual(await violations(page), [], `at ${size.width}`);
    }
    await page.setViewportSize(SIZES[0]);
    // Marking it read reads the task again at once; from then on the
    // platform answers every read with the acknowledgement.
    await page.getByRole("button", { name: "Mark as read" }).click();
    const next = await page.waitForFunction(() => {
      const names = window.__stub.names();
      const ack = names.indexOf("eng_acknowledge_update");
      return ack >= 0 && names[ack + 1];
    });
    assert.equal(await next.jsonValue(), "eng_open_attempt");
    await page.evaluate((r) => {
      while (window.__stub.held("eng_open_attempt")) window.__stub.answer("eng_open_attempt", r);
    }, { ok: { ...working("2025-03-15T10:00:00Z"), local: LOCAL } });
    await visible(page.getByRole("region", { name: "Requirement update" }).getByText("Read", { exact: true }));
    assert.equal(await page.getByRole("button", { name: "Mark as read" }).count(), 0);

    await page.getByRole("tab", { name: "Team (1)" }).click();
    await visible(page.locator(".eng-msg").getByText("Maya · Lead"));
    const box = page.getByRole("textbox", { name: "Message to the team" });
    await box.fill("  On it  ");
    await box.press("Control+Enter");
    await visible(page.getByRole("alert").filter({ hasText: "Message not sent." }));
    assert.equal(await box.inputValue(), "  On it  ");
    await box.press("Control+Enter");
    await visible(page.getByRole("tab", { name: "Team (2)" }));
    assert.equal(await box.inputValue(), "");
    const bodies = (await calls(page)).filter((c) => c.name === "eng_send_message").map((c) => c.args.body);
    assert.deepEqual(bodies, ["On it", "On it"]);
    // What is typed and not sent yet outlasts a look at another tab.
    await box.fill("Next: the backoff");
    await page.getByRole("tab", { name: "Package & submit" }).click();
    await visible(page.getByRole("button", { name: "Check package" }));
    await page.getByRole("tab", { name: "Team (2)" }).click();
    assert.equal(await box.inputValue(), "Next: the backoff");
    await page.context().close();
  });

  it("keeps handoff answers: typing is stored and sent, a version from elsewhere waits for the candidate's choice", async () => {
    const running = VIEW({ status: "in_progress", consentedAt: "x", dueAt: soon(3600_000) }, { drafts: { ai_use: { body: "theirs", revision: 3 } } });
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
        eng_open_attempt: { ok: { ...running, local: LOCAL } },
        eng_drafts_local: { ok: { fields: { ai_use: { body: "mine", baseRevision: 2, savedAt: "x", accepted: false } } } },
        eng_save_draft: { ok: { kind: "saved", revision: 7 } },
      },
      storage: ONBOARDED,
    });
    await openTask(page);
    await page.getByRole("tab", { name: "Package & submit" }).click();
    await visible(page.getByText("Saved on this computer as you type, then sent to Varnex. You can close the app and come back."));
    await visible(page.getByRole("alert").filter({ hasText: "This answer was changed in another window" }));
    await page.getByLabel("Testing").fill("Ran the public tests.");
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_save_draft"));
    await visible(page.locator(".eng-answer").filter({ hasText: "Testing" }).getByText("Accepted by Varnex"));
    await page.getByRole("button", { name: "Keep mine" }).click();
    await page.waitForFunction(() => window.__stub.calls.filter((c) => c.name === "eng_save_draft").length === 2);
    const sent = (await calls(page)).filter((c) => c.name.startsWith("eng_dra") || c.name === "eng_save_draft").map((c) => [c.name, c.args.field, c.args.body, c.args.baseRevision]);
    assert.deepEqual(sent, [
      ["eng_drafts_local", undefined, undefined, undefined],
      ["eng_draft_store", "testing", "Ran the public tests.", 0],
      ["eng_save_draft", "testing", "Ran the public tests.", 0],
      ["eng_draft_store", "ai_use", "mine", 3],
      ["eng_save_draft", "ai_use", "mine", 3],
    ]);
    await page.context().close();
  });

  it("checks the package, uploads through the phases of its own events and submits through the dialog", async () => {
    const up = { id: "up-1", status: "accepted", original_filename: "shop-api.zip", byte_size: 2048, sha256: "ab".repeat(32), file_list: [{}, {}], rejection_code: null, rejection_detail: null, created_at: "2025-03-15T09:30:00Z" };
    const before = VIEW({ status: "in_progress", consentedAt: "x", dueAt: soon(3600_000) });
    const after = VIEW({ status: "in_progress", consentedAt: "x", dueAt: soon(3600_000) }, { uploads: [{ ...up, id: "up-2", status: "rejected", rejection_detail: "too big" }, up] });
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
        eng_open_attempt: { seq: [{ ok: { ...before, local: LOCAL } }, { ok: { ...after, local: LOCAL } }] },
        eng_package_preview: { ok: { root: "shop-api", included: [{ path: "app.py", bytes: 1200, change: "modified" }, { path: "README.md", bytes: 848, change: "unchanged" }], excluded: [{ path: ".venv/", reason: "ignored_folder" }], removedFromStarter: [], totalBytes: 2048, problems: [] } },
        eng_upload_package: { hold: true },
        eng_submit: { hold: true },
      },
      storage: ONBOARDED,
    });
    await openTask(page);
    await page.getByRole("tab", { name: "Package & submit" }).click();
    const uploadButton = page.locator(".eng-package .btn").nth(1);
    assert.equal(await uploadButton.isDisabled(), true, "no upload before a check");
    await page.getByRole("button", { name: "Check package" }).click();
    await visible(page.getByText("2 files (2.0 KB), 1 changed or added"));
    await page.getByText("Left out (1)").click();
    await visible(page.getByText("Cache, environment or build folder"));
    await uploadButton.click();
    await visible(page.getByRole("button", { name: "Packaging…" }));
    for (const [attempt, phase, label] of [["att-1", "uploading", "Uploading…"], ["other", "validating", "Uploading…"], ["att-1", "validating", "Varnex is checking the ZIP…"]]) {
      await page.evaluate(([a, p]) => window.__stub.emit("eng-upload-progress", { attempt_id: a, phase: p }), [attempt, phase]);
      await visible(page.getByRole("button", { name: label }));
    }
    await page.evaluate((u) => window.__stub.answer("eng_upload_package", { ok: { upload: u, localSha256: "ab".repeat(32), localBytes: 2048, fileCount: 2, matchesLocal: true } }), up);
    await visible(page.getByText("Accepted by Varnex's checks", { exact: true }));
    await visible(page.getByText("2 files · 2.0 KB · SHA-256 abababababababab…"));
    await visible(page.getByText("The accepted upload was not built by this app on this computer", { exact: false }));
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await screenshot(page, `eng-package-${size.width}x${size.height}.png`);
      assert.deepEqual(await violations(page), [], `at ${size.width}`);
    }
    await page.setViewportSize(SIZES[0]);
    await page.getByRole("button", { name: "Review and submit" }).click();
    const dialog = page.getByRole("dialog", { name: "Submit this work?" });
    await visible(dialog);
    await visible(dialog.getByText("archive 2.0 KB · 2 files"));
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden" });
    await page.getByRole("button", { name: "Review and submit" }).click();
    await dialog.getByRole("button", { name: "Submit" }).click();
    await visible(dialog.getByRole("button", { name: "Submitting…" }));
    await page.keyboard.press("Escape");
    assert.equal(await dialog.isVisible(), true, "Escape does not close the dialog while submitting");
    const submitted = (await calls(page)).find((c) => c.name === "eng_submit");
    assert.deepEqual(submitted.args, { attemptId: "att-1", uploadId: "up-1", answers: { testing: "", ai_use: "" } });
    await page.context().close();
  });

  it("shows the receipt with its fingerprint line both ways, waits for the report and then shows it", async () => {
    const receipt = { attemptId: "att-1", submissionId: "sub-1", archiveSha256: "ABCD".repeat(16), archiveBytes: 4096, submittedAt: "2025-03-15T10:00:00Z", late: true, processing: "canceled", alreadySubmitted: false };
    const submitted = VIEW({ status: "submitted", consentedAt: "x", submittedAt: "2025-03-15T10:00:00Z" }, { receipt });
    const report = {
      version: 2, releasedAt: "2025-03-16T10:00:00Z", rubricVersion: "r3", changeReason: null, summary: "Solid fix.\nClear notes.",
      dimensions: [{ label: "Correctness", level: "Strong", rationale: "Retries stop." }], criteria: [], strengths: ["Backoff"], gaps: [],
      limitations: [], findings: [{ id: "f1", dimension: "Correctness", kind: "k", basis: "observed", statement: "Caps at 3.", citations: [{ kind: "file", path: "app/retry.py", lineStart: 12, lineEnd: 20 }] }],
      publicChecks: [{ id: "c1", title: "test_retry", outcome: "candidate_error" }], hiddenChecks: { passed: 4, total: 5 }, notAssessed: [], improvements: [],
      versions: [{}, {}], responses: [],
    };
    for (const [sha, line] of [
      ["abcd".repeat(16), "This fingerprint matches the archive this app built and uploaded from your project folder."],
      ["ffff".repeat(16), "This archive was not the last one built by this app on this computer, so it cannot be compared with a local copy here."],
    ]) {
      const page = await openPage(browser, {
        replies: {
          ...signedIn(),
          eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
          eng_open_attempt: { ok: { ...submitted, local: { ...LOCAL, lastPackage: { sha256: sha, uploadId: "up-1", bytes: 1, createdAt: "x", uploadStatus: "accepted" } } } },
          eng_get_report: { seq: [{ ok: null }, { ok: report }] },
        },
        storage: ONBOARDED,
      });
      await openTask(page);
      await visible(page.getByText(line));
      await visible(page.getByText("Evaluation was stopped by Varnex. Your submission is kept exactly as sent."));
      assert.equal(await page.locator('[aria-label="Processing"] [aria-current="step"]').innerText(), "Evaluating");
      await visible(page.getByText("Report not released yet"));
      await page.getByRole("button", { name: "Check again" }).click();
      await visible(page.getByText("Version 2 · released", { exact: false }));
      // The receipt above the released report says the review is over.
      await visible(page.getByText("Reviewed. The employer decides what happens next and contacts you directly."));
      assert.equal(await page.locator('[aria-label="Processing"] [aria-current="step"]').innerText(), "Completed");
      assert.equal(await page.getByText("Evaluation was stopped by Varnex.", { exact: false }).count(), 0);
      await visible(page.getByText("app/retry.py:12–20"));
      await visible(page.getByText("Error in submitted code"));
      await visible(page.getByText("2 versions of this report exist; this is version 2."));
      if (sha.startsWith("abcd")) {
        for (const size of SIZES) {
          await page.setViewportSize(size);
          await screenshot(page, `eng-receipt-report-${size.width}x${size.height}.png`);
          assert.deepEqual(await violations(page), [], `at ${size.width}`);
        }
      }
      await page.context().close();
    }
  });

  it("draws a visible focus ring on every control reached by Tab, on the task list and in each tab of a task", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: TASKS },
        eng_open_attempt: { ok: { ...VIEW({ status: "in_progress", consentedAt: "x", dueAt: soon(3600_000) }), local: LOCAL } },
      },
      storage: ONBOARDED,
    });
    await openSimulations(page);
    await page.getByRole("heading", { name: "Simulations", level: 1 }).evaluate((h) => {
      h.tabIndex = -1;
      h.focus();
    });
    const list = await focusRings(page, 14);
    for (const want of ["Accept Platform engineer from Globex", "Continue setup: Backend engineer"]) {
      assert.ok(list.some((r) => r.label === want), `${want} in ${list.map((r) => r.label).join(" | ")}`);
    }
    assertRings(assert, list);
    await openTask(page);
    const seen = [];
    for (const tab of ["Brief", "Team (0)", "Package & submit"]) {
      await page.getByRole("tab", { name: tab }).click();
      const stops = await focusRings(page, 12);
      assertRings(assert, stops);
      seen.push(...stops.map((r) => r.label));
    }
    // The shared text field style once traded the ring for a border colour.
    for (const want of ["Open folder", "Message to the team", "Check package"]) assert.ok(seen.includes(want), want);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("switches the task tabs with the arrow keys, round the ends, keeping only the selected tab in the focus order", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
        eng_open_attempt: { ok: { ...VIEW({ status: "in_progress", consentedAt: "x", dueAt: soon(3600_000) }), local: LOCAL } },
      },
      storage: ONBOARDED,
    });
    await openTask(page);
    const tabs = ["Brief", "Team (0)", "Package & submit"];
    await page.getByRole("tab", { name: "Brief" }).focus();
    for (const [key, selected] of [["ArrowRight", 1], ["ArrowRight", 2], ["ArrowRight", 0], ["ArrowLeft", 2], ["ArrowLeft", 1]]) {
      await page.keyboard.press(key);
      const tab = page.getByRole("tab", { name: tabs[selected] });
      assert.equal(await tab.getAttribute("aria-selected"), "true", `${key} to ${tabs[selected]}`);
      assert.equal(await tab.evaluate((el) => el === document.activeElement), true, `the focus follows to ${tabs[selected]}`);
      const order = await page.getByRole("tab").evaluateAll((els) => els.map((e) => e.tabIndex));
      assert.deepEqual(order, tabs.map((_, i) => (i === selected ? 0 : -1)));
      assert.equal(await page.getByRole("tabpanel").getAttribute("aria-labelledby"), await tab.getAttribute("id"));
    }
    await visible(page.getByRole("textbox", { name: "Message to the team" }));
    await page.context().close();
  });

  it("reloads the task on its stage's timer only, keeps the last view when a reload fails, and stops on leaving", async () => {
    const now = Date.parse("2025-03-15T10:00:00Z");
    const at = (ms) => new Date(now + ms).toISOString();
    const stages = [
      { stage: "working", every: 20_000, view: VIEW({ status: "in_progress", consentedAt: "x", dueAt: at(3600_000) }, { serverNow: at(0) }), shows: "Package & submit" },
      {
        stage: "submitted", every: 60_000, shows: "Submission receipt",
        view: VIEW({ status: "submitted", consentedAt: "x", submittedAt: at(-60_000) }, {
          serverNow: at(0),
          receipt: { attemptId: "att-1", submissionId: "sub-1", archiveSha256: "ab".repeat(32), archiveBytes: 1, submittedAt: at(-60_000), late: false, processing: "queued", alreadySubmitted: false },
        }),
      },
      { stage: "ready", every: null, view: VIEW({ status: "preflight_passed", consentedAt: "x", preflightRuntime: "python 3.12" }, { serverNow: at(0) }), shows: "Ready to start" },
    ];
    for (const { stage, every, view, shows } of stages) {
      const page = await openPage(browser, {
        now,
        replies: {
          ...signedIn(),
          eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
          eng_open_attempt: { seq: [{ ok: { ...view, local: LOCAL } }, { ok: { ...view, local: LOCAL } }, FAILED("Varnex is busy.")] },
          eng_get_report: { ok: null },
        },
        storage: ONBOARDED,
      }, { clock: true });
      await openTask(page);
      await visible(page.getByText(shows, { exact: true }).first());
      const reads = async () => (await calls(page)).filter((c) => c.name === "eng_open_attempt").length;
      if (every === null) {
        await page.clock.runFor(180_000);
        assert.equal(await reads(), 1, `${stage}: loaded only on demand`);
      } else {
        await page.clock.runFor(every - 1_000);
        assert.equal(await reads(), 1, `${stage}: no reload before ${every} ms`);
        await page.clock.runFor(1_000);
        await page.waitForFunction(() => window.__stub.calls.filter((c) => c.name === "eng_open_attempt").length === 2);
        await page.clock.runFor(every);
        await visible(page.getByRole("alert").filter({ hasText: "Varnex could not refresh this task" }));
        await visible(page.getByText("Varnex is busy. (VARNEX-E4100)"));
        await visible(page.getByText(shows, { exact: true }).first());
        assert.equal(await reads(), 3);
      }
      const before = await reads();
      await page.getByRole("button", { name: "Engineering tasks" }).first().click();
      await visible(page.getByRole("heading", { name: "Simulations", level: 1 }));
      await page.clock.runFor(3 * 60_000);
      assert.equal(await reads(), before, `${stage}: no reload after leaving`);
      await page.context().close();
    }
  });

  it("shows the view of the newest read or step when a timed reload answers after it", async () => {
    const update = { from: "Maya", title: "Cap retries at 3", body: "Line one" };
    const working = (ack, title) => ({ ...VIEW({ status: "in_progress", consentedAt: "x", dueAt: soon(3600_000), updateAcknowledgedAt: ack }, { update, scenario: { ...VIEW().view.scenario, title } }), local: LOCAL });
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
        eng_open_attempt: { seq: [{ ok: working(null, "First view") }, { hold: true }] },
        eng_acknowledge_update: { ok: "2025-03-15T10:00:00Z" },
      },
      storage: ONBOARDED,
    }, { clock: true });
    const held = () => page.evaluate(() => window.__stub.held("eng_open_attempt"));
    const answer = (reply) => page.evaluate((r) => window.__stub.answer("eng_open_attempt", r), reply);
    await openTask(page);
    await visible(page.getByRole("button", { name: "Mark as read" }));
    // The timed reload starts, then the candidate marks the update read, which reads again.
    await page.clock.runFor(20_000);
    await page.waitForFunction(() => window.__stub.held("eng_open_attempt") === 1);
    await page.getByRole("button", { name: "Mark as read" }).click();
    await page.waitForFunction(() => window.__stub.held("eng_open_attempt") === 2);
    // The newer read answers first, then the older one.
    const stale = working(null, "Stale view");
    await page.evaluate((r) => window.__stub.answerLast("eng_open_attempt", r), { ok: working("2025-03-15T10:00:00Z", "Newest view") });
    await visible(page.getByRole("region", { name: "Requirement update" }).getByText("Read", { exact: true }));
    await answer({ ok: stale });
    await settle(page);
    assert.equal(await held(), 0);
    assert.equal(await page.getByText("Stale view").count(), 0);
    assert.equal(await page.getByRole("button", { name: "Mark as read" }).count(), 0);
    await visible(page.getByText("Newest view").first());
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("turns the folder box into the missing state only for a failure that says the folder is gone, and leaves it", async () => {
    const gone = FAILED("file not found: the project folder for this task");
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
        eng_open_attempt: { ok: { ...VIEW({ status: "in_progress", consentedAt: "x", dueAt: soon(3600_000) }), local: LOCAL } },
        eng_editors: { ok: { vscode: false, cursor: false } },
        eng_open_workspace: { seq: [FAILED("could not start the file manager"), gone, gone, { ok: null }, gone] },
        eng_prepare_workspace: { hold: true },
      },
      storage: ONBOARDED,
    });
    await openTask(page);
    const missing = page.getByRole("alert").filter({ hasText: "The project folder is missing" });
    await page.getByRole("button", { name: "Open folder" }).click();
    await visible(page.getByRole("alert").filter({ hasText: "could not start the file manager (VARNEX-E4100)" }));
    assert.equal(await missing.count(), 0, "another failure stays beside the buttons");
    await page.getByRole("button", { name: "Open folder" }).click();
    await visible(missing);
    await visible(page.getByText("It was deleted or moved. If you moved it, put it back at the path below and try Open folder again. Recreating downloads a fresh starter; changes that were never uploaded are not restored."));
    await visible(page.locator(".eng-folder .mono").getByText(LOCAL.projectDir));
    await page.getByRole("button", { name: "Check again" }).click();
    await page.waitForFunction(() => window.__stub.calls.filter((c) => c.name === "eng_open_workspace").length === 3);
    await visible(missing);
    await page.getByRole("button", { name: "Check again" }).click();
    await missing.waitFor({ state: "hidden" });
    await visible(page.getByRole("button", { name: "Open folder" }));
    await page.getByRole("button", { name: "Open folder" }).click();
    await visible(missing);
    await page.getByRole("button", { name: "Recreate starter" }).click();
    await visible(page.getByRole("button", { name: "Recreating…" }));
    await page.evaluate((l) => window.__stub.answer("eng_prepare_workspace", { ok: l }), { ...LOCAL, materializedAt: "2025-03-15T11:00:00Z" });
    await missing.waitFor({ state: "hidden" });
    await visible(page.getByRole("group", { name: "Project folder path" }));
    await page.context().close();
  });

  it("offers Send again for an answer Varnex did not accept, and sends it when asked", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
        eng_open_attempt: { ok: { ...VIEW({ status: "in_progress", consentedAt: "x", dueAt: soon(3600_000) }), local: LOCAL } },
        eng_drafts_local: { ok: { fields: {} } },
        eng_save_draft: { seq: [FAILED("Varnex could not be reached."), { ok: { kind: "saved", revision: 2 } }] },
      },
      storage: ONBOARDED,
    });
    await openTask(page);
    await page.getByRole("tab", { name: "Package & submit" }).click();
    await page.getByLabel("Testing").fill("Ran the public tests.");
    const again = page.getByRole("button", { name: "Saved on this computer. Varnex has not accepted it yet. Send again" });
    await visible(again);
    await again.click();
    await visible(page.locator(".eng-answer").filter({ hasText: "Testing" }).getByText("Accepted by Varnex"));
    const sent = (await calls(page)).filter((c) => c.name === "eng_save_draft").map((c) => c.args.body);
    assert.deepEqual(sent, ["Ran the public tests.", "Ran the public tests."]);
    await page.context().close();
  });

  it("warns when Varnex's copy differs from the archive built here, and shows a submit failure beside Submit", async () => {
    const up = { id: "up-1", status: "accepted", original_filename: "shop-api.zip", byte_size: 2048, sha256: "ab".repeat(32), file_list: [], rejection_code: null, rejection_detail: null, created_at: "2025-03-15T09:30:00Z" };
    const working = { ...VIEW({ status: "in_progress", consentedAt: "x", dueAt: soon(3600_000) }, { uploads: [up] }), local: LOCAL };
    const warning = page => page.getByText("Varnex’s copy has a different SHA-256 than the archive built here. Upload again before submitting.");
    const result = (matchesLocal, status = "accepted") => ({ ok: { upload: { ...up, status }, localSha256: "cd".repeat(32), localBytes: 2048, fileCount: 2, matchesLocal } });
    const failures = [
      { reply: FAILED("This task was already submitted."), shows: (page) => page.locator(".eng-package").getByRole("alert").filter({ hasText: "This task was already submitted. (VARNEX-E4100)" }) },
      { reply: { err: { code: "auth_required", ref: "VARNEX-E1001", message: "Sign in again." } }, shows: (page) => page.getByRole("button", { name: "Sign in with Varnex" }) },
    ];
    for (const { reply, shows } of failures) {
      const page = await openPage(browser, {
        replies: {
          ...signedIn(),
          eng_list_tasks: { ok: { attempts: [ATTEMPT()], invitations: [], inboxVerified: true } },
          eng_open_attempt: { ok: working },
          eng_package_preview: { ok: { root: "shop-api", included: [{ path: "app.py", bytes: 2048, change: "modified" }], excluded: [], removedFromStarter: [], totalBytes: 2048, problems: [] } },
          eng_upload_package: { seq: [result(false), result(false, "rejected"), result(true)] },
          eng_submit: reply,
        },
        storage: ONBOARDED,
      });
      await openTask(page);
      await page.getByRole("tab", { name: "Package & submit" }).click();
      await page.getByRole("button", { name: "Check package" }).click();
      for (const [label, warned] of [["Accepted by Varnex's checks", true], ["Rejected by Varnex's checks", false], ["Accepted by Varnex's checks", false]]) {
        await page.getByRole("button", { name: "Upload package" }).click();
        await visible(page.getByRole("button", { name: "Upload package" }));
        await visible(page.locator(".eng-upload-result").getByText(label, { exact: true }));
        assert.equal(await warning(page).count(), warned ? 1 : 0, `${label}, warned ${warned}`);
      }
      const readsBefore = (await calls(page)).filter((c) => c.name === "eng_open_attempt").length;
      await page.getByRole("button", { name: "Review and submit" }).click();
      const dialog = page.getByRole("dialog", { name: "Submit this work?" });
      await dialog.getByRole("button", { name: "Submit" }).click();
      await visible(shows(page));
      assert.equal(await dialog.count(), 0, "the dialog closes on a failure");
      if (reply.err.code !== "auth_required") {
        await page.waitForFunction((n) => window.__stub.calls.filter((c) => c.name === "eng_open_attempt").length > n, readsBefore);
        assert.equal(await page.getByRole("button", { name: "Review and submit" }).isDisabled(), false, "the task can be submitted again");
      }
      await page.context().close();
    }
  });
});
