// The authored workbench against the stub channel: opened from the task
// list while the timer runs, with the code view, the bottom panel, the
// coworker dock and the handoff screen.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { calls, cutOff, focusOnHeading, launch, ONBOARDED, openPage, screenshot, settle, signedIn, SIZES, soon, visible, wrapped } from "./harness.mjs";
import { assertAccessible, violations } from "./axe.mjs";
import { assertRings, focusRings, shortfalls } from "./contrast.mjs";

// The handoff screen's timers, as the page has them.
const HANDOFF_AUTOSAVE_MS = 400;
const OUTBOX_RETRY_MS = 10_000;
// The workbench's listing of the project folder, as the page has it.
const FILE_REFRESH_MS = 2000;

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// Sets the window's size and waits until the page has laid itself out for
// it: the window reports the size, a frame has run its resize event and
// observers, and the renders they asked for are done.
async function resizeTo(page, size) {
  await page.setViewportSize(size);
  await page.waitForFunction(({ width, height }) => innerWidth === width && innerHeight === height, size);
  // Two drawn frames, on the page's own timer: a paused clock holds its own.
  await page.evaluate(() => {
    const frame = window.__nativeTimers?.requestAnimationFrame ?? requestAnimationFrame;
    return new Promise((done) => frame(() => frame(done)));
  });
  await settle(page);
}

// The editor's status line keeps the file's state whole; the other parts give way.
const stateCut = (page) =>
  page.evaluate(() => {
    const bar = document.querySelector(".wb-status");
    const state = bar.lastElementChild;
    return state.getBoundingClientRect().right > bar.getBoundingClientRect().right + 0.5 || state.scrollWidth > state.clientWidth;
  });

// The texts under `selector` that are cut: each must end in an ellipsis and
// have its whole text in its title (its own, or its button's).
const cutWithoutWhole = (page, selector) =>
  page.evaluate(
    (sel) =>
      [...document.querySelectorAll(sel)].flatMap((el) => {
        if (el.scrollWidth <= el.clientWidth + 1) return [];
        const text = el.textContent.trim();
        const title = el.closest("[title]")?.getAttribute("title") ?? "";
        if (getComputedStyle(el).textOverflow !== "ellipsis") return [`${text}: cut without an ellipsis`];
        return title.endsWith(text) ? [] : [`${text}: cut, titled "${title}"`];
      }),
    selector,
  );
// The status line's short fields (language, cursor, the file's state) that are not whole.
const shortFieldsCut = (page) =>
  page.evaluate(() => {
    const bar = document.querySelector(".wb-status");
    const right = bar.getBoundingClientRect().right;
    return [...bar.children]
      .slice(1)
      .filter((el) => el.scrollWidth > el.clientWidth + 1 || el.getBoundingClientRect().right > right + 0.5)
      .map((el) => el.textContent);
  });

const TASKS = {
  attempts: [
    {
      id: "att-a1",
      kind: "authored",
      status: "in_progress",
      roleTitle: "Billing engineer",
      organizationName: "Acme Payments",
      allowedMinutes: 90,
      startedAt: soon(-30 * 60_000),
      dueAt: soon(60 * 60_000),
      submittedAt: null,
      createdAt: "2025-03-01T09:00:00Z",
      reportReleased: false,
    },
  ],
  invitations: [],
  inboxVerified: true,
};

const VIEW = (over = {}) => ({
  serverNow: new Date().toISOString(),
  attempt: { id: "att-a1", status: "in_progress", dueAt: soon(60 * 60_000), window: "open", allowedMinutes: 90, extensionMinutes: 0 },
  role: { title: "Billing engineer", organizationName: "Acme Payments" },
  task: {
    title: "Fix the invoice rounding",
    summary: "Invoices round the wrong way.",
    specialtyTrack: "backend",
    scenarioKey: "invoice-rounding",
    context: "Acme bills in cents.",
    task: "Make totals round half to even.",
    outcomes: ["Totals match the ledger"],
    acceptanceCriteria: [{ id: "AC-1", text: "Half cents round to even" }],
    constraints: ["Standard library only"],
    outOfScope: [],
    aiPolicy: "AI tools are allowed; say which.",
    interface: null,
    howReviewed: [{ label: "Correctness", explanation: "Hidden tests" }],
    setupInstructions: "Python 3.11.",
    environment: {
      label: "Python 3.11",
      runtime: "python",
      testCommand: "python -m unittest",
      publicTestCommand: "python -m unittest discover -s tests",
      setupCommands: ["python -m venv .venv"],
      setupMinutes: 10,
      taskMinutes: 90,
    },
    submission: { handoffPrompts: [{ id: "p1", label: "What did you change?", help: "A few sentences." }], requirements: [] },
  },
  publicRuns: { used: 1, limit: 3, minGapSeconds: 60, latest: null },
  ...over,
});
const LOCAL = {
  local: { projectDir: "/home/casey/Varnex/att-a1", starterFiles: [{ path: "src/app.py", sha256: "s-app", bytes: 20 }] },
  plannedProjectDir: "/home/casey/Varnex/att-a1",
  folderState: "ready",
  lastAccepted: null,
};
const entry = (path, mtimeMs, bytes = 20) => ({ path, bytes, mtimeMs });
const LIST = { files: [entry("src/app.py", 1000), entry("tests/test_app.py", 1000), entry("README.md", 1000)], truncated: false };
const file = (path, content, sha256, mtimeMs = 1000) => ({ ok: { path, content, sha256, bytes: content.length, mtimeMs } });
const COLLAB = {
  open: true,
  teammates: [
    { id: "t1", name: "Priya", title: "Tech lead", responsibilities: "Owns billing", topics: ["rounding", "ledger"] },
    { id: "t2", name: "Sam", title: "Support", responsibilities: null, topics: [] },
  ],
  messages: [
    { id: "m1", seq: 1, sender: "teammate", kind: "scenario_event", teammateId: "t2", body: "A customer reports a 1 cent gap.", createdAt: "2025-03-15T10:00:00Z" },
    { id: "m2", seq: 2, sender: "candidate", kind: "message", toTeammateId: "t1", body: "Which ledger is right?", createdAt: "2025-03-15T10:01:00Z" },
    { id: "m3", seq: 3, sender: "teammate", kind: "message", teammateId: "t1", answeredFrom: "model", body: "The ledger is.", createdAt: "2025-03-15T10:02:00Z" },
  ],
};
const BACKUP = { state: "accepted", accepted: { revision: 2, acceptedAt: "2025-03-15T10:00:00Z" }, serverRevision: 2, detail: null, backupDir: null, checkedAt: "2025-03-15T10:00:00Z" };

const replies = (over = {}) => ({
  ...signedIn(),
  eng_list_tasks: { ok: TASKS },
  eng_authored_view: { ok: VIEW() },
  eng_authored_local: { ok: LOCAL },
  sim_files_list: { ok: LIST },
  sim_files_read: {
    when: [
      [{ path: "src/app.py" }, file("src/app.py", "def total(x):\n    return round(x)\n", "s-app")],
      [{ path: "README.md" }, file("README.md", "# Invoices\n", "s-readme")],
    ],
    otherwise: file("tests/test_app.py", "import unittest\n", "s-test"),
  },
  sim_files_write: { ok: { status: "saved", file: { path: "src/app.py", content: "x", sha256: "s-new", bytes: 40, mtimeMs: 2000 } } },
  eng_authored_files_status: { ok: BACKUP },
  eng_authored_collaboration: { ok: COLLAB },
  eng_editors: { ok: { vscode: true, cursor: false } },
  ...over,
});

// A report of the platform's project list that the toast announces.
const READY_REPORT = {
  ok: { projects: [{ id: "p1", repoFullName: "upload/p1", status: "complete", latestReport: { id: "r1", version: 1, createdAt: new Date().toISOString() } }] },
};

async function openWorkbench(page) {
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
  await page.getByRole("button", { name: "Return to task: Billing engineer" }).click();
  await visible(page.getByRole("main", { name: "Workbench: Fix the invoice rounding" }));
}

async function openFile(page, name = "app.py") {
  await page.getByRole("tree", { name: "Project files" }).getByRole("button", { name, exact: true }).click();
  await visible(page.locator(".monaco-editor .view-lines"));
}

// The editor draws blanks as no-break spaces.
const editorText = async (page) => (await page.locator(".monaco-editor .view-lines").textContent()).replace(/\u00a0/g, " ");

async function typeInEditor(page, text) {
  await page.locator(".monaco-editor .view-lines").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}

const named = async (page, name) => (await calls(page)).filter((c) => c.name === name);

describe("authored workbench", () => {
  it("covers the shell: it opens with the focus on its title, the shell under it is inert until it closes, and Escape, then Tab, leaves its editor", async () => {
    const page = await openPage(browser, { replies: replies(), storage: ONBOARDED });
    await openWorkbench(page);
    await page.waitForFunction(() => document.activeElement?.id === "wb-title");
    const shellInert = () => page.evaluate(() => !!document.querySelector("nav.sidebar")?.closest("[inert]"));
    assert.equal(await shellInert(), true, "the sidebar under the workbench is inert");
    await openFile(page);
    const note = page.locator(".editor-keys");
    await page.locator(".monaco-editor .view-lines").click();
    await visible(note.getByText("Tab indents · Esc, then Tab, leaves the editor"));
    const inEditor = () => page.evaluate(() => !!document.activeElement?.closest(".monaco-editor"));
    await page.keyboard.press("Tab");
    assert.equal(await inEditor(), true, "Tab indents in the editor");
    await page.keyboard.press("Escape");
    await visible(note.getByText("Tab now moves the focus out of the editor"));
    await page.keyboard.press("Tab");
    assert.equal(await inEditor(), false, "Escape, then Tab, leaves the editor");
    assert.equal(await page.evaluate(() => !!document.activeElement?.closest(".wb-frame")), true, "the focus stays on the workbench");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await inEditor(), true, "Shift+Tab goes back in");
    await page.keyboard.press("Tab");
    assert.equal(await inEditor(), true, "back in, Tab indents again");
    await page.locator(".wb-top").getByRole("button", { name: "Tasks" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Discard and close" }).click();
    await page.waitForFunction(() => !document.querySelector(".wb-frame"));
    assert.equal(await shellInert(), false, "the shell is given back when the workbench closes");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("draws an assignment link's dialog over its cover, live: Tab stays inside, Return on Not now and a click close it, the focus goes back", async () => {
    const page = await openPage(browser, { replies: replies({ assignment_link_take: { seq: [{ ok: null }, { ok: "inv-wb-1" }] } }), storage: ONBOARDED });
    await openWorkbench(page);
    await page.waitForFunction(() => document.activeElement?.id === "wb-title");
    const dialog = page.getByRole("dialog", { name: "Open this assignment?" });
    const focused = () => page.evaluate(() => ({ text: document.activeElement?.textContent, inert: !!document.activeElement?.closest("[inert]") }));
    for (const answer of ["Return", "click"]) {
      // A second launch with the link, as an invitation e-mail's link makes.
      await page.evaluate(() => window.__stub.emit("assignment-link", null));
      await visible(dialog.getByText("inv-wb-1"));
      await page.waitForFunction(() => document.activeElement?.textContent === "Not now");
      if (answer === "Return") {
        for (const [key, want] of [["Tab", "Accept and open"], ["Tab", "Not now"], ["Shift+Tab", "Accept and open"], ["Shift+Tab", "Not now"]]) {
          await page.keyboard.press(key);
          assert.deepEqual(await focused(), { text: want, inert: false }, `after ${key}`);
        }
        await screenshot(page, "workbench-link-dialog.png");
        await assertAccessible(page, "an assignment link's dialog over the workbench");
        await page.keyboard.press("Enter");
      } else {
        await dialog.getByRole("button", { name: "Not now" }).click();
      }
      await dialog.waitFor({ state: "detached" });
      await page.waitForFunction(() => document.activeElement?.id === "wb-title");
    }
    assert.equal((await named(page, "eng_accept_invitation")).length, 0, "a declined link accepts nothing");
    assert.equal(await page.evaluate(() => !!document.querySelector("nav.sidebar")?.closest("[inert]")), true, "the shell stays covered");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("draws the report toast and a running install's prompt over its cover, live and announced; they leave the focus on the title, Tab reaches them, and Return on the toast's Dismiss leaves the focus in the workbench", async () => {
    const page = await openPage(
      browser,
      {
        replies: replies({
          projects_server_list: READY_REPORT,
          "plugin:updater|check": { ok: { version: "0.3.0" } },
          "plugin:updater|download_and_install": { hold: true },
        }),
        storage: ONBOARDED,
      },
      { clock: true },
    );
    await page.clock.runFor(8_100);
    await page.getByRole("button", { name: "Install and restart" }).click();
    await visible(page.getByText("Installing Varnex 0.3.0"));
    await openWorkbench(page);
    await page.waitForFunction(() => document.activeElement?.id === "wb-title");
    // Each drawn on top where it stands, outside every inert part, and still a live status for screen readers.
    const over = () =>
      page.evaluate(() =>
        [".app-toast", ".update-prompt"].map((css) => {
          const el = document.querySelector(css);
          if (!el) return `${css}: not drawn`;
          const r = el.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return { css, onTop: !!hit && el.contains(hit), inert: !!el.closest("[inert]"), live: el.getAttribute("role") === "status" };
        }),
      );
    assert.deepEqual(await over(), [".app-toast", ".update-prompt"].map((css) => ({ css, onTop: true, inert: false, live: true })));
    assert.equal(await page.evaluate(() => document.activeElement?.id), "wb-title", "the toast and the prompt take no focus");
    assert.equal(await page.evaluate(() => !!document.querySelector("nav.sidebar")?.closest("[inert]")), true, "the shell stays covered");
    await screenshot(page, "workbench-toast-and-update.png");
    await assertAccessible(page, "the report toast and a running install over the workbench");
    // Tab from the workbench's last control goes on to the toast, never into the covered shell.
    const stops = [];
    for (let i = 0; i < 60 && !stops.includes("Dismiss"); i++) {
      await page.keyboard.press("Tab");
      const now = await page.evaluate(() => {
        const e = document.activeElement;
        return { name: e?.getAttribute("aria-label") ?? e?.textContent?.trim() ?? "", inert: !!e?.closest("[inert]"), where: e?.closest(".app-toast") ? "toast" : e?.closest(".wb-frame") ? "workbench" : "elsewhere" };
      });
      assert.equal(now.inert, false, `Tab stop ${now.name} is covered`);
      assert.notEqual(now.where, "elsewhere", `Tab stop ${now.name} is neither the workbench nor the toast`);
      stops.push(now.name);
    }
    assert.ok(stops.includes("Open reports") && stops.includes("Dismiss"), `Tab reaches the toast's buttons: ${stops.join(", ")}`);
    await page.keyboard.press("Enter");
    await page.locator(".app-toast").waitFor({ state: "detached" });
    await page.waitForFunction(() => !!document.activeElement?.closest(".wb-frame") && !document.activeElement.closest("[inert]"));
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("varnex-noticed-report-toasts"))), ["r1"]);
    await visible(page.getByText("Installing Varnex 0.3.0"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("with an unsaved edit, an action drawn over it that leads away (the toast's Open reports, a link's Accept and open) asks first; Keep editing keeps the edit, Discard and close goes on", async () => {
    const page = await openPage(browser, {
      replies: replies({
        projects_server_list: READY_REPORT,
        assignment_link_take: { seq: [{ ok: null }, { ok: "inv-over-edit" }] },
        eng_accept_invitation: { ok: "att-linked" },
      }),
      storage: ONBOARDED,
    });
    await openWorkbench(page);
    await openFile(page);
    await typeInEditor(page, "# kept");
    await visible(page.getByText("Unsaved · Ctrl+S to save"));
    const question = page.getByRole("dialog", { name: "Discard unsaved changes?" });
    const leadAway = [
      ["Open reports", () => page.locator(".app-toast").getByRole("button", { name: "Open reports" }).click()],
      [
        "Accept and open",
        async () => {
          await page.evaluate(() => window.__stub.emit("assignment-link", null));
          await page.getByRole("dialog", { name: "Open this assignment?" }).getByRole("button", { name: "Accept and open" }).click();
        },
      ],
    ];
    for (const [what, go] of leadAway) {
      await go();
      await visible(question);
      await question.getByRole("button", { name: "Keep editing" }).click();
      await question.waitFor({ state: "detached" });
      assert.equal(await page.locator(".wb-frame").count(), 1, `${what}: the workbench stays`);
      assert.match(await editorText(page), /# kept$/, `${what}: the edit stays`);
    }
    // Kept editing, the report is still offered and not yet marked announced.
    await visible(page.locator(".app-toast").getByRole("button", { name: "Open reports" }));
    assert.equal(await page.evaluate(() => localStorage.getItem("varnex-noticed-report-toasts")), null);
    assert.deepEqual((await named(page, "eng_accept_invitation")).map((c) => c.args), [{ invitationId: "inv-over-edit" }]);
    // The candidate lets the edit go: the link's task takes the workbench's place.
    await page.evaluate(() => window.__stub.emit("assignment-link", null));
    await page.getByRole("dialog", { name: "Open this assignment?" }).getByRole("button", { name: "Accept and open" }).click();
    await question.getByRole("button", { name: "Discard and close" }).click();
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_authored_view" && c.args.attemptId === "att-linked"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("the link of the task already open, accepted over an unsaved edit, asks nothing and leaves the workbench with its edit and the focus", async () => {
    const page = await openPage(browser, {
      replies: replies({ assignment_link_take: { seq: [{ ok: null }, { ok: "inv-same" }] }, eng_accept_invitation: { ok: "att-a1" } }),
      storage: ONBOARDED,
    });
    await openWorkbench(page);
    await openFile(page);
    await typeInEditor(page, "# kept");
    await page.evaluate(() => window.__stub.emit("assignment-link", null));
    const link = page.getByRole("dialog", { name: "Open this assignment?" });
    await link.getByRole("button", { name: "Accept and open" }).click();
    await link.waitFor({ state: "detached" });
    // The question would come in the change that closed the link's dialog.
    assert.equal(await page.getByRole("dialog", { name: "Discard unsaved changes?" }).count(), 0, "the link of the open task asked to discard");
    await visible(page.getByText("Unsaved · Ctrl+S to save"));
    assert.match(await editorText(page), /# kept$/);
    await page.waitForFunction(() => !!document.activeElement?.closest(".wb-frame") && !document.activeElement.closest("[inert]"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("a discard question opened by Return on Tasks rings its focused Keep editing; Ctrl+F, Escape, then Tab leaves the editor, whose text area the note describes", async () => {
    const page = await openPage(browser, { replies: replies(), storage: ONBOARDED });
    await openWorkbench(page);
    await openFile(page);
    const inEditor = () => page.evaluate(() => !!document.activeElement?.closest(".monaco-editor"));
    await typeInEditor(page, "# kept");
    const described = await page.evaluate(() => {
      const input = document.activeElement;
      // A text area, or in Chromium the element its edit context types into.
      return { input: !!input.closest(".monaco-editor"), note: document.getElementById(input.getAttribute("aria-describedby") ?? "")?.textContent ?? null };
    });
    assert.deepEqual(described, { input: true, note: "Tab indents · Esc, then Tab, leaves the editor" }, "the note describes the editor's text input");
    await page.keyboard.press("Control+f");
    await page.waitForFunction(() => !!document.activeElement?.closest(".find-widget"));
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.activeElement?.closest(".monaco-editor") && !document.activeElement.closest(".find-widget"));
    await visible(page.locator(".editor-keys").getByText("Tab now moves the focus out of the editor"));
    await page.keyboard.press("Tab");
    assert.equal(await inEditor(), false, "Ctrl+F, Escape, then Tab leaves the editor");
    assert.match(await editorText(page), /# kept$/, "the Tab indented nothing");
    // Return on Tasks with the edit unsaved asks first, the safe choice focused and ringed.
    await page.locator(".wb-top").getByRole("button", { name: "Tasks" }).focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Discard unsaved changes?" });
    await visible(dialog);
    await page.waitForFunction(() => document.activeElement?.textContent === "Keep editing");
    const ring = await page.evaluate(() => {
      const s = getComputedStyle(document.activeElement);
      return { outline: s.outlineStyle, width: parseFloat(s.outlineWidth) };
    });
    assert.ok(ring.outline !== "none" && ring.width >= 2, `the focused Keep editing has a ring: ${JSON.stringify(ring)}`);
    await screenshot(page, "workbench-discard-ring.png");
    await assertAccessible(page, "the discard question opened by the keyboard");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("Return on \"Run public tests\" leaves the focus on the run's result, through the wait", async () => {
    const page = await openPage(browser, { replies: replies({ eng_authored_run_tests: { hold: true } }), storage: ONBOARDED });
    await openWorkbench(page);
    await page.getByRole("tab", { name: "Tests" }).click();
    const run = page.getByRole("button", { name: "Run public tests" });
    await run.focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_authored_run_tests"));
    const where = () => page.evaluate(() => (document.activeElement === document.body ? "body" : document.activeElement?.outerHTML.slice(0, 80)));
    await page.waitForFunction(() => document.activeElement !== document.body && document.activeElement?.tagName !== "BUTTON");
    await page.evaluate(() =>
      window.__stub.answer("eng_authored_run_tests", {
        ok: { purpose: "workspace", status: "ran", tests: [{ name: "test_a", outcome: "passed" }], output: "OK", runnerLabel: "runner-1", isolated: true, durationMs: 900, createdAt: "2025-03-15T10:00:00Z" },
      }),
    );
    await visible(page.getByText("1 of 1 public tests passed"));
    await page.waitForFunction(() => document.activeElement?.classList.contains("wb-run"), null, { timeout: 10_000 }).catch(async (e) => {
      throw new Error(`the focus is on ${await where()}: ${e}`);
    });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("opens into the workbench with editor, terminal and dock, saves with Ctrl+S, and reads well at two sizes", async () => {
    const page = await openPage(browser, { replies: replies(), storage: ONBOARDED });
    await openWorkbench(page);
    const top = page.locator(".wb-top");
    await visible(top.getByText("Synced"));
    await visible(top.getByText(/left$/));
    await visible(top.getByText("Backend engineering"));
    await openFile(page);
    await typeInEditor(page, "# half to even");
    await visible(top.getByText("Unsaved", { exact: true }));
    const code = page.getByRole("navigation", { name: "Workspace" }).getByRole("button", { name: /Code/ });
    assert.match(await code.innerText(), /1/, "the rail counts files with unsaved edits");
    await page.keyboard.press("Control+s");
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "sim_files_write"));
    const [write] = await named(page, "sim_files_write");
    assert.equal(write.args.path, "src/app.py");
    assert.equal(write.args.baseSha256, "s-app");
    assert.match(write.args.content, /# half to even/);
    await visible(top.getByText("Saved", { exact: true }));
    await visible(page.getByText("Saved to disk"));

    await page.getByRole("tab", { name: "Terminal" }).click();
    await page.getByRole("log", { name: "Terminal" }).waitFor({ state: "attached" });
    const dock = page.getByRole("complementary", { name: "AI coworkers" });
    await visible(dock.getByText("You to Priya"));
    for (const size of SIZES) {
      await resizeTo(page, size);
      await screenshot(page, `workbench-${size.width}x${size.height}.png`);
      assert.deepEqual(await violations(page), [], `at ${size.width}`);
      assert.equal(await stateCut(page), false, `the status line cuts the file's state at ${size.width} px`);
    }
    // 56 + 248 + 340 + 420 = 1,064: at 1,100 px nothing gives way.
    const dockSize = () => page.getByRole("separator", { name: "Resize the coworker dock" }).getAttribute("aria-valuenow");
    const railSize = () => page.getByRole("separator", { name: "Resize the sidebar" }).getAttribute("aria-valuenow");
    assert.equal(await dockSize(), "340");
    // Narrower, the dock gives 60 px down to its minimum and the rail the other 4; wider again, the stored sizes return.
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.waitForFunction(() => document.querySelector('[aria-label="Resize the coworker dock"]')?.getAttribute("aria-valuenow") === "280");
    assert.deepEqual([await dockSize(), await railSize()], ["280", "244"]);
    await page.setViewportSize(SIZES[0]);
    await page.waitForFunction(() => document.querySelector('[aria-label="Resize the coworker dock"]')?.getAttribute("aria-valuenow") === "340");
    assert.equal(await railSize(), "248");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("fits 1100 × 700: no file open reads well, the terminal field stays in view after a command, chips and the Tests tab whole, the top bar on one line", async () => {
    const page = await openPage(browser, {
      replies: replies({
        eng_authored_terminal: {
          ok: { outcome: "completed", stdout: "total 3\n".repeat(40), stderr: "", exitCode: 0, durationMs: 900, isolated: true, truncated: false },
        },
      }),
      storage: ONBOARDED,
    });
    await page.setViewportSize(SIZES[1]);
    await openWorkbench(page);
    await visible(page.getByText("No file open"));
    await assertAccessible(page, "the workbench with no file open");
    await page.setViewportSize(SIZES[1]);
    assert.deepEqual(await wrapped(page, ".wb-top > :not(.wb-top-title), .wb-top-title > *"), [], "a top bar item wraps");
    assert.deepEqual(await cutOff(page, ".wb-top .status"), []);
    await page.getByRole("tab", { name: "Terminal" }).click();
    const field = page.getByRole("textbox", { name: "Terminal command" });
    await field.fill("python src/app.py");
    await field.press("Enter");
    await visible(page.getByText("$ python src/app.py"));
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Terminal command" && !document.activeElement.disabled);
    await screenshot(page, "workbench-terminal-1100x700.png");
    assert.deepEqual(await cutOff(page, 'input[aria-label="Terminal command"]'), [], "the field after a command");
    assert.deepEqual(await cutOff(page, '[aria-label="Allowed commands"] button'), [], "the command chips");
    await page.getByRole("tab", { name: "Tests" }).click();
    await visible(page.getByText("No public test runs yet"));
    await screenshot(page, "workbench-tests-empty-1100x700.png");
    assert.deepEqual(await cutOff(page, ".wb-tests .empty-state"), [], "the Tests tab's empty state");
    await assertAccessible(page, "the Tests tab with no runs");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("at 1100 × 700 with both side panes open, long names end in an ellipsis with their whole text as title, and every tab's close button can be reached", async () => {
    const long = ["src/invoice_rounding_rules.py", "tests/test_invoice_rounding_rules.py", "src/app.py", "README.md"];
    const page = await openPage(browser, {
      replies: replies({
        sim_files_list: { ok: { files: long.map((p) => entry(p, 1000)), truncated: false } },
        sim_files_read: { when: long.map((p) => [{ path: p }, file(p, "line one\nline two\n    x = 1\n", `s-${p}`)]) },
      }),
      storage: ONBOARDED,
    });
    await resizeTo(page, SIZES[1]);
    await openWorkbench(page);
    // Both side panes: the code view's file list and the coworker dock.
    await visible(page.getByRole("complementary", { name: "Files" }));
    await visible(page.getByRole("complementary", { name: "AI coworkers" }));
    for (const p of ["invoice_rounding_rules.py", "test_invoice_rounding_rules.py", "app.py", "README.md"]) await openFile(page, p);
    // The cursor deep in a line: "Ln 3, Col 10" is one of the status line's short fields.
    await page.locator(".monaco-editor .view-lines").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("End");
    await visible(page.locator(".wb-status").getByText(/^Ln 3, Col \d+$/));
    await screenshot(page, "workbench-tabs-1100x700.png");
    assert.deepEqual(await cutWithoutWhole(page, ".wb-tree-name, .wb-tab-name, .wb-status > span"), []);
    assert.deepEqual(await shortFieldsCut(page), []);
    const strip = page.getByRole("group", { name: "Open files" });
    const closes = strip.getByRole("button", { name: /^Close / });
    assert.equal(await closes.count(), 4);
    // The first tab's close button, then each one after it, reached with the keyboard comes into view.
    await strip.getByRole("button", { name: "invoice_rounding_rules.py", exact: true }).focus();
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      const focused = await page.evaluate(() => document.activeElement?.getAttribute("aria-label"));
      assert.equal(focused, `Close ${long[i]}`);
      assert.deepEqual(await cutOff(page, ".wb-tab-close:focus"), [], `${focused} in view`);
      if (i < 3) await page.keyboard.press("Tab");
    }
    // The mouse wheel over the strip scrolls it back to its start and on to its end.
    const box = await strip.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -2000);
    await page.waitForFunction(() => document.querySelector(".wb-tabs").scrollLeft === 0);
    assert.deepEqual(await cutOff(page, '.wb-tab-close[aria-label="Close src/invoice_rounding_rules.py"]'), []);
    await page.mouse.wheel(0, 2000);
    await page.waitForFunction(() => {
      const s = document.querySelector(".wb-tabs");
      return s.scrollLeft > 0 && Math.abs(s.scrollLeft + s.clientWidth - s.scrollWidth) <= 1;
    });
    assert.deepEqual(await cutOff(page, '.wb-tab-close[aria-label="Close README.md"]'), []);
    // Choosing a tab brings it into view.
    await page.getByRole("tree", { name: "Project files" }).getByRole("button", { name: "invoice_rounding_rules.py", exact: true }).click();
    await page.waitForFunction(() => document.querySelector(".wb-tabs").scrollLeft === 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("asks before discarding a dirty tab, and an outside edit of a dirty file shows the conflict callout", async () => {
    const changed = { files: [entry("src/app.py", 5000, 33), entry("tests/test_app.py", 1000), entry("README.md", 1000)], truncated: false };
    // Every listing is held and answered here; the watcher never asks twice at once.
    const page = await openPage(browser, {
      replies: replies({
        sim_files_list: { hold: true },
        sim_files_read: {
          when: [
            [{ path: "README.md" }, file("README.md", "# Invoices\n", "s-readme")],
            [
              { path: "src/app.py" },
              { seq: [file("src/app.py", "def total(x):\n    return round(x)\n", "s-app"), file("src/app.py", "def total(x):\n    return x  # theirs\n", "s-theirs", 5000)] },
            ],
          ],
        },
      }),
      storage: ONBOARDED,
    }, { clock: true });
    const answerList = async (list) => {
      await page.waitForFunction(() => window.__stub.held("sim_files_list") === 1);
      await page.evaluate((l) => window.__stub.answer("sim_files_list", { ok: l }), list);
    };
    await openWorkbench(page);
    await answerList(LIST);
    // Two refresh periods pass with the second listing unanswered: it is asked once.
    await page.clock.runFor(2 * FILE_REFRESH_MS + 100);
    await page.waitForFunction(() => window.__stub.held("sim_files_list") === 1);
    await settle(page);
    assert.equal((await named(page, "sim_files_list")).length, 2, "a refresh waits for the one before");
    await openFile(page, "README.md");
    await typeInEditor(page, "draft");
    await page.getByRole("button", { name: "Close README.md" }).click();
    const dialog = page.getByRole("dialog", { name: "Discard unsaved changes?" });
    await visible(dialog.getByText("README.md has changes that are not saved to the project folder. Closing it discards them."));
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
    assert.equal(await page.getByRole("group", { name: "Open files" }).getByRole("button", { name: /^README\.md/ }).count(), 1, "Escape keeps the tab");
    await page.getByRole("button", { name: "Close README.md" }).click();
    await dialog.getByRole("button", { name: "Discard and close" }).click();
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
    assert.equal(await page.getByRole("group", { name: "Open files" }).getByRole("button", { name: /^README\.md/ }).count(), 0);

    // The file changes on disk while it has unsaved edits: the watcher's next
    // listing, a refresh period on, is the first to show it.
    await answerList(LIST);
    await openFile(page, "app.py");
    await typeInEditor(page, "# mine");
    await page.clock.runFor(FILE_REFRESH_MS);
    await answerList(changed);
    const callout = page.getByRole("alert").filter({ hasText: "src/app.py changed outside Varnex" });
    await visible(callout);
    await visible(page.getByText("Read-only until you choose a version"));
    const recorded = (await named(page, "sim_files_record")).map((c) => c.args.event);
    assert.deepEqual(recorded, [{ kind: "external_change", path: "src/app.py", change: "modified" }]);
    for (const size of SIZES) {
      await resizeTo(page, size);
      await screenshot(page, `workbench-conflict-${size.width}x${size.height}.png`);
      assert.deepEqual(await violations(page), [], `at ${size.width}`);
      assert.equal(await stateCut(page), false, `the status line cuts the file's state at ${size.width} px`);
      assert.deepEqual(await shortFieldsCut(page), [], `the status line's short fields at ${size.width} px`);
      assert.deepEqual(await cutWithoutWhole(page, ".wb-status > span, .wb-tree-name, .wb-tab-name"), [], `cut texts at ${size.width} px`);
    }
    await callout.getByRole("button", { name: "Load disk version" }).click();
    await visible(page.getByText("Saved to disk"));
    assert.equal((await named(page, "sim_files_record")).at(-1).args.event.choice, "load_disk");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("an update's restart and the window's close write an unsaved edit before they go; what cannot be written is asked about, and Keep editing stays", async () => {
    const page = await openPage(
      browser,
      {
        replies: replies({
          "plugin:updater|check": { ok: { version: "0.3.0" } },
          "plugin:updater|download_and_install": { hold: true },
          sim_files_write: {
            seq: [
              { ok: { status: "saved", file: { path: "src/app.py", content: "x", sha256: "s-new", bytes: 40, mtimeMs: 2000 } } },
              { ok: { status: "conflict", file: { path: "src/app.py", content: "# theirs\n", sha256: "s-theirs", bytes: 9, mtimeMs: 3000 } } },
            ],
          },
        }),
        storage: ONBOARDED,
      },
      { clock: true },
    );
    await page.clock.runFor(8_100);
    await page.getByRole("button", { name: "Install and restart" }).click();
    await openWorkbench(page);
    await openFile(page);
    await typeInEditor(page, "# kept");
    await page.evaluate(() => window.__stub.answer("plugin:updater|download_and_install", { ok: null }));
    await page.waitForFunction(() => window.__stub.names().includes("plugin:process|restart"));
    const order = await page.evaluate(() => window.__stub.names());
    const wrote = order.indexOf("sim_files_write");
    assert.ok(wrote >= 0 && wrote < order.indexOf("plugin:process|restart"), `the restart came before the write: ${order.join(", ")}`);
    assert.match((await named(page, "sim_files_write"))[0].args.content, /# kept$/);

    // An edit the disk refuses (another tool wrote the file): the close asks, and waits for the answer.
    await typeInEditor(page, " more");
    const question = page.getByRole("dialog", { name: "Discard unsaved changes?" });
    await page.evaluate(() => window.__stub.emit("window-close-requested", null));
    await visible(question.getByText("src/app.py has changes that are not saved to the project folder. Closing it discards them."));
    await assertAccessible(page, "the close's question over the workbench");
    await question.getByRole("button", { name: "Keep editing" }).click();
    await question.waitFor({ state: "detached" });
    assert.equal(await page.locator(".wb-frame").count(), 1, "the workbench stays");
    assert.equal((await named(page, "plugin:window|close")).length, 0, "Keep editing closed the window");
    await page.evaluate(() => window.__stub.emit("window-close-requested", null));
    await question.getByRole("button", { name: "Discard and close" }).click();
    await page.waitForFunction(() => window.__stub.names().includes("plugin:window|close"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("the platform ending the task under an unsaved edit writes it before the end is shown", async () => {
    const withdrawn = VIEW({ attempt: { ...VIEW().attempt, status: "withdrawn" } });
    const page = await openPage(browser, { replies: replies({ eng_authored_view: { seq: [{ ok: VIEW() }, { ok: withdrawn }] } }), storage: ONBOARDED }, { clock: true });
    await openWorkbench(page);
    await openFile(page);
    await typeInEditor(page, "# kept");
    await page.clock.runFor(30_000);
    await visible(page.getByRole("heading", { name: "The employer withdrew this task" }));
    const writes = await named(page, "sim_files_write");
    assert.equal(writes.length, 1, "the edit was not written before the end");
    assert.match(writes[0].args.content, /# kept$/);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("asks before leaving with unsaved edits: Tasks pressed straight after typing keeps them until the candidate says so", async () => {
    const page = await openPage(browser, { replies: replies(), storage: ONBOARDED });
    await openWorkbench(page);
    await openFile(page);
    await typeInEditor(page, "# kept");
    const tasks = page.locator(".wb-top").getByRole("button", { name: "Tasks" });
    await tasks.click();
    const dialog = page.getByRole("dialog", { name: "Discard unsaved changes?" });
    await visible(dialog.getByText("src/app.py has changes that are not saved to the project folder. Closing it discards them."));
    await dialog.getByRole("button", { name: "Keep editing" }).click();
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
    assert.match((await page.locator(".monaco-editor .view-lines").textContent()).replace(/\u00a0/g, " "), /# kept/);
    // A second dirty file: the question names both.
    await openFile(page, "README.md");
    await typeInEditor(page, "more");
    await tasks.click();
    await visible(dialog.getByText("2 files have changes that are not saved to the project folder: src/app.py, README.md. Closing them discards them."));
    await dialog.getByRole("button", { name: "Discard and close" }).click();
    await visible(page.getByRole("button", { name: "Return to task: Billing engineer" }));
    assert.equal((await named(page, "sim_files_write")).length, 0, "discarding writes nothing");
    await page.context().close();
  });

  it("leaves at once when nothing is unsaved", async () => {
    const page = await openPage(browser, { replies: replies(), storage: ONBOARDED });
    await openWorkbench(page);
    await openFile(page);
    await page.locator(".wb-top").getByRole("button", { name: "Tasks" }).click();
    await visible(page.getByRole("button", { name: "Return to task: Billing engineer" }));
    assert.equal(await page.getByRole("dialog").count(), 0);
    await page.context().close();
  });

  it("hands off: changed files, autosaved answers, a seal stopped by changes, and a sealed copy not yet received", async () => {
    const manifest = {
      files: [
        { path: "src/app.py", bytes: 40, sha256: "s-new" },
        { path: "src/round.py", bytes: 12, sha256: "s-round" },
      ],
      removedFromStarter: [],
      excluded: [{ path: ".venv", reason: "ignored_folder" }],
      problems: [],
    };
    const changedPaths = ["a.py", "b.py", "c.py", "d.py", "e.py", "f.py", "g.py"];
    const page = await openPage(browser, {
      replies: replies({
        sim_files_manifest: { ok: manifest },
        eng_authored_outbox: { ok: { handoff: { p1: "" }, aiUse: "", handoffSavedAt: null, accepted: null, conflict: null } },
        eng_authored_save_handoff: { ok: "2025-03-15T10:05:00Z" },
        eng_authored_frozen: { ok: null },
        sim_files_seal: { ok: { status: "changed", changed: changedPaths, submission: null } },
      }),
      storage: ONBOARDED,
    });
    await openWorkbench(page);
    await page.locator(".wb-top").getByRole("button", { name: "Submit" }).click();
    const handoff = page.getByRole("region", { name: "Hand off your work" });
    await visible(handoff.getByRole("heading", { name: "Hand off your work" }));
    await focusOnHeading(page, "Hand off your work");
    assert.equal(await page.locator(".wb-top").getByRole("button", { name: "Submit" }).isDisabled(), true);
    assert.equal(await page.getByRole("tab", { name: "Terminal" }).count(), 0, "no bottom panel over the handoff");
    await visible(handoff.getByText("Changed", { exact: true }));
    await visible(handoff.getByText("Added", { exact: true }));
    await visible(handoff.getByText("Answer at least one handoff question."));
    assert.equal(await handoff.getByRole("button", { name: "Submit work" }).isDisabled(), true);
    await handoff.getByLabel("What did you change?").fill("Rounded half to even.");
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_authored_save_handoff" && c.args.handoff.p1 !== ""));
    await visible(handoff.getByText("Saved on this computer"));
    for (const size of SIZES) {
      await resizeTo(page, size);
      await screenshot(page, `workbench-handoff-${size.width}x${size.height}.png`);
      assert.deepEqual(await violations(page), [], `at ${size.width}`);
    }
    await handoff.getByRole("button", { name: "Submit work" }).click();
    await page.getByRole("dialog", { name: "Submit now?" }).getByRole("button", { name: "Confirm and submit" }).click();
    await visible(handoff.getByText("Submission stopped"));
    await visible(handoff.getByText("(a.py, b.py, c.py, d.py, e.py and 2 more)", { exact: false }));
    const [seal] = await named(page, "sim_files_seal");
    assert.deepEqual(seal.args.reviewed, manifest.files);
    assert.deepEqual(seal.args.handoff, { p1: "Rounded half to even." });
    await page.context().close();

    const sealed = await openPage(browser, {
      replies: replies({
        eng_authored_frozen: {
          ok: {
            clientSubmissionId: "cs-77",
            attemptId: "att-a1",
            frozenAt: "2025-03-15T10:06:00Z",
            archiveSha256: "abc123",
            archiveBytes: 2048,
            root: "/home/casey/Varnex/att-a1",
            files: manifest.files,
            handoff: { p1: "x" },
            aiUse: "",
            state: "frozen",
            sendAttempts: 1,
          },
        },
        eng_authored_submit: { hold: true },
      }),
      storage: ONBOARDED,
    });
    await openWorkbench(sealed);
    await sealed.locator(".wb-top").getByRole("button", { name: "Submit" }).click();
    await visible(sealed.getByText("Sealed, not yet received"));
    await visible(sealed.getByText("The app stopped while sending. Send it again; Varnex keeps one submission, so nothing is duplicated."));
    await visible(sealed.getByText("cs-77"));
    await sealed.getByRole("button", { name: "Send again" }).click();
    await visible(sealed.getByRole("button", { name: "Sending…" }));
    const [resend] = await named(sealed, "eng_authored_submit");
    assert.deepEqual(resend.args, { attemptId: "att-a1", handoff: { p1: "x" }, aiUse: "" });
    await sealed.context().close();
  });

  it("keeps answers typed just before leaving the handoff, and keeps typing while the outbox cannot be read", async () => {
    const outbox = (p1) => ({ ok: { handoff: { p1 }, aiUse: "Copilot for tests", handoffSavedAt: null, accepted: null, conflict: null } });
    const saves = async (page) => (await named(page, "eng_authored_save_handoff")).map((c) => [c.args.handoff.p1, c.args.aiUse]);
    const handoffOf = async (page) => {
      await openWorkbench(page);
      await page.locator(".wb-top").getByRole("button", { name: "Submit" }).click();
      const handoff = page.getByRole("region", { name: "Hand off your work" });
      await visible(handoff.getByRole("heading", { name: "Hand off your work" }));
      return handoff;
    };
    const page = await openPage(
      browser,
      { replies: replies({ eng_authored_outbox: outbox(""), eng_authored_save_handoff: { ok: "2025-03-15T10:05:00Z" }, eng_authored_frozen: { ok: null } }), storage: ONBOARDED },
      { clock: true },
    );
    const handoff = await handoffOf(page);
    await visible(handoff.getByText("Not edited"));
    await page.clock.runFor(HANDOFF_AUTOSAVE_MS);
    await page.waitForFunction(() => window.__stub.names().includes("eng_authored_save_handoff"));
    await visible(handoff.getByText("Saved on this computer"));
    // The clock stands still from here: only leaving can write what is typed.
    await handoff.getByLabel("What did you change?").fill("Rounded half to even.");
    await handoff.getByRole("button", { name: "Back to the workspace" }).click();
    await visible(page.getByRole("tab", { name: "Terminal" }));
    await settle(page);
    assert.deepEqual(await saves(page), [["", "Copilot for tests"], ["Rounded half to even.", "Copilot for tests"]]);
    assert.deepEqual(page.errors, []);
    await page.context().close();

    // The outbox fails twice, then answers: nothing is saved over it meanwhile, and what was typed wins.
    const failing = await openPage(
      browser,
      {
        replies: replies({
          eng_authored_outbox: { seq: [{ err: { code: "io_error", message: "io error: busy" } }, { err: { code: "io_error", message: "io error: busy" } }, outbox("Kept earlier")] },
          eng_authored_save_handoff: { ok: "2025-03-15T10:05:00Z" },
          eng_authored_frozen: { ok: null },
        }),
        storage: ONBOARDED,
      },
      { clock: true },
    );
    const box = await handoffOf(failing);
    await visible(box.getByText(/Your saved answers could not be read from this computer, so autosave is off: io error: busy/));
    await screenshot(failing, "workbench-handoff-outbox-unread-1440x900.png");
    const field = box.getByLabel("What did you change?");
    assert.equal(await field.isEditable(), true);
    await field.fill("Typed while unread");
    await failing.clock.runFor(OUTBOX_RETRY_MS);
    await failing.waitForFunction(() => window.__stub.names().filter((x) => x === "eng_authored_outbox").length === 2);
    await visible(box.getByRole("button", { name: "Try again" }));
    await failing.clock.runFor(HANDOFF_AUTOSAVE_MS);
    assert.deepEqual(await saves(failing), [], "autosave ran before the outbox was read");
    await box.getByRole("button", { name: "Try again" }).click();
    await visible(box.getByText("Not edited"));
    await failing.clock.runFor(HANDOFF_AUTOSAVE_MS);
    await failing.waitForFunction(() => window.__stub.names().includes("eng_authored_save_handoff"));
    assert.deepEqual(await saves(failing), [["Typed while unread", "Copilot for tests"]]);
    assert.equal(await field.inputValue(), "Typed while unread");
    assert.deepEqual(failing.errors, []);
    await failing.context().close();
  });

  it("shows the newest view when two timed reloads answer out of order", async () => {
    const page = await openPage(browser, { replies: replies({ eng_authored_view: { seq: [{ ok: VIEW() }, { hold: true }] } }), storage: ONBOARDED }, { clock: true });
    await openWorkbench(page);
    for (const n of [1, 2]) {
      await page.clock.runFor(30_000);
      await page.waitForFunction((k) => window.__stub.held("eng_authored_view") === k, n);
    }
    const submitted = VIEW({ attempt: { ...VIEW().attempt, status: "submitted", submittedAt: "2025-03-15T10:30:00Z" } });
    await page.evaluate((r) => window.__stub.answerLast("eng_authored_view", r), { ok: submitted });
    await visible(page.getByRole("heading", { name: "Submission receipt" }));
    await page.evaluate((r) => window.__stub.answer("eng_authored_view", r), { ok: VIEW() });
    await settle(page);
    assert.equal(await page.getByRole("main", { name: "Workbench: Fix the invoice rounding" }).count(), 0, "the older read brought the workbench back");
    await visible(page.getByRole("heading", { name: "Submission receipt" }));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("works by keyboard: rail, bottom tabs, splitters, Ctrl+Enter in the dock, with a visible focus ring", async () => {
    const page = await openPage(browser, {
      replies: replies({ eng_authored_team: { ok: { ...COLLAB, messages: [...COLLAB.messages] } } }),
      storage: ONBOARDED,
    });
    await openWorkbench(page);
    const rail = page.getByRole("navigation", { name: "Workspace" });
    await rail.getByRole("button", { name: "Tasks" }).focus();
    await page.keyboard.press("Enter");
    await visible(page.getByRole("heading", { name: "Tasks", level: 1 }));
    await rail.getByRole("button", { name: /Inbox/ }).press("Enter");
    await visible(page.getByText("A customer reports a 1 cent gap.").first());

    const tests = page.getByRole("tab", { name: "Tests" });
    await tests.focus();
    await page.keyboard.press("ArrowLeft");
    assert.equal(await page.getByRole("tab", { name: "Terminal" }).getAttribute("aria-selected"), "true");

    const key = "varnex.sim.layout.v1:invoice-rounding";
    const side = page.getByRole("separator", { name: "Resize the sidebar" });
    await side.focus();
    await page.keyboard.press("ArrowRight");
    assert.equal(await side.getAttribute("aria-valuenow"), "264");
    const bottom = page.getByRole("separator", { name: "Resize the terminal and tests panel" });
    await bottom.focus();
    await page.keyboard.press("ArrowUp");
    assert.equal(await bottom.getAttribute("aria-valuenow"), "256", "Up grows the bottom panel (edge −1)");
    const stored = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), key));
    assert.deepEqual([stored.left, stored.bottom], [264, 256]);
    await page.locator(".wb-top").getByRole("button", { name: "Reset layout" }).click();
    assert.equal(await side.getAttribute("aria-valuenow"), "248");

    const box = page.getByRole("textbox", { name: "Message to a coworker" });
    await box.fill("Is half-even right?");
    await box.press("Control+Enter");
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_authored_team"));
    const [sent] = await named(page, "eng_authored_team");
    assert.equal(sent.args.teammateId, "t1");
    assert.equal(sent.args.body, "Is half-even right?");
    assert.match(sent.args.clientMsgId, /^d[0-9a-z]{23}$/);
    await page.waitForFunction(() => document.querySelector('textarea[aria-label="Message to a coworker"]').value === "");

    // Tab through the frame: every stop draws a ring of at least 3:1 against what lies around it.
    await page.locator(".wb-top").getByRole("button", { name: "Tasks" }).focus();
    const stops = await focusRings(page, 40);
    for (const want of ["Resize the sidebar", "Collapse the bottom panel", "Message to a coworker"]) {
      assert.ok(stops.some((r) => r.label === want), `${want} in ${stops.map((r) => r.label).join(" | ")}`);
    }
    assertRings(assert, stops);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("a sign-in that ends in the workbench", () => {
  const EXPIRED = "Your sign-in expired. Please sign in again.";
  const REFUSED = { err: { code: "auth_required", ref: "VARNEX-E1008", message: "authentication required: sign in again" } };
  const EDITED = "def total(x):\n    return round(x)\n# half to even";

  it("writes the unsaved edit to disk before the sign-in screen, and after signing in opens the task with the file and its edit", async () => {
    const page = await openPage(
      browser,
      {
        replies: replies({
          // The timed reload is refused, then the view answers again once signed in.
          eng_authored_view: { seq: [{ ok: VIEW() }, REFUSED, { ok: VIEW() }] },
          sim_files_write: { hold: true },
          sim_files_read: {
            when: [[{ path: "src/app.py" }, { seq: [file("src/app.py", "def total(x):\n    return round(x)\n", "s-app"), file("src/app.py", EDITED, "s-new", 2000)] }]],
            otherwise: file("README.md", "# Invoices\n", "s-readme"),
          },
        }),
        storage: ONBOARDED,
      },
      { clock: true },
    );
    await openWorkbench(page);
    await openFile(page);
    await typeInEditor(page, "# half to even");
    const top = page.locator(".wb-top");
    await visible(top.getByText("Unsaved", { exact: true }));
    await page.clock.runFor(30_000);
    // The workbench stays while its edit is on its way to disk.
    await page.waitForFunction(() => window.__stub.held("sim_files_write") === 1);
    const [write] = await named(page, "sim_files_write");
    assert.deepEqual([write.args.path, write.args.content.replace(/\r\n/g, "\n"), write.args.baseSha256], ["src/app.py", EDITED, "s-app"]);
    assert.equal(await page.getByRole("main", { name: "Workbench: Fix the invoice rounding" }).count(), 1, "the sign-in screen came before the edit was written");
    await page.evaluate(() =>
      window.__stub.answer("sim_files_write", { ok: { status: "saved", file: { path: "src/app.py", content: "", sha256: "s-new", bytes: 48, mtimeMs: 2000 } } }),
    );
    await visible(page.getByRole("heading", { name: "Sign in to Varnex" }));
    await visible(page.getByText(EXPIRED));

    await page.evaluate(() => window.__stub.emit("auth-changed", { signed_in: true, email: "casey@example.test", expires_at: 1900000000 }));
    const bench = page.getByRole("main", { name: "Workbench: Fix the invoice rounding" });
    await visible(bench);
    await visible(page.getByRole("group", { name: "Open files" }).getByText("app.py", { exact: true }));
    // The editor draws blanks as no-break spaces.
    await page.waitForFunction(() => document.querySelector(".monaco-editor .view-lines")?.textContent.replace(/\u00a0/g, " ").includes("# half to even"));
    await visible(page.getByText("Saved to disk"));
    await visible(top.getByText("Saved", { exact: true }));
    assert.equal((await named(page, "sim_files_write")).length, 1, "nothing more to write");
    for (const size of SIZES) {
      await resizeTo(page, size);
      assert.deepEqual(await violations(page), [], `at ${size.width}`);
    }
    await screenshot(page, "workbench-after-sign-in-again.png");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
