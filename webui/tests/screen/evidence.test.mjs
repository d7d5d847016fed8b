import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { assertAccessible } from "./axe.mjs";
import { calls, launch, ONBOARDED, openPage, screenshot, settle, signedIn, visible } from "./harness.mjs";
import { shortfalls } from "./contrast.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const enc = (s) => [...new TextEncoder().encode(s)];
const LINK = { id: "L1", name: "demo", folder: "/home/casey/demo", folderExists: true, linkedAt: "2026-12-01T10:00:00Z", exclusions: [] };

async function open(replies = {}, opts = {}) {
  const page = await openPage(browser, { replies: { ...signedIn(), ...replies }, storage: ONBOARDED, ...opts });
  await visible(page.getByRole("navigation", { name: "Main" }));
  return page;
}
const nav = (page, name) => page.getByRole("navigation", { name: "Main" }).getByRole("button", { name, exact: true }).click();
// Each screen is photographed at both sizes, and its text checked for contrast.
const shots = async (page, name) => {
  await page.evaluate(() => document.fonts.ready);
  // Contrast is read once the screen's entry animation has ended.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );
  await assertAccessible(page, name);
  await screenshot(page, `${name}-1440x900.png`);
  await page.setViewportSize({ width: 1100, height: 700 });
  await screenshot(page, `${name}-1100x700.png`);
  await page.setViewportSize({ width: 1440, height: 900 });
};

describe("Home", () => {
  it("welcomes a new user with three choices, and says Home with one connected folder", async () => {
    const page = await open();
    await visible(page.getByRole("heading", { name: "Welcome to Varnex" }));
    for (const choice of ["Connect a project", "Preview your Engineering Passport", "Open an assignment"]) {
      await visible(page.getByRole("button", { name: new RegExp(choice) }));
    }
    await shots(page, "home-first-run");
    await page.context().close();

    const one = await open({ projects_links: { ok: [LINK] } });
    await visible(one.getByRole("heading", { name: "Home", exact: true }));
    await visible(one.getByText("Nothing queued"));
    assert.deepEqual(one.errors, []);
    await one.context().close();
  });

  it("lists what to continue, what is ready and what needs attention", async () => {
    const now = new Date().toISOString();
    const page = await open({
      eng_list_tasks: {
        ok: {
          attempts: [{ id: "A1", kind: "authored", status: "in_progress", roleTitle: "Backend engineer", organizationName: "Acme" }],
          inboxVerified: false,
        },
      },
      projects_links: { ok: [{ ...LINK, pending: { stage: "save", startedAt: now, error: "connection reset" } }] },
      projects_server_list: {
        ok: { projects: [{ id: "P9", repoFullName: "upload/api", status: "complete", analyzedAt: now, latestReport: { id: "R9", version: 2, createdAt: now } }] },
      },
      capture_list_sessions: { ok: { cliStateRoot: "/home/casey/.varnex", sessions: [{ clientSessionId: "c", eventsInOutbox: 3 }], disclosureNote: "" } },
    });
    await visible(page.getByRole("heading", { name: "Continue" }));
    await visible(page.getByText("Backend engineer"));
    await visible(page.getByRole("button", { name: "Return to task" }));
    await visible(page.getByText("api", { exact: true }));
    await visible(page.getByText("demo: upload interrupted"));
    await visible(page.getByText("3 events waiting in the CLI outbox on this computer."));
    await visible(page.getByRole("button", { name: "Confirm on Varnex" }));
    await shots(page, "home-busy");
    await page.getByRole("button", { name: "Open report", exact: true }).click();
    await page.waitForFunction(() => window.__stub.names().includes("report_project"));
    const sent = (await calls(page)).find((c) => c.name === "report_project");
    assert.deepEqual(sent.args, { projectId: "R9" });
    await page.context().close();
  });
});

describe("keyboard", () => {
  it("shows a focus ring on every control reached by Tab on Projects", async () => {
    const page = await open({ projects_links: { ok: [LINK] } });
    await nav(page, "Projects");
    await visible(page.getByRole("button", { name: /demo/ }));
    await shots(page, "projects");
    const missing = [];
    for (let i = 0; i < 16; i++) {
      await page.keyboard.press("Tab");
      const ring = await page.evaluate(() => {
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        const st = getComputedStyle(el);
        const shown = (st.outlineStyle !== "none" && parseFloat(st.outlineWidth) > 0) || st.boxShadow !== "none";
        return shown ? "" : el.outerHTML.slice(0, 80);
      });
      if (ring) missing.push(ring);
    }
    assert.deepEqual(missing, []);
    await page.context().close();
  });
});

describe("Passport", () => {
  it("shows six of eight evaluations and opens only web links", async () => {
    const items = Array.from({ length: 8 }, (_, i) => ({ id: `e${i}`, title: `Evaluation ${i + 1}`, status: "Released", tone: "success" }));
    const page = await open({
      profile_overview: {
        ok: {
          identity: {
            displayName: "Casey Rivera",
            handle: "casey",
            bio: "Builds pagers.",
            links: [{ label: "Site", url: "https://casey.example" }, { label: "Local", url: "file:///etc/passwd" }],
          },
          visibility: { publicAddress: null, liveShares: 1 },
          stats: { projects: 1, findings: 3, languages: ["Go"], evaluations: 8 },
          projects: [{ key: "p", title: "pager", snapshotId: "S1", latestReport: { id: "R1", version: 3 }, url: "https://github.com/casey/pager" }],
          capabilities: [],
          evaluations: { items, released: 8, unreleased: 0 },
        },
      },
    });
    await nav(page, "Passport");
    await visible(page.getByRole("heading", { name: "Engineering Passport" }));
    await visible(page.getByText("Evaluation 6", { exact: true }));
    assert.equal(await page.getByText("Evaluation 7", { exact: true }).count(), 0);
    assert.equal(await page.getByRole("link", { name: "Site" }).count(), 1);
    assert.equal(await page.getByRole("link", { name: "Local" }).count(), 0);
    await visible(page.getByText("1 active share link"));
    await visible(page.getByRole("button", { name: "Builder Report, version 3" }));
    await shots(page, "passport");
    await page.context().close();
  });
});

const REPORT = {
  project: { id: "P1", repoFullName: "casey/pager", commitSha: "abcdef1234567", sourceKind: "upload", isLatest: true, analyzedAt: "2026-12-01T10:00:00Z" },
  findings: [
    { id: "f1", claim: "Retries with backoff", path: "src/retry.ts", startLine: 3, endLine: 5, methodLabel: "Read", excerpt: ["a", "", "c"], citedSha256: "x" },
    { id: "f2", claim: "Tests cover the pager", path: "test/pager.test.ts", startLine: 1, endLine: 1, methodLabel: "Read", excerpt: ["t"], citedSha256: "y" },
  ],
  groups: [{ key: "g", label: "Reliability", findingIds: ["f1", "f2"] }],
  notEvaluated: ["Performance"],
  versions: [{ id: "P1", commitSha: "abcdef1234567", analyzedAt: "2026-12-01T10:00:00Z", findings: 2 }],
  notes: [],
  requirements: [],
};
const reportReplies = (extra = {}) => ({
  projects_server_list: {
    ok: { projects: [{ id: "P1", repoFullName: "casey/pager", status: "complete", analyzedAt: "2026-12-01T10:00:00Z", latestReport: { id: "R1", version: 1, createdAt: "2026-12-01T10:00:00Z" } }] },
  },
  ...extra,
});
const openReport = async (page) => {
  await nav(page, "Reports");
  await page.getByRole("button", { name: "Open", exact: true }).click();
};

describe("report page", () => {
  it("tells a missing report from a failed load and from being offline", async () => {
    const missing = await open(reportReplies({ report_project: { ok: null } }));
    await openReport(missing);
    await visible(missing.getByRole("heading", { name: "Report not found" }));
    assert.equal(await missing.getByRole("button", { name: "Try again" }).count(), 0);
    await missing.context().close();

    const failing = await open(reportReplies({ report_project: { err: { code: "platform", ref: "VARNEX-E1", message: "could not reach Varnex: reset" } } }));
    await openReport(failing);
    await visible(failing.getByRole("heading", { name: "The report did not load" }));
    await visible(failing.getByText("could not reach Varnex: reset (VARNEX-E1)"));
    await failing.context().setOffline(true);
    await visible(failing.getByRole("heading", { name: "You are offline" }));
    await visible(failing.getByRole("button", { name: "Try again" }));
    await failing.context().close();
  });

  it("drops a local check answer for an earlier finding and resizes the panel by keys", async () => {
    const page = await open(
      reportReplies({
        report_project: { ok: REPORT },
        report_local_folder: { ok: { folder: "/home/casey/pager", source: "connected", exists: true } },
        report_check_local: { hold: true },
        eng_editors: { ok: { vscode: true, cursor: false } },
      }),
    );
    await openReport(page);
    await page.getByRole("button", { name: /Retries with backoff/ }).click();
    await page.waitForFunction(() => window.__stub.held("report_check_local") === 1);
    await page.getByRole("button", { name: /Tests cover the pager/ }).click();
    await page.waitForFunction(() => window.__stub.held("report_check_local") === 2);
    const check = (detail) => ({ ok: { state: "lines_match", detail, localLinesSha256: null, fileMatchesSnapshot: null } });
    await page.evaluate((r) => window.__stub.answer("report_check_local", r), check("OLD answer"));
    await page.evaluate((r) => window.__stub.answer("report_check_local", r), check("NEW answer"));
    await visible(page.getByText("NEW answer"));
    assert.equal(await page.getByText("OLD answer").count(), 0);
    const handle = page.getByRole("separator", { name: "Resize evidence panel" });
    const before = Number(await handle.getAttribute("aria-valuenow"));
    await handle.focus();
    await page.keyboard.press("ArrowLeft");
    assert.equal(Number(await handle.getAttribute("aria-valuenow")), before + 32);
    await page.keyboard.press("End");
    assert.equal(Number(await handle.getAttribute("aria-valuenow")), 320);
    assert.equal(await page.evaluate(() => localStorage.getItem("varnex.reports.paneWidth")), "320");
    await shots(page, "report-evidence");

    // A pressed toggle looks pressed; the question counter past its limit reads as an error on the dark panel.
    const ask = page.getByRole("button", { name: "Ask about this report" });
    const look = () => ask.evaluate((el) => { const cs = getComputedStyle(el); return `${cs.backgroundColor} ${cs.boxShadow}`; });
    await page.mouse.move(0, 0);
    assert.equal(await ask.getAttribute("aria-pressed"), "false");
    const unpressed = await look();
    await ask.click();
    await page.mouse.move(0, 0);
    assert.equal(await ask.getAttribute("aria-pressed"), "true");
    assert.notEqual(await look(), unpressed, "the pressed toggle looks the same as the unpressed one");
    await page.getByRole("textbox", { name: "Your question" }).fill("x".repeat(601));
    await visible(page.getByText("601/600"));
    await screenshot(page, "report-ask-over-1440x900.png");
    await assertAccessible(page, "the report with its question box over the limit");
    await page.context().close();
  });
});

describe("questions about a report", () => {
  it("answers a question typed into the panel and keeps the page on screen", async () => {
    const page = await open(
      reportReplies({
        report_project: { ok: REPORT },
        report_ask: { ok: { answer: "The pager retries with backoff [1].", citations: [{ id: "f1", kind: "finding" }] } },
      }),
    );
    await openReport(page);
    const toggle = page.getByRole("button", { name: "Ask about this report" });
    await toggle.click();
    await page.getByLabel("Your question").fill("How does it retry?");
    await page.getByLabel("Your question").press("Enter");
    await visible(page.getByText("The pager retries with backoff"));
    await visible(page.getByText("How does it retry?"));
    // Each source reads as its finding's place, and the marker names it.
    assert.deepEqual(await page.locator(".ev-answer .ev-sublist li").allInnerTexts(), ["src/retry.ts:3-5 · finding"]);
    assert.equal(await page.getByRole("button", { name: "1", exact: true }).getAttribute("title"), "Open src/retry.ts:3-5");
    const asked = (await calls(page)).find((c) => c.name === "report_ask");
    assert.equal(asked.args.question, "How does it retry?");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("project review", () => {
  const tree = { ".gitignore": "*.gen.ts\n", ".varnexignore": "!keep.gen.ts\n", "keep.gen.ts": "export const k = 1;\n", "main.ts": "export {};\n", ".env": "A=1" };
  const listing = {
    rootName: "demo",
    files: Object.entries(tree).map(([path, t]) => ({ path, size: enc(t).length })),
    skipped: [{ path: "node_modules/", reason: "dependency_or_build", detail: "" }],
    attributePaths: [],
  };
  // The ignore files are read as rules, then again as files to send.
  const order = [".gitignore", ".varnexignore", ".gitignore", ".varnexignore", "keep.gen.ts", "main.ts"];

  it("locks Analyze until the override box is ticked, and while offline", async () => {
    const page = await open({
      projects_links: { ok: [LINK] },
      projects_baseline: { ok: null },
      collect_list: { ok: listing },
      collect_read: { seq: [...order, ...order].map((p) => ({ ok: enc(tree[p]) })) },
      collect_git: { ok: { status: "none" } },
    });
    await nav(page, "Projects");
    await page.getByRole("button", { name: /demo/ }).click();
    // The quiet change check reads the folder first.
    await visible(page.getByText("Checked just now"));
    await page.getByRole("button", { name: "Review and analyze" }).click();
    const analyze = page.getByRole("button", { name: "Analyze this revision" });
    await visible(analyze);
    await visible(page.getByText("1 file is included only because .varnexignore brings back what .gitignore leaves out"));
    assert.equal(await analyze.isDisabled(), true);
    await page.getByRole("checkbox", { name: "I checked these files and they are meant to be shared" }).check();
    assert.equal(await analyze.isDisabled(), false);
    await page.getByText(/Left out automatically/).click();
    await visible(page.getByText("credential or environment file"));
    await shots(page, "review-panel");
    await page.context().setOffline(true);
    await page.waitForFunction(() => document.body.textContent.includes("Connect to the internet to analyze."));
    assert.equal(await analyze.isDisabled(), true);
    await page.context().close();
  });

  it("keeps a 3,000-file review light: the list only when open, and only its rows in view", async (t) => {
    const files = Array.from({ length: 3000 }, (_, i) => ({ path: `src/m${i % 30}/f${i}.ts`, size: 11 }));
    const page = await open({
      projects_links: { ok: [LINK] },
      projects_baseline: { ok: null },
      collect_list: { ok: { rootName: "demo", files, skipped: [], attributePaths: [] } },
      collect_read: { ok: enc("export {};\n") },
      collect_git: { ok: { status: "none" } },
    });
    const boxes = () => page.locator('input[type="checkbox"]').count();
    const checkStart = Date.now();
    await nav(page, "Projects");
    await page.getByRole("button", { name: /demo/ }).click();
    await visible(page.getByText("Checked just now"), 60_000);
    const checkMs = Date.now() - checkStart;
    const reviewStart = Date.now();
    await page.getByRole("button", { name: "Review and analyze" }).click();
    await visible(page.getByRole("button", { name: "Analyze this revision" }), 60_000);
    const reviewMs = Date.now() - reviewStart;
    t.diagnostic(`3,000 files: change check ${checkMs} ms, review ${reviewMs} ms`);
    assert.ok((await boxes()) <= 2, `${await boxes()} checkboxes with the file list closed`);

    await page.getByText("Included files (3000)").click();
    const list = page.getByRole("list", { name: "Included files" });
    await visible(list.getByText("f0.ts", { exact: true }));
    assert.ok((await boxes()) <= 40, `${await boxes()} checkboxes with the list open`);
    assert.equal(await list.locator("li").first().getAttribute("aria-setsize"), "3030");
    await list.evaluate((el) => {
      el.parentElement.scrollTop = el.parentElement.scrollHeight;
    });
    // The collection sorts by path: the last folder is src/m9, its last file f999.ts.
    const last = list.locator("li").filter({ hasText: "f999.ts" });
    await visible(last);
    assert.ok((await boxes()) <= 40, `${await boxes()} checkboxes after scrolling`);
    await screenshot(page, "review-3000-files-1440x900.png");
    await last.getByRole("checkbox").click();
    await page.waitForFunction(() => window.__stub.names().includes("projects_set_exclusions"));
    const sent = (await calls(page)).find((c) => c.name === "projects_set_exclusions");
    assert.deepEqual(sent.args.exclusions, ["src/m9/f999.ts"]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("saves a change check once and does not start another on the reload it causes", async () => {
    const page = await open({
      // After the save the core's link carries the new check: a new object with the same values.
      projects_links: {
        seq: [
          { ok: [{ ...LINK, lastUpload: { projectId: "P1", digest: "old" } }] },
          { ok: [{ ...LINK, lastUpload: { projectId: "P1", digest: "old" }, lastCheck: { at: "2026-12-15T10:00:00Z", digest: "new", added: 0, changed: 1, removed: 0 } }] },
        ],
      },
      projects_baseline: { ok: null },
      collect_list: { ok: { rootName: "demo", files: [{ path: "main.ts", size: 11 }], skipped: [], attributePaths: [] } },
      collect_read: { ok: enc("export {};\n") },
      collect_git: { ok: { status: "none" } },
    });
    await nav(page, "Projects");
    await page.getByRole("button", { name: /demo/ }).click();
    await page.waitForFunction(() => window.__stub.names().includes("projects_save_check"));
    await visible(page.getByText("Changed (file list not cached)"));
    // Counted once the reload after the save has been answered and shown.
    await page.waitForFunction(() => {
      const n = window.__stub.names();
      return n.lastIndexOf("projects_links") > n.indexOf("projects_save_check");
    });
    await settle(page);
    const names = (await calls(page)).map((c) => c.name);
    assert.equal(names.filter((n) => n === "collect_list").length, 1);
    assert.ok(names.lastIndexOf("projects_links") > names.indexOf("projects_save_check"), "the data was not reloaded");
    const saved = (await calls(page)).find((c) => c.name === "projects_save_check").args.check;
    assert.deepEqual([saved.added, saved.changed, saved.removed], [0, 1, 0]);
    await page.context().close();
  });

  it("shows About this project of the newest revision when the older one's answer comes last", async () => {
    const snap = (id, analyzedAt) => ({ id, repoFullName: "upload/demo", status: "complete", analyzedAt });
    const page = await open({
      projects_links: { ok: [{ ...LINK, lastUpload: { projectId: "P1", digest: "old" } }] },
      // The change check's save reloads the data, which then lists a newer revision.
      projects_server_list: { seq: [{ ok: { projects: [snap("P1", "2026-12-01T10:00:00Z")] } }, { ok: { projects: [snap("P1", "2026-12-01T10:00:00Z"), snap("P2", "2026-12-02T10:00:00Z")] } }] },
      projects_baseline: { ok: null },
      collect_list: { ok: { rootName: "demo", files: [{ path: "main.ts", size: 11 }], skipped: [], attributePaths: [] } },
      collect_read: { ok: enc("export {};\n") },
      collect_git: { ok: { status: "none" } },
      projects_context: { hold: true },
    });
    await nav(page, "Projects");
    await page.getByRole("button", { name: /demo/ }).click();
    await page.waitForFunction(() => window.__stub.held("projects_context") === 2);
    const sent = (await calls(page)).filter((c) => c.name === "projects_context").map((c) => c.args.projectId);
    assert.deepEqual(sent, ["P1", "P2"]);
    await page.evaluate(() => window.__stub.answerLast("projects_context", { ok: { contribution: { version: 2, problem: "Newest account" } } }));
    await visible(page.getByText("Newest account"));
    await page.evaluate(() => window.__stub.answer("projects_context", { ok: { contribution: { version: 1, problem: "Stale account" } } }));
    await settle(page);
    assert.equal(await page.getByText("Stale account").count(), 0);
    await visible(page.getByText("Newest account"));
    await page.context().close();
  });

  it("bases the next save of About this project on the platform's version after a 409", async () => {
    const page = await open({
      projects_links: { ok: [{ ...LINK, lastUpload: { projectId: "P1", digest: "d" } }] },
      projects_server_list: { ok: { projects: [{ id: "P1", repoFullName: "upload/P1", status: "complete", analyzedAt: "2026-12-01T10:00:00Z" }] } },
      projects_baseline: { ok: null },
      collect_list: { err: { code: "io_error", message: "io error: gone" } },
      projects_context: { ok: { contribution: { version: 3, problem: "Old" } } },
      projects_save_contribution: {
        seq: [
          { ok: { ok: false, status: 409, error: "Changed on the web.", current: { version: 5, problem: "Theirs" } } },
          { ok: { ok: true, status: 200, body: { contribution: { version: 6, problem: "Mine" } } } },
        ],
      },
    });
    await nav(page, "Projects");
    await page.getByRole("button", { name: /demo/ }).click();
    await page.getByRole("button", { name: "Edit" }).click();
    await page.getByLabel("What it does and the problem it solves").fill("Mine");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await visible(page.getByText("Not saved: Changed on the web. The latest version is shown; edit again to apply your changes."));
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await visible(page.getByText("Saved to Varnex"));
    const saves = (await calls(page)).filter((c) => c.name === "projects_save_contribution").map((c) => c.args.expectedVersion);
    assert.deepEqual(saves, [3, 5]);
    await page.context().close();
  });
});

describe("task report page", () => {
  const withSample = { profile_overview: { ok: { workSamples: [{ id: "w1", attemptId: "A1", title: "Billing fix", status: "Submitted" }] } } };
  it("shows a submitted standard task awaiting release, with only the handoff answers kept here", async () => {
    const page = await open({
      ...withSample,
      eng_open_attempt: {
        ok: {
          view: {
            attempt: { id: "A1", status: "submitted", submittedAt: "2026-12-10T10:00:00Z" },
            role: { organizationName: "Acme" },
            scenario: { title: "Billing fix", handoffPrompts: [{ field: "summary", label: "Summary" }, { field: "risks", label: "Risks" }] },
          },
          local: null,
          plannedProjectDir: "/home/casey/Documents/Varnex/engineering-a1/billing",
          os: "linux",
        },
      },
      eng_get_report: { ok: null },
      eng_drafts_local: { ok: { fields: { summary: { body: "   " }, risks: { body: "Retries may double-charge." } } } },
    });
    await nav(page, "Passport");
    await page.getByRole("button", { name: "Open report" }).click();
    await visible(page.getByRole("heading", { name: "Billing fix" }));
    await visible(page.getByText("Simulation report · Acme · submitted"));
    await visible(page.getByText("Awaiting release"));
    await visible(page.getByText("The employer has not released a report yet. Your submission is kept exactly as sent."));
    await visible(page.getByText("Retries may double-charge."));
    assert.equal(await page.getByText("Summary", { exact: true }).count(), 0);
    await shots(page, "task-report");
    await page.context().close();
  });

  it("shows an authored task's outcomes, its runs by where they came from, the receipt and the sealed answers", async () => {
    const page = await open({
      ...withSample,
      eng_authored_view: {
        ok: {
          kind: "authored",
          attempt: { id: "A1", status: "submitted" },
          role: { title: "Backend engineer", organizationName: "Acme" },
          task: { title: "Rate limiter", submission: { handoffPrompts: [{ id: "h1", label: "Risks" }] } },
          evaluation: "released",
          receipt: {
            submissionId: "S-42",
            submittedAt: "2026-12-10T10:00:00Z",
            archiveSha256: "9f86d081884c7d65",
            proves: ["The archive Varnex holds is the one you sealed."],
            doesNotProve: ["That you wrote every line yourself."],
            execution: {
              verified: [{ id: "v1", runKind: "evaluation", at: "2026-12-10T10:05:00Z", runner: { label: "Linux x64" }, result: { passed: 5, total: 6, failedPublicTests: ["burst_limit"] } }],
              reported: [{ id: "r1", via: "varnex cli", summary: "All tests pass on my machine" }],
            },
          },
        },
      },
      eng_authored_report: {
        ok: {
          releasedAt: "2026-12-12T10:00:00Z",
          version: 1,
          summary: "Limits hold per key.",
          acceptance: [{ id: "a1", text: "Requests over the limit are refused", state: "confirmed", publicTests: [{ name: "per_key", outcome: "passed" }], evaluationChecks: { passed: 2, total: 3 } }],
          criteria: [],
          notAssessed: [],
          limitations: [],
          runner: { label: "Linux x64", isolated: true },
        },
      },
      eng_authored_frozen: { ok: { handoff: { h1: "Clock skew between nodes." }, aiUse: "" } },
    });
    await nav(page, "Passport");
    await page.getByRole("button", { name: "Open report" }).click();
    await visible(page.getByRole("heading", { name: "Rate limiter" }));
    await visible(page.getByText("Report released"));
    await visible(page.getByText("Confirmed by tests"));
    await visible(page.getByText("Evaluation checks: 2 of 3 passed. Their contents are not shown to candidates."));
    await visible(page.getByText("Varnex-verified"));
    await visible(page.getByText("Failed public tests: burst_limit"));
    await visible(page.getByText(/via varnex cli\. Varnex did not run this\./));
    await visible(page.getByText("Receipt S-42 · archive 9f86d08.", { exact: false }));
    await visible(page.getByText("That you wrote every line yourself."));
    await visible(page.getByText("Tests ran on Linux x64 (isolated)."));
    await visible(page.getByText("Clock skew between nodes."));
    await visible(page.getByText("As sealed on this computer when you submitted", { exact: false }));
    // An authored task never asks for the standard task's views.
    const names = (await calls(page)).map((c) => c.name);
    assert.equal(names.includes("eng_open_attempt"), false);
    await shots(page, "task-report-authored");
    await page.context().close();
  });

  it("says a task not on the account is not found, without Try again", async () => {
    const page = await open({ ...withSample, eng_open_attempt: { err: { code: "not_found", ref: "VARNEX-E2", message: "not found" } } });
    await nav(page, "Passport");
    await page.getByRole("button", { name: "Open report" }).click();
    await visible(page.getByRole("heading", { name: "Report not found" }));
    await visible(page.getByText("This task is not on your account."));
    assert.equal(await page.getByRole("button", { name: "Try again" }).count(), 0);
    await page.context().close();
  });
});

describe("agent sessions", () => {
  it("says when the platform's answer has no usable session cards", async () => {
    const page = await open({
      capture_list_sessions: {
        ok: {
          cliStateRoot: "/home/casey/.varnex",
          disclosureNote: "",
          sessions: [
            {
              clientSessionId: "c1",
              serverSessionId: "S1",
              status: "stopped",
              label: "Fix pager",
              rootDisplay: "~/pager",
              startedAt: "2026-12-14T10:00:00Z",
              stoppedAt: "2026-12-14T11:00:00Z",
              adapters: [{ adapter: "claude-code" }],
              eventsInOutbox: 0,
              eventsSentTotal: 12,
              pendingUpload: false,
              coverage: { missingEventSignals: ["a", "b", "c"] },
            },
            { clientSessionId: "c2", serverSessionId: null, status: "active", label: "Local", rootDisplay: "~/x", startedAt: "2026-12-15T10:00:00Z", adapters: [], coverage: { missingEventSignals: [] } },
          ],
        },
      },
      capture_session_cards: { ok: { sessionCards: { cards: [{ key: "k", title: "T", status: "guessed" }] } } },
    });
    await nav(page, "Agent sessions");
    await visible(page.getByText("Not observed: a; b (+1 more not observed)"));
    await visible(page.getByText("Not on Varnex yet"));
    await visible(page.getByText("Recording"));
    await shots(page, "agent-sessions");
    await page.getByRole("button", { name: "Session cards" }).click();
    await visible(page.getByText("Varnex's answer had no session cards."));
    await page.context().close();
  });
});

describe("connections and analytics", () => {
  it("disconnects a folder after asking, and counts projects", async () => {
    const page = await open({
      projects_links: { seq: [{ ok: [LINK] }, { ok: [LINK] }, { ok: [] }] },
      github_app_status: { ok: { kind: "not_configured", message: "The GitHub App is not set up.", connected: false } },
      cli_link_state: { ok: { cliStateRoot: null, captureFolderPresent: false, sessionCount: 0, note: "No CLI state found." } },
    });
    await nav(page, "Connections");
    await visible(page.getByText("Not set up", { exact: true }));
    await page.getByRole("button", { name: "Disconnect" }).click();
    await visible(page.getByRole("dialog", { name: "Disconnect demo?" }));
    await page.getByRole("dialog").getByRole("button", { name: "Disconnect" }).click();
    await visible(page.getByText("No folders connected"));
    assert.ok((await calls(page)).some((c) => c.name === "projects_unlink" && c.args.linkId === "L1"));
    await nav(page, "Analytics");
    await visible(page.getByText("Projects on Varnex"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("a project list that failed", () => {
  const DOWN = { err: { code: "platform_error", ref: "VARNEX-E1007", message: "list projects: Varnex answered HTTP 500" } };
  const REPORTED = {
    ok: { projects: [{ id: "P9", repoFullName: "upload/api", status: "complete", analyzedAt: "2026-12-01T10:00:00Z", latestReport: { id: "R9", version: 2, createdAt: "2026-12-01T10:00:00Z" } }] },
  };
  const FAILED = "list projects: Varnex answered HTTP 500 (VARNEX-E1007)";
  const figure = (page, label) => page.locator(".ev-figure").filter({ has: page.locator("dt", { hasText: label }) }).locator(".ev-figure-value");

  it("is a failure with Try again on Analytics, never counted as zero projects", async () => {
    const page = await open({ projects_server_list: { seq: [DOWN, REPORTED] } });
    await nav(page, "Analytics");
    const failure = page.getByRole("alert").filter({ hasText: "Projects on Varnex could not be loaded" });
    await visible(failure.getByText(FAILED));
    assert.equal(await figure(page, "Projects on Varnex").innerText(), "—");
    assert.equal(await figure(page, "Validation complete").innerText(), "—");
    await assertAccessible(page, "analytics-list-failed");
    await failure.getByRole("button", { name: "Try again" }).click();
    await page.waitForFunction(() => !document.body.innerText.includes("Projects on Varnex could not be loaded"));
    assert.equal(await figure(page, "Projects on Varnex").innerText(), "1");
    await page.context().close();
  });

  it("is a failure with Try again on Reports, not an empty list; a list that loaded empty says so", async () => {
    const page = await open({ projects_server_list: { seq: [DOWN, REPORTED] } });
    await nav(page, "Reports");
    const failure = page.getByRole("alert").filter({ hasText: "Projects on Varnex could not be loaded" });
    await visible(failure.getByText(FAILED));
    assert.equal(await page.getByText("No reports yet").count(), 0);
    await assertAccessible(page, "reports-list-failed");
    await failure.getByRole("button", { name: "Try again" }).click();
    await visible(page.getByText("upload/api"));
    assert.equal(await failure.count(), 0);
    await page.context().close();

    const empty = await open({ projects_server_list: { ok: { projects: [] } } });
    await nav(empty, "Reports");
    await visible(empty.getByText("No reports yet"));
    assert.equal(await empty.getByRole("alert").count(), 0);
    await empty.context().close();
  });

  it("keeps the reports it had when a later load fails", async () => {
    const page = await open({ projects_server_list: { seq: [REPORTED, DOWN] } });
    await nav(page, "Reports");
    await visible(page.getByText("upload/api"));
    await nav(page, "Home");
    await page.getByRole("button", { name: "Refresh" }).click();
    await visible(page.getByText(`Projects on Varnex: ${FAILED}`));
    await nav(page, "Reports");
    await visible(page.getByRole("alert").filter({ hasText: "Projects on Varnex could not be loaded" }));
    await visible(page.getByText("upload/api"));
    await page.context().close();
  });
});
