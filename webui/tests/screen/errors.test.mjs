// Error texts where the candidate meets them: each failed state of the
// evidence screens, reached through the stub, is read by axe at both window
// sizes, so error ink on a dark ground is caught where it is drawn.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { assertAccessible } from "./axe.mjs";
import { calls, launch, ONBOARDED, openPage, settle, signedIn, visible } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const LINK = { id: "L1", name: "demo", folder: "/home/casey/demo", folderExists: true, linkedAt: "2026-12-01T10:00:00Z", exclusions: [] };
const UPLOADED = { ...LINK, lastUpload: { projectId: "P1", digest: "d" } };
const SNAPSHOT = { id: "P1", repoFullName: "upload/demo", status: "complete", analyzedAt: "2026-12-01T10:00:00Z" };
const FAILURE = { code: "platform", ref: "VARNEX-E7", message: "could not reach Varnex: connection reset" };
// A one-file folder the change check and the review both collect.
const enc = (s) => [...new TextEncoder().encode(s)];
const FOLDER = {
  projects_baseline: { ok: null },
  collect_list: { ok: { rootName: "demo", files: [{ path: "main.ts", size: 11 }], skipped: [], attributePaths: [] } },
  collect_read: { ok: enc("export {};\n") },
  collect_git: { ok: { status: "none" } },
};
const REPORT = {
  project: { id: "P1", repoFullName: "casey/pager", commitSha: "abcdef1234567", sourceKind: "upload", isLatest: true, analyzedAt: "2026-12-01T10:00:00Z" },
  findings: [{ id: "f1", claim: "Retries with backoff", path: "src/retry.ts", startLine: 3, endLine: 5, methodLabel: "Read", excerpt: ["a", "b", "c"], citedSha256: "x" }],
  groups: [{ key: "g", label: "Reliability", findingIds: ["f1"] }],
  notEvaluated: [],
  versions: [{ id: "P1", commitSha: "abcdef1234567", analyzedAt: "2026-12-01T10:00:00Z", findings: 1 }],
  notes: [],
  requirements: [],
};
const REPORTS = {
  projects_server_list: { ok: { projects: [{ ...SNAPSHOT, repoFullName: "casey/pager", latestReport: { id: "R1", version: 1, createdAt: "2026-12-01T10:00:00Z" } }] } },
  report_project: { ok: REPORT },
  report_local_folder: { ok: { folder: "/home/casey/pager", source: "connected", exists: true } },
};

async function open(replies) {
  const page = await openPage(browser, { replies: { ...signedIn(), ...replies }, storage: ONBOARDED });
  await visible(page.getByRole("navigation", { name: "Main" }));
  return page;
}
const nav = (page, name) => page.getByRole("navigation", { name: "Main" }).getByRole("button", { name, exact: true }).click();
async function projectPage(page) {
  await nav(page, "Projects");
  await page.getByRole("button", { name: /demo/ }).click();
}
async function review(page) {
  await projectPage(page);
  await visible(page.getByText("Checked just now"));
  await page.getByRole("button", { name: "Review and analyze" }).click();
  await visible(page.getByRole("button", { name: "Analyze this revision" }));
}
async function finding(page) {
  await nav(page, "Reports");
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.getByRole("button", { name: /Retries with backoff/ }).click();
}

// [state, replies, the steps that reach it, the error text it shows]
const STATES = [
  [
    "the failed analysis step Check with Varnex",
    { projects_links: { ok: [LINK] }, ...FOLDER, projects_upload: { ok: { ok: false, status: 502, code: null, error: null, path: null, body: null } } },
    async (page) => {
      await review(page);
      await page.getByRole("button", { name: "Analyze this revision" }).click();
      await visible(page.locator(".ev-step.failed").filter({ hasText: "Check with Varnex" }));
    },
    "Varnex answered HTTP 502",
  ],
  [
    "the review's inline error",
    { projects_links: { ok: [LINK] }, ...FOLDER, projects_set_exclusions: { err: FAILURE } },
    async (page) => {
      await review(page);
      await page.getByRole("list", { name: "Included files" }).getByRole("checkbox").last().click();
    },
    `${FAILURE.message} (${FAILURE.ref})`,
  ],
  [
    "the review of a folder that could not be collected",
    { projects_links: { ok: [LINK] }, ...FOLDER, collect_list: { seq: [FOLDER.collect_list, { err: { code: "io_error", message: "io error: permission denied" } }] } },
    async (page) => {
      await projectPage(page);
      await visible(page.getByText("Checked just now"));
      await page.getByRole("button", { name: "Review and analyze" }).click();
      await visible(page.getByText("The folder could not be collected"));
    },
    "permission denied",
  ],
  [
    "the connect dialog with a name too short",
    { projects_pick_folder: { ok: "/home/casey/src/pager" } },
    async (page) => {
      await nav(page, "Projects");
      await page.getByRole("button", { name: "Connect a local project" }).first().click();
      await page.getByRole("dialog", { name: "Connect this folder" }).getByLabel("Project name").fill("-");
    },
    "Use at least two letters or numbers.",
  ],
  [
    "a failed import retry",
    {
      projects_imports: { ok: { jobs: [{ id: "J1", repository: "casey/pager", state: "failed", retryable: true, error: "clone timed out", createdAt: "2026-12-01T10:00:00Z" }] } },
      projects_import_action: { ok: { ok: false, status: 409 } },
    },
    async (page) => {
      await nav(page, "Projects");
      await page.getByRole("button", { name: "Try again" }).click();
    },
    "Varnex answered HTTP 409",
  ],
  [
    "the project page whose change check and report versions failed",
    {
      projects_links: { ok: [UPLOADED] },
      projects_server_list: { ok: { projects: [SNAPSHOT] } },
      ...FOLDER,
      collect_list: { err: { code: "io_error", message: "io error: folder unreadable" } },
      projects_report_versions: { err: FAILURE },
      projects_context: { ok: { contribution: { version: 1, problem: "Pages the on-call engineer" } } },
    },
    async (page) => {
      await projectPage(page);
      await visible(page.getByText("Could not check the folder for changes"));
      await visible(page.getByText("folder unreadable"));
    },
    `${FAILURE.message} (${FAILURE.ref})`,
  ],
  [
    "About this project that could not be read",
    {
      projects_links: { ok: [UPLOADED] },
      projects_server_list: { ok: { projects: [SNAPSHOT] } },
      ...FOLDER,
      projects_context: { err: { code: "platform", ref: "VARNEX-E8", message: "could not load contribution" } },
    },
    (page) => projectPage(page),
    "could not load contribution (VARNEX-E8)",
  ],
  [
    "About this project after a refused save",
    {
      projects_links: { ok: [UPLOADED] },
      projects_server_list: { ok: { projects: [SNAPSHOT] } },
      ...FOLDER,
      projects_context: { ok: { contribution: { version: 1, problem: "Old" } } },
      projects_save_contribution: { ok: { ok: false, status: 500 } },
    },
    async (page) => {
      await projectPage(page);
      await page.getByRole("button", { name: "Edit" }).click();
      await page.getByRole("button", { name: "Save", exact: true }).click();
    },
    "Not saved: Varnex answered HTTP 500",
  ],
  [
    "Connections whose GitHub status and Manage link failed",
    {
      projects_links: { ok: [LINK] },
      github_app_status: { err: FAILURE },
      projects_open_web: { err: { code: "io_error", message: "no browser to open the page" } },
    },
    async (page) => {
      await nav(page, "Connections");
      await visible(page.getByText(`${FAILURE.message} (${FAILURE.ref})`));
      await page.getByRole("button", { name: /^Manage on/ }).click();
    },
    "no browser to open the page",
  ],
  [
    "the disconnect dialog after a failed unlink",
    { projects_links: { ok: [LINK] }, projects_unlink: { err: { code: "io_error", ref: "VARNEX-E9", message: "could not write the link store" } } },
    async (page) => {
      await nav(page, "Connections");
      await page.getByRole("button", { name: "Disconnect" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "Disconnect" }).click();
    },
    "could not write the link store (VARNEX-E9)",
  ],
  [
    "the evidence panel whose local check failed",
    { ...REPORTS, report_check_local: { err: { code: "io_error", message: "io error: the cited file is unreadable" } } },
    async (page) => {
      await finding(page);
      await visible(page.getByText("Could not check your copy"));
    },
    "the cited file is unreadable",
  ],
  [
    "the evidence panel's note over its limit",
    { ...REPORTS, report_check_local: { ok: { state: "lines_match", detail: "The cited lines match.", localLinesSha256: null, fileMatchesSnapshot: null } } },
    async (page) => {
      await finding(page);
      await page.getByRole("button", { name: "Add context" }).click();
      await page.getByRole("textbox", { name: /./ }).last().fill("x".repeat(1001));
      await page.getByRole("button", { name: "Preview note" }).click();
    },
    "Keep the note under 1000 characters.",
  ],
  [
    "a question that got no answer",
    { ...REPORTS, report_ask: { err: { code: "platform", ref: "VARNEX-E5", message: "the report service is busy" } } },
    async (page) => {
      await nav(page, "Reports");
      await page.getByRole("button", { name: "Open", exact: true }).click();
      await page.getByRole("button", { name: "Ask about this report" }).click();
      await page.getByLabel("Your question").fill("How does it retry?");
      await page.getByLabel("Your question").press("Enter");
      await visible(page.getByText("No answer"));
    },
    "the report service is busy (VARNEX-E5)",
  ],
];

describe("error states", () => {
  for (const [state, replies, reach, text] of STATES) {
    it(`shows ${state} readably at both sizes`, async () => {
      const page = await open(replies);
      await reach(page);
      await visible(page.getByText(text, { exact: false }).first());
      await assertAccessible(page, state);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});

describe("import actions", () => {
  it("keeps a refused retry under its job and does not reload", async () => {
    const page = await open(STATES.find(([s]) => s === "a failed import retry")[1]);
    await nav(page, "Projects");
    await visible(page.getByText("Import failed: clone timed out", { exact: false }));
    const before = (await calls(page)).filter((c) => c.name === "projects_imports").length;
    await page.getByRole("button", { name: "Try again" }).click();
    await visible(page.locator(".ev-item").filter({ hasText: "casey/pager" }).getByText("Varnex answered HTTP 409"));
    await settle(page);
    const sent = (await calls(page)).filter((c) => c.name === "projects_import_action");
    assert.deepEqual(sent.map((c) => c.args), [{ jobId: "J1", action: "retry" }]);
    assert.equal((await calls(page)).filter((c) => c.name === "projects_imports").length, before, "a refused retry reloaded the data");
    await page.context().close();
  });
});
