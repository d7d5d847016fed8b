import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { calls, launch, ONBOARDED, openPage, screenshot, settle, signedIn, visible } from "./harness.mjs";
import { assertAccessible } from "./axe.mjs";
import { shortfalls } from "./contrast.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const text = (page, t) => page.getByText(t, { exact: true });

describe("boot routing", () => {
  it("asks for the stored sign-in before drawing, shows the boot line until it answers, then the sign-in screen", async () => {
    const page = await openPage(browser, { replies: { auth_session: { hold: true } } });
    await visible(text(page, "Checking your sign-in…"));
    // The check goes out while the page's code starts, not after its first frame.
    const [first] = await page.evaluate(() => window.__stub.calls);
    assert.deepEqual([first.name, first.drawn], ["auth_session", false]);
    await page.evaluate(() =>
      window.__stub.answer("auth_session", { ok: { signed_in: false, email: null, expires_at: null } }),
    );
    await visible(page.getByRole("heading", { name: "Sign in to Varnex" }));
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, "sign-in-1440x900.png");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  const cases = [
    ["a failing sign-in check", { auth_session: { err: "Command auth_session not found" } }, {}, "heading", "Sign in to Varnex"],
    ["a failing session status", { ...signedIn(), session_status: { err: { code: "io_error", message: "x" } } }, ONBOARDED, "heading", "Sign in to Varnex"],
    ["an unnamed profile", { ...signedIn(), get_profile: { ok: { displayName: "CASEY" } } }, {}, "heading", "Welcome to Varnex"],
    ["a stored onboarding key", { ...signedIn(), get_profile: { ok: { displayName: "casey" } } }, ONBOARDED, "navigation", "Main"],
    ["a named profile", signedIn(), {}, "navigation", "Main"],
  ];
  for (const [name, replies, storage, role, label] of cases) {
    it(`routes ${name}`, async () => {
      const page = await openPage(browser, { replies, storage });
      await visible(page.getByRole(role, { name: label }));
      await page.context().close();
    });
  }

  it("asks for the receipt of a submitted session and for nothing after a lock", async () => {
    const page = await openPage(browser, {
      replies: { ...signedIn(), session_status: { ok: { status: "submitted" } } },
      storage: ONBOARDED,
    });
    await page.waitForFunction(() => window.__stub.names().includes("get_receipt"));
    const locked = await openPage(browser, {
      replies: { ...signedIn(), recovery_status: { ok: { kind: "locked", pid: 4242 } } },
    });
    await visible(locked.getByRole("heading", { name: "Already open" }));
    await settle(locked);
    assert.ok(!(await locked.evaluate(() => window.__stub.names())).includes("session_status"));
    await page.context().close();
    await locked.context().close();
  });
});

describe("sign-in", () => {
  it("waits for the browser, keeps the return link field guarded and follows auth events", async () => {
    const page = await openPage(browser, {
      replies: {
        auth_complete_link: {
          seq: [
            { err: { code: "auth", ref: "VARNEX-E1009", message: "No sign-in is waiting for this link. Select Sign in again, then use the newest browser tab." } },
            { ok: null },
          ],
        },
      },
    });
    await page.getByRole("button", { name: "Sign in with Varnex" }).click();
    await visible(page.getByRole("heading", { name: "Continue in your browser" }));
    // The current step pulses: held at the middle of every endless animation, where a pulse is at its faintest, the page still reads.
    await page.evaluate(() => {
      for (const a of document.getAnimations()) {
        const t = a.effect?.getComputedTiming();
        if (t?.iterations !== Infinity) continue;
        a.pause();
        a.currentTime = t.duration / 2;
      }
    });
    // axe-core leaves the blend of an animated opacity to the hand-made check.
    assert.deepEqual(await shortfalls(page, ".signin-steps"), [], "the steps at the pulse's faintest");
    await assertAccessible(page, "the sign-in wait at the pulse's faintest");
    // Last: the screenshot stops every animation.
    await screenshot(page, "sign-in-waiting-1440x900.png");
    await page.getByText("The browser did not return to Varnex?").click();
    const field = page.getByLabel("Varnex return link");
    const complete = page.getByRole("button", { name: "Complete sign-in" });
    await field.fill("   ");
    assert.equal(await complete.isDisabled(), true);
    await field.press("Enter");
    await field.fill("varnex://auth/callback?code=a&state=b");
    await complete.click();
    await visible(page.getByRole("alert").filter({ hasText: "No sign-in is waiting for this link." }));
    assert.equal(await field.inputValue(), "varnex://auth/callback?code=a&state=b");
    await complete.click();
    await page.waitForFunction(() => document.querySelector("#return-link").value === "");
    assert.ok(await page.getByRole("heading", { name: "Continue in your browser" }).isVisible());
    const sent = (await calls(page)).filter((c) => c.name === "auth_complete_link");
    assert.deepEqual(sent.map((c) => c.args), [
      { url: "varnex://auth/callback?code=a&state=b" },
      { url: "varnex://auth/callback?code=a&state=b" },
    ]);
    await page.evaluate(() => window.__stub.emit("auth-error", { message: "The code exchange was refused." }));
    await visible(page.getByRole("alert").filter({ hasText: "The code exchange was refused." }));
    await page.evaluate(() => {
      localStorage.setItem("varnex-onboarding-casey@example.test", "{}");
      window.__stub.emit("auth-changed", { signed_in: true, email: "casey@example.test", expires_at: 1 });
    });
    await visible(page.getByRole("navigation", { name: "Main" }));
    await page.context().close();
  });
});

describe("onboarding", () => {
  it("saves the identity, keeps skills local and stores the record", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        get_profile: { ok: null },
        update_profile: { ok: { displayName: "Casey Rivera", headline: "Fixes pagers", role: "SRE" } },
      },
    });
    await visible(page.getByRole("heading", { name: "Welcome to Varnex" }));
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, "onboarding-1440x900.png");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByLabel("Display name").fill("   ");
    await page.getByRole("button", { name: "Continue" }).click();
    await visible(page.getByRole("alert").filter({ hasText: "Enter the name employers should see." }));
    assert.ok(!(await page.evaluate(() => window.__stub.names())).includes("update_profile"));
    await page.getByLabel("Display name").fill("  Casey Rivera ");
    await page.getByLabel("Headline").fill(" Fixes pagers ");
    await page.getByLabel("Current or target role").fill("SRE");
    await page.getByRole("button", { name: "Continue" }).click();
    await visible(page.getByRole("heading", { name: "What do you work with" }));
    for (const s of ["Rust", "Go", "SQL", "Go"]) await page.getByRole("button", { name: s, exact: true }).click();
    await page.getByRole("radio", { name: "3-5 years" }).click();
    await page.getByLabel("GitHub username (optional)").fill(" casey-r ");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: "Open Varnex" }).click();
    await visible(page.getByRole("navigation", { name: "Main" }));
    const saved = (await calls(page)).filter((c) => c.name === "update_profile");
    assert.deepEqual(saved.map((c) => c.args), [{ displayName: "Casey Rivera", headline: "Fixes pagers", role: "SRE" }]);
    const record = await page.evaluate(() => JSON.parse(localStorage.getItem("varnex-onboarding-casey@example.test")));
    assert.deepEqual(record, {
      displayName: "Casey Rivera",
      headline: "Fixes pagers",
      role: "SRE",
      skills: ["Rust", "SQL"],
      yearsExperience: "3-5 years",
      githubLogin: "casey-r",
    });
    await page.context().close();
  });
});

describe("assignment links", () => {
  it("accepts nothing until the candidate confirms, and an expired sign-in returns to sign-in", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        assignment_link_take: { seq: [{ ok: "0b7c1b52-8c43-4a55-9b0e-3f1f7f7b1a10" }, { ok: null }] },
        eng_accept_invitation: { err: { code: "auth_required", ref: "VARNEX-E1009", message: "sign in first" } },
      },
      storage: ONBOARDED,
    });
    const dialog = page.getByRole("dialog", { name: "Open this assignment?" });
    await visible(dialog);
    await visible(dialog.getByText("0b7c1b52-8c43-4a55-9b0e-3f1f7f7b1a10"));
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Not now");
    await settle(page);
    assert.ok(!(await page.evaluate(() => window.__stub.names())).includes("eng_accept_invitation"));
    await dialog.getByRole("button", { name: "Accept and open" }).click();
    await visible(page.getByText("Your sign-in expired. Please sign in again."));
    await visible(page.getByRole("heading", { name: "Sign in to Varnex" }));
    const accepted = (await calls(page)).filter((c) => c.name === "eng_accept_invitation");
    assert.deepEqual(accepted.map((c) => c.args), [{ invitationId: "0b7c1b52-8c43-4a55-9b0e-3f1f7f7b1a10" }]);
    await page.context().close();
  });

  it("a declined link is dropped; a later event asks again and other failures show with Dismiss", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        assignment_link_take: { seq: [{ ok: "first-id" }, { ok: "second-id" }] },
        eng_accept_invitation: { err: { code: "not_found", ref: "VARNEX-E1005", message: "invitation not found" } },
      },
      storage: ONBOARDED,
    });
    const dialog = page.getByRole("dialog", { name: "Open this assignment?" });
    await dialog.getByRole("button", { name: "Not now" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.evaluate(() => window.__stub.emit("assignment-link", null));
    await visible(dialog.getByText("second-id"));
    await dialog.getByRole("button", { name: "Accept and open" }).click();
    const error = page.getByRole("alert").filter({ hasText: "Could not open the assignment link: invitation not found (VARNEX-E1005)" });
    await visible(error);
    await error.getByRole("button", { name: "Dismiss" }).click();
    await error.waitFor({ state: "detached" });
    const accepted = (await calls(page)).filter((c) => c.name === "eng_accept_invitation").map((c) => c.args.invitationId);
    assert.deepEqual(accepted, ["second-id"]);
    await page.context().close();
  });

  it("a link arriving while the bug dialog is open opens on top with the focus; one Escape closes it alone and the typed report stays", async () => {
    const page = await openPage(browser, {
      replies: { ...signedIn(), assignment_link_take: { seq: [{ ok: null }, { ok: "inv-over-bug" }] } },
      storage: ONBOARDED,
    });
    await page.getByRole("button", { name: "Report a bug" }).click();
    const bug = page.getByRole("dialog", { name: "Report a bug" });
    await bug.getByLabel("What happened?").fill("The timer froze at 12:00.");
    await bug.getByLabel("What happened?").focus();
    await page.evaluate(() => window.__stub.emit("assignment-link", null));
    const link = page.getByRole("dialog", { name: "Open this assignment?" });
    await visible(link.getByText("inv-over-bug"));
    await page.waitForFunction(() => document.activeElement?.textContent === "Not now");
    // The dialog with the focus is the one drawn on top, where its buttons are.
    const onTop = () =>
      page.evaluate(() => {
        const b = document.activeElement.getBoundingClientRect();
        const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
        return hit === document.activeElement || document.activeElement.contains(hit);
      });
    assert.equal(await onTop(), true, "the focused Not now is drawn on top");
    for (const key of ["Tab", "Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => !!document.activeElement.closest('[role="dialog"]')?.textContent.includes("inv-over-bug")), true, `after ${key}`);
    }
    await screenshot(page, "link-over-bug-dialog.png");
    await assertAccessible(page, "an assignment link's dialog over the bug report dialog");
    await page.keyboard.press("Escape");
    await link.waitFor({ state: "detached" });
    await visible(bug);
    assert.equal(await bug.getByLabel("What happened?").inputValue(), "The timer froze at 12:00.");
    await page.waitForFunction(() => document.activeElement?.id === "bug-what");
    assert.equal(await onTop(), true, "the bug dialog is on top again");
    await page.keyboard.press("Escape");
    await bug.waitFor({ state: "detached" });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("update prompt", () => {
  it("checks after 8 s and every 6 h; Later hides that version for the life of the prompt", async () => {
    const page = await openPage(
      browser,
      { replies: { "plugin:updater|check": { ok: { version: "0.3.0", currentVersion: "0.2.1" } } } },
      { clock: true },
    );
    await visible(page.getByRole("heading", { name: "Sign in to Varnex" }));
    // The prompt starts its clock in the same commit as the boot's listeners.
    const shown = (await page.evaluate(() => window.__stub.calls)).find((c) => c.name === "plugin:event|listen").at;
    await page.clock.pauseAt(shown + 7_900);
    assert.equal((await calls(page)).filter((c) => c.name === "plugin:updater|check").length, 0);
    await page.clock.runFor(200);
    await visible(page.getByText("Varnex 0.3.0 is available"));
    await page.getByRole("button", { name: "Later" }).click();
    await page.getByText("Varnex 0.3.0 is available").waitFor({ state: "detached" });
    await page.clock.runFor(6 * 3600_000);
    assert.equal((await calls(page)).filter((c) => c.name === "plugin:updater|check").length, 2);
    assert.equal(await page.getByText("Varnex 0.3.0 is available").count(), 0);
    await page.context().close();
  });

  it("installs with progress and restarts; a failure offers Try again", async () => {
    const page = await openPage(
      browser,
      {
        replies: {
          "plugin:updater|check": { ok: { version: "0.3.0" } },
          "plugin:updater|download_and_install": { seq: [{ err: "signature did not verify" }, { hold: true }] },
        },
      },
      { clock: true },
    );
    await page.clock.runFor(8_100);
    await page.getByRole("button", { name: "Install and restart" }).click();
    await visible(page.getByText("The update didn't install: signature did not verify"));
    await page.getByRole("button", { name: "Try again" }).click();
    await visible(page.getByText("Installing Varnex 0.3.0"));
    await visible(page.getByText("Downloading…", { exact: true }));
    await page.evaluate(() => {
      window.__stub.emit("update-download", { kind: "started", contentLength: 1000 });
      window.__stub.emit("update-download", { kind: "progress", chunkLength: 250 });
      window.__stub.emit("update-download", { kind: "progress", chunkLength: 250 });
    });
    await visible(page.getByText("Downloading… 50%"));
    assert.equal(await page.getByRole("button", { name: "Later" }).count(), 0);
    await page.evaluate(() => window.__stub.answer("plugin:updater|download_and_install", { ok: null }));
    await page.waitForFunction(() => window.__stub.names().includes("plugin:process|restart"));
    await page.context().close();
  });

  it("is held back in the workspace", async () => {
    const page = await openPage(
      browser,
      {
        replies: {
          ...signedIn(),
          session_status: { ok: { status: "active", platform_session_id: "s1", title: "Queue drain" } },
          "plugin:updater|check": { ok: { version: "0.3.0" } },
        },
        storage: ONBOARDED,
      },
      { clock: true },
    );
    await visible(page.getByRole("button", { name: "Review submission" }));
    await page.clock.runFor(8_100);
    await page.waitForFunction(() => window.__stub.names().includes("plugin:updater|check"));
    await settle(page);
    assert.equal(await page.getByText("Varnex 0.3.0 is available").count(), 0);
    await page.context().close();
  });
});

describe("report toast", () => {
  const snapshot = (id, reportId, createdAt) => ({
    id,
    repoFullName: `upload/${id}`,
    status: "complete",
    latestReport: { id: reportId, version: 1, createdAt },
  });
  it("announces new reports once and closes itself after 12 s", async () => {
    const config = {
      replies: {
        ...signedIn(),
        projects_server_list: {
          ok: { projects: [snapshot("p1", "r1", "2025-03-14T10:00:00Z"), snapshot("p2", "r2", "2025-03-13T10:00:00Z")] },
        },
      },
      storage: ONBOARDED,
    };
    const page = await openPage(browser, config, { clock: true });
    await visible(page.getByText("2 reports ready to review", { exact: true }));
    await visible(page.getByLabel("2 reports ready to review"));
    await page.clock.runFor(12_100);
    await page.getByText("2 reports ready to review", { exact: true }).waitFor({ state: "detached" });
    const noticed = await page.evaluate(() => JSON.parse(localStorage.getItem("varnex-noticed-report-toasts")));
    assert.deepEqual(noticed.sort(), ["r1", "r2"]);
    await page.reload();
    await visible(page.getByLabel("2 reports ready to review"));
    await page.waitForFunction(() => window.__stub.names().includes("projects_server_list"));
    await settle(page);
    assert.equal(await page.getByText("2 reports ready to review", { exact: true }).count(), 0);
    await page.context().close();
  });

  it("Open reports marks them and selects Reports", async () => {
    const page = await openPage(browser, {
      replies: { ...signedIn(), projects_server_list: { ok: { projects: [snapshot("p1", "r1", new Date().toISOString())] } } },
      storage: ONBOARDED,
    });
    await page.getByRole("button", { name: "Open reports" }).click();
    await visible(page.getByRole("heading", { name: "Reports" }));
    assert.equal(await page.getByRole("button", { name: "Reports" }).getAttribute("aria-current"), "page");
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("varnex-noticed-report-toasts"))), ["r1"]);
    await page.context().close();
  });
});

describe("an ended sign-in", () => {
  const ENDED = { err: { code: "auth_required", ref: "VARNEX-E1008", message: "session expired; please sign in again" } };
  // Each screen with a load of its own, refused when the screen is opened (Home, which
  // the page starts on, reads two of them first).
  const screens = [
    ["Home", "eng_list_tasks", "Home", [{ ok: { attempts: [], invitations: [] } }]],
    ["Passport", "profile_overview", "Engineering Passport", []],
    ["Analytics", "capture_list_sessions", "Analytics", [{ ok: {} }]],
    ["Connections", "github_app_status", "Connections", []],
    ["Privacy & settings", "bug_report_list", "Privacy & settings", []],
  ];
  for (const [item, command, heading, before] of screens) {
    it(`a refused ${command} on ${item} leads to the sign-in screen and, once signed in, back to ${item}`, async () => {
      const start = item === "Home" ? "Privacy & settings" : "Home";
      const page = await openPage(browser, {
        // After signing in the load is held: the screen at its start.
        replies: { ...signedIn(), [command]: { seq: [...before, ENDED, { hold: true }] } },
        storage: ONBOARDED,
      });
      await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: start }).click();
      await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: item }).click();
      await visible(page.getByRole("heading", { name: "Sign in to Varnex" }));
      await visible(page.getByText("Your sign-in expired. Please sign in again."));
      await page.evaluate(() => window.__stub.emit("auth-changed", { signed_in: true, email: "casey@example.test", expires_at: 1900000000 }));
      await page.waitForFunction((h) => document.activeElement?.matches(".shell-main h1") && document.activeElement.textContent.trim() === h, heading);
      assert.equal(await page.getByRole("button", { name: item, exact: true }).getAttribute("aria-current"), "page");
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});

const settingsReplies = (files) => ({
  ...signedIn(),
  projects_links: { seq: [{ ok: [] }, { hold: true }, { ok: [] }] },
  settings_storage: {
    ok: {
      items: [
        { id: "sessions", label: "Simulation workspaces", path: "/home/casey/.local/share/ai.varnex.desktop/sessions", bytes: 2048, files: 3, removable: false },
        { id: "cached_collections", label: "Cached collections", path: null, bytes: 0, files, removable: true },
      ],
      unsentSubmissions: 1,
    },
  },
  settings_info: { ok: { serverUrl: "https://platform.example.test", appVersion: "0.2.1", dataFolder: "~/.local/share/ai.varnex.desktop" } },
  bug_report_list: {
    ok: [{ id: "b1", reference: "BUG-7Q2K", status: "reopened", description: "Timer froze", hasScreenshot: true, createdAt: "2025-03-01T09:00:00Z" }],
  },
});

async function openSettings(page) {
  await page.getByRole("button", { name: "Privacy & settings" }).click();
  await visible(page.getByRole("heading", { name: "Privacy & settings" }));
}

describe("settings", () => {
  it("loads its three parts together and keeps clearing off at 0 files", async () => {
    const page = await openPage(browser, { replies: settingsReplies(0), storage: ONBOARDED });
    await visible(page.getByRole("navigation", { name: "Main" }));
    // The shell's own load of the links is answered; the screen's is held.
    await openSettings(page);
    await page.waitForFunction(() => window.__stub.held("projects_links") === 1);
    const names = await page.evaluate(() => window.__stub.names());
    const tail = names.slice(names.lastIndexOf("projects_links"));
    assert.ok(tail.includes("settings_storage") && tail.includes("settings_info"), `loads: ${tail}`);
    await page.evaluate(() =>
      window.__stub.answer("projects_links", {
        ok: [
          { id: "l1", name: "billing-api", folder: "/home/casey/src/billing-api", folderExists: false, exclusions: ["secrets/"] },
        ],
      }),
    );
    await visible(page.getByText("/home/casey/src/billing-api (not found)"));
    await visible(page.getByText("1 sealed submission has not reached Varnex yet.", { exact: false }));
    await visible(page.getByText("reopened", { exact: true }));
    assert.equal(await page.getByRole("button", { name: "Remove cached collections" }).isDisabled(), true);
    await page.evaluate(() => document.fonts.ready);
    await screenshot(page, "settings-1440x900.png");
    await page.context().close();
  });

  it("clears cached collections after confirming and reports the bytes removed", async () => {
    const replies = settingsReplies(4);
    replies.projects_links = { ok: [] };
    replies.settings_clear_collections = { ok: 5120 };
    const page = await openPage(browser, { replies, storage: ONBOARDED });
    await openSettings(page);
    await page.getByRole("button", { name: "Remove cached collections" }).click();
    const dialog = page.getByRole("dialog", { name: "Remove cached collections?" });
    await visible(dialog.getByText("0 B in 4 files.", { exact: false }));
    await dialog.getByRole("button", { name: "Remove" }).click();
    await visible(page.getByText("Removed 5.0 KB."));
    await page.context().close();
  });
});

describe("bug report dialog", () => {
  it("validates, checks the screenshot size and sends the draft", async () => {
    const page = await openPage(browser, {
      replies: { ...signedIn(), bug_report_submit: { ok: { id: "b9", reference: "", createdAt: "2025-03-15T10:00:00Z" } } },
      storage: ONBOARDED,
    });
    await page.getByRole("button", { name: "Agent sessions" }).click();
    await page.getByRole("button", { name: "Report a bug" }).click();
    const dialog = page.getByRole("dialog", { name: "Report a bug" });
    await dialog.getByLabel("What happened?").fill("abcd    ");
    await dialog.getByRole("button", { name: "Send report" }).click();
    await visible(dialog.getByText("Tell us what happened, in at least a few words."));
    assert.equal(await dialog.getByLabel("What happened?").getAttribute("aria-invalid"), "true");
    await dialog.getByLabel("What happened?").fill("The timer froze at 12:00");
    await dialog.getByRole("button", { name: "Send report" }).click();
    await visible(dialog.getByText("Choose how serious it is."));
    await dialog.getByLabel("Annoying").check();

    const picker = dialog.getByLabel("Screenshot (optional)");
    const png = (n) => ({ name: "shot.png", mimeType: "image/png", buffer: Buffer.alloc(n, 1) });
    await picker.setInputFiles({ name: "anim.gif", mimeType: "image/gif", buffer: Buffer.alloc(10) });
    await visible(dialog.getByText("Use a PNG, JPEG or WebP screenshot."));
    await picker.setInputFiles(png(3145728));
    await visible(dialog.getByText("shot.png · 3.00 MB"));
    await picker.setInputFiles(png(3145729));
    await visible(dialog.getByText("Use a screenshot under 3 MB."));
    await visible(dialog.getByText("shot.png · 3.00 MB"));
    await dialog.getByRole("button", { name: "Send report" }).click();
    await visible(page.getByRole("dialog", { name: "Report sent" }).getByText("Saved", { exact: true }));

    const sent = (await calls(page)).filter((c) => c.name === "bug_report_submit");
    assert.equal(sent.length, 1);
    const draft = sent[0].args.draft;
    assert.deepEqual(Object.keys(draft), ["description", "steps", "expected", "severity", "screen", "screenshotBase64"]);
    assert.equal(draft.description, "The timer froze at 12:00");
    assert.equal(draft.steps, "");
    assert.equal(draft.severity, "annoying");
    assert.equal(draft.screen, "agent-sessions");
    assert.equal(Buffer.from(draft.screenshotBase64, "base64").length, 3145728);
    await page.getByRole("button", { name: "Done" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await page.context().close();
  });

  it("a failed send keeps the form and offers Try again; closing reloads the list", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        bug_report_submit: { err: { code: "auth_required", ref: "VARNEX-E1009", message: "sign in first, then send a bug report" } },
      },
      storage: ONBOARDED,
    });
    await openSettings(page);
    await page.getByRole("button", { name: "Report a bug" }).last().click();
    const dialog = page.getByRole("dialog", { name: "Report a bug" });
    await dialog.getByLabel("What happened?").fill("Sync never finishes");
    await dialog.getByLabel("Blocking").check();
    await dialog.getByRole("button", { name: "Send report" }).click();
    await visible(dialog.getByText("sign in first, then send a bug report (VARNEX-E1009)"));
    assert.equal(await dialog.getByLabel("What happened?").inputValue(), "Sync never finishes");
    await visible(dialog.getByRole("button", { name: "Try again" }));
    const before = (await calls(page)).filter((c) => c.name === "bug_report_list").length;
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.waitForFunction((n) => window.__stub.names().filter((x) => x === "bug_report_list").length > n, before);
    await page.context().close();
  });
});

describe("Dialog", () => {
  it("focuses the last action, keeps Tab inside and gives focus back on Escape", async () => {
    const replies = settingsReplies(0);
    replies.projects_links = { ok: [{ id: "l1", name: "billing-api", folder: "/home/casey/src/billing-api", folderExists: true, exclusions: [] }] };
    const page = await openPage(browser, { replies, storage: ONBOARDED });
    await openSettings(page);
    const unlink = page.getByRole("button", { name: "Unlink" });
    await unlink.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Unlink this folder?" });
    await visible(dialog);
    const focused = () => page.evaluate(() => document.activeElement?.textContent);
    assert.equal(await focused(), "Unlink");
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "Keep");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(), "Unlink");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(), "Unlink");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Unlink");
    assert.ok(await page.evaluate(() => !document.querySelector(".dialog")));
    await page.getByRole("button", { name: "Unlink" }).click();
    await page.locator(".dialog-overlay").click({ position: { x: 5, y: 5 } });
    await dialog.waitFor({ state: "detached" });
    assert.ok(!(await page.evaluate(() => window.__stub.names())).includes("projects_unlink"));
    await page.context().close();
  });
});
