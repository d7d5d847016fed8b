// Every row of tabs on the page against the keys: Arrow Right and Arrow Left
// select the next and previous tab round the ends, the focus goes with the
// selection, and only the selected tab is in the focus order.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launch, ONBOARDED, openPage, signedIn, soon, visible } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const attempt = (over) => ({
  id: "att-1", kind: "standard", status: "in_progress", roleTitle: "Backend engineer", organizationName: "Acme Payments",
  allowedMinutes: 90, startedAt: soon(-60_000), dueAt: soon(3600_000), submittedAt: null, createdAt: "2025-03-01T09:00:00Z",
  reportReleased: false, ...over,
});

async function toSimulations(page) {
  await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_list_tasks"));
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
  await visible(page.getByRole("heading", { name: "Simulations", level: 1 }));
}

// A simulation whose workspace opens at once, with two simulated teammates.
const WORKSPACE = {
  ...signedIn(),
  session_status: {
    ok: {
      status: "active", platform_session_id: "sess-1", title: "Billing API retries", organization: "Acme Payments", duration_minutes: 90,
      started_at: soon(-60_000), ends_at: soon(3600_000), consent_accepted: true, scenario_id: "billing-retries", scenario_version: "3",
    },
  },
  list_files: { ok: [{ path: "src/billing.py", rev: 1, bytes: 10 }] },
  list_stakeholders: {
    ok: [
      { id: "maya", name: "Maya Chen", role: "Payments lead", simulated: true },
      { id: "omar", name: "Omar Diaz", role: "Support", simulated: true },
      { id: "lee", name: "Lee Park", role: "Finance", simulated: true },
    ],
  },
  // The side panel's timeline shows them.
  diagnostics: {
    ok: {
      app_version: "0.2.1", os: "linux", arch: "x86_64", platform_host: "platform.example.test", file_count: 1, event_count: 0, recent_errors: [],
      session: { status: "active", has_platform_session: true, server_revision: 1, sync_phase: "synced", unsynced_files: 0 },
    },
  },
};
async function openWorkspace(page) {
  await visible(page.getByRole("button", { name: "Review submission" }));
  const team = page.getByRole("button", { name: "Simulated team" });
  if ((await team.getAttribute("aria-pressed")) !== "true") await team.click();
  await visible(page.locator(".sim-side"));
}

const ROWS = [
  {
    name: "the Simulations screen",
    replies: { ...signedIn(), eng_list_tasks: { ok: { attempts: [], invitations: [], inboxVerified: true } } },
    open: toSimulations,
    row: '[role="tablist"][aria-label="Simulations"]',
    tabs: ["Engineering tasks", "Simulation invitations"],
  },
  {
    name: "a standard task",
    replies: {
      ...signedIn(),
      eng_list_tasks: { ok: { attempts: [attempt()], invitations: [], inboxVerified: true } },
      eng_open_attempt: {
        ok: {
          view: {
            serverNow: new Date().toISOString(),
            attempt: { id: "att-1", status: "in_progress", consentedAt: "x", dueAt: soon(3600_000), allowedMinutes: 90, window: "open" },
            role: { title: "Backend engineer", organizationName: "Acme Payments" },
            scenario: {
              title: "Fix the retry storm", summary: "", candidateBrief: [], initialRequirements: [], resources: [], stack: [], teammates: [],
              testCommands: { windows: "py -m pytest", unix: "python3 -m pytest" }, setupCommands: { windows: "py s.py", unix: "python3 s.py" },
              handoffPrompts: [], prerequisites: [], supportedEnvironments: [], aiPolicy: [], packaging: [], accommodations: [], knownIssues: [],
              starterRoot: "shop-api",
            },
            update: null, messages: [], drafts: {}, uploads: [], receipt: null,
          },
          local: { attemptId: "att-1", projectDir: "/home/casey/shop-api", starterRoot: "shop-api", starterSha256: "ab".repeat(32), starterFiles: [] },
          plannedProjectDir: "/home/casey/shop-api",
          os: "linux",
        },
      },
    },
    open: async (page) => {
      await toSimulations(page);
      await page.getByRole("button", { name: "Return to task: Backend engineer" }).click();
    },
    row: '[role="tablist"][aria-label="Task"]',
    tabs: ["Brief", "Team (0)", "Package & submit"],
  },
  {
    name: "the workbench's bottom panel",
    replies: {
      ...signedIn(),
      eng_list_tasks: { ok: { attempts: [attempt({ id: "att-a1", kind: "authored", roleTitle: "Billing engineer" })], invitations: [], inboxVerified: true } },
      eng_authored_view: {
        ok: {
          serverNow: new Date().toISOString(),
          attempt: { id: "att-a1", status: "in_progress", dueAt: soon(3600_000), window: "open", allowedMinutes: 90, extensionMinutes: 0 },
          role: { title: "Billing engineer", organizationName: "Acme Payments" },
          task: {
            title: "Fix the invoice rounding", specialtyTrack: "backend", scenarioKey: "invoice-rounding",
            environment: { label: "Python 3.11", runtime: "python", testCommand: "python -m unittest", publicTestCommand: "python -m unittest", setupCommands: [] },
          },
          publicRuns: { used: 0, limit: 3, minGapSeconds: 60, latest: null },
        },
      },
      eng_authored_local: { ok: { local: { projectDir: "/home/casey/att-a1", starterFiles: [] }, plannedProjectDir: "/home/casey/att-a1", folderState: "ready" } },
    },
    open: async (page) => {
      await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
      await page.getByRole("button", { name: "Return to task: Billing engineer" }).click();
      await visible(page.getByRole("main", { name: "Workbench: Fix the invoice rounding" }));
    },
    row: '[role="tablist"][aria-label="Bottom panel"]',
    tabs: ["Terminal", "Tests"],
  },
  { name: "the workspace's rail", replies: WORKSPACE, open: openWorkspace, row: '.sim-rail > [role="tablist"]', tabs: ["brief", "files", "changes"] },
  {
    name: "the workspace's side panel",
    replies: WORKSPACE,
    open: openWorkspace,
    row: '.sim-side > [role="tablist"]',
    tabs: ["Team", "Analysis", "Submit", "Timeline"],
  },
  {
    name: "the team chat's recipients",
    replies: WORKSPACE,
    open: openWorkspace,
    row: '.sim-side [role="tablist"][aria-label="Recipient"]',
    tabs: ["Maya Chen", "Omar Diaz", "Lee Park"],
  },
];

describe("rows of tabs", () => {
  for (const r of ROWS) {
    it(`${r.name}: the arrow keys move the selection and the focus round the row`, async () => {
      const page = await openPage(browser, { replies: r.replies, storage: ONBOARDED });
      await r.open(page);
      const row = page.locator(r.row);
      await visible(row);
      const tabs = row.getByRole("tab");
      assert.deepEqual(await tabs.evaluateAll((els) => els.map((e) => e.textContent)), r.tabs, "the row's tabs");
      const selectedAt = async () => (await tabs.evaluateAll((els) => els.map((e) => e.getAttribute("aria-selected")))).indexOf("true");
      let at = await selectedAt();
      assert.notEqual(at, -1, "a tab is selected");
      await tabs.nth(at).focus();
      const n = r.tabs.length;
      // Once round to the right, then one step back round the start.
      for (const key of [...Array(n).fill("ArrowRight"), "ArrowLeft", "ArrowLeft"]) {
        await page.keyboard.press(key);
        at = (at + (key === "ArrowRight" ? 1 : n - 1)) % n;
        const tab = tabs.nth(at);
        await page.waitForFunction((el) => el.getAttribute("aria-selected") === "true", await tab.elementHandle());
        assert.equal(await selectedAt(), at, `${key} selects ${r.tabs[at]}`);
        assert.equal(await tab.evaluate((el) => el === document.activeElement), true, `the focus follows to ${r.tabs[at]}`);
        assert.deepEqual(await tabs.evaluateAll((els) => els.map((e) => e.tabIndex)), r.tabs.map((_, i) => (i === at ? 0 : -1)));
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});
