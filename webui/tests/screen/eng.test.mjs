// The engineering task screens against the stub channel: the Simulations
// screen with its task list, invitations and code box.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { calls, launch, openPage, screenshot, signedIn } from "./harness.mjs";
import { shortfalls } from "./contrast.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const ONBOARDED = { "varnex-onboarding-casey@example.test": '{"skipped":true}' };
const visible = async (locator, timeout = 5000) => locator.waitFor({ state: "visible", timeout });
const SIZES = [
  { width: 1440, height: 900 },
  { width: 1100, height: 700 },
];
const soon = (ms) => new Date(Date.now() + ms).toISOString();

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
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
  await visible(page.getByRole("heading", { name: "Simulations", level: 1 }));
}

describe("simulations screen", () => {
  it("lists tasks with their row status, accepts an invitation and opens tasks with their kind", async () => {
    const page = await openPage(browser, {
      replies: { ...signedIn(), eng_list_tasks: { ok: TASKS }, eng_accept_invitation: { ok: "att-9" } },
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
      assert.deepEqual(await shortfalls(page, "#root"), []);
    }
    await page.setViewportSize(SIZES[0]);
    await page.getByRole("button", { name: "Accept Platform engineer from Globex" }).click();
    await visible(page.getByRole("heading", { name: "Engineering task" }));
    const names = (await calls(page)).map((c) => c.name);
    assert.deepEqual(names.filter((n) => n === "eng_list_tasks").length, 2, "the list is read again after accepting");
    await page.context().close();
  });

  it("opens an accepted invitation as standard while the list cannot load, and keeps receipts reachable offline", async () => {
    const down = { err: { code: "network", ref: "VARNEX-E2001", message: "Varnex could not be reached." } };
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { seq: [{ ok: TASKS }, down] },
        eng_accept_invitation: { ok: "att-9" },
        eng_open_attempt: { hold: true },
      },
      storage: ONBOARDED,
    });
    await openSimulations(page);
    await page.getByRole("button", { name: "Accept Platform engineer from Globex" }).click();
    await visible(page.getByRole("heading", { name: "Engineering task" }));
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
    await visible(offline.getByRole("heading", { name: "Engineering task" }));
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
    await visible(page.getByRole("heading", { name: "Engineering task" }));
    const sent = (await calls(page)).filter((c) => c.name === "eng_redeem_code").map((c) => c.args);
    assert.deepEqual(sent, [{ code: "VRX-ABCD-2345" }, { code: "VRX-ABCD-2345" }]);
    await page.context().close();
  });

  it("asks for the e-mail confirmation, shows the empty list and hands a sign-in expiry to the frame", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { seq: [{ ok: { attempts: [], invitations: [], inboxVerified: false } }, { err: { code: "auth_required", ref: "VARNEX-E1001", message: "Sign in again." } }] },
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
});
