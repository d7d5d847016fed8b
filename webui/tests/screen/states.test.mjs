// What the candidate can read and reach: contrast, the minimum window,
// errors brought into view, and where keyboard focus goes.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { calls, launch, ONBOARDED, openPage, screenshot, signedIn, visible } from "./harness.mjs";
import { assertAccessible } from "./axe.mjs";
import { edgeContrast, elementShortfalls } from "./contrast.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const MIN = { width: 1100, height: 700 };
const FOLDER = { id: "l1", name: "billing-api", folder: "/home/casey/src/billing-api", folderExists: true, exclusions: ["secrets/", "fixtures/big.bin"] };
const FOLDER2 = { id: "l2", name: "web-app", folder: "/home/casey/src/web-app", folderExists: false, exclusions: ["secrets/"] };
const FAILURE = { code: "io_error", ref: "VARNEX-E1004", message: "could not remove /home/casey/.local/share/ai.varnex.desktop/collections" };
const SEND_FAILURE = { code: "auth_required", ref: "VARNEX-E1009", message: "sign in first, then send a bug report" };

/**
 * Waits until every animation that ends has ended, and holds the endless
 * ones (pulses, spinners) at their first frame.
 */
const settled = (page) =>
  page.evaluate(() => {
    const all = document.getAnimations();
    for (const a of all) {
      if (a.effect?.getTiming().iterations === Infinity) {
        a.pause();
        a.currentTime = 0;
      }
    }
    return Promise.all(all.filter((a) => a.playState !== "paused").map((a) => a.finished.catch(() => {})));
  });

const settingsReplies = (extra = {}) => ({
  ...signedIn(),
  projects_links: { ok: [FOLDER, FOLDER2] },
  settings_storage: {
    ok: {
      items: [
        { id: "sessions", label: "Simulation workspaces", path: "/home/casey/.local/share/ai.varnex.desktop/sessions", bytes: 2048, files: 3, removable: false },
        { id: "cached_collections", label: "Cached collections", path: "/home/casey/.local/share/ai.varnex.desktop/collections", bytes: 8192, files: 4, removable: true },
      ],
      unsentSubmissions: 2,
    },
  },
  settings_info: { ok: { serverUrl: "https://platform.example.test", appVersion: "0.2.1", dataFolder: "~/.local/share/ai.varnex.desktop" } },
  bug_report_list: {
    ok: [{ id: "b1", reference: "BUG-7Q2K", status: "triaged", description: "Timer froze", hasScreenshot: true, createdAt: "2025-03-01T09:00:00Z" }],
  },
  ...extra,
});

async function openSettings(page) {
  await page.getByRole("button", { name: "Privacy & settings" }).click();
  await visible(page.getByRole("heading", { name: "Privacy & settings" }));
  await visible(page.getByText("/home/casey/src/billing-api"));
}

/** Settings after a failed clearing, which leaves its text in the callout. */
async function settingsAfterFailedClear(page) {
  await openSettings(page);
  await page.getByRole("button", { name: "Remove cached collections" }).click();
  await page.getByRole("dialog", { name: "Remove cached collections?" }).getByRole("button", { name: "Remove" }).click();
  await visible(page.getByRole("alert").filter({ hasText: FAILURE.message }));
  await page.waitForFunction(() => window.__stub.names().filter((n) => n === "settings_storage").length >= 2);
}

async function bugDialogAfterFailedSend(page) {
  await page.getByRole("button", { name: "Report a bug" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Report a bug" });
  await dialog.getByLabel("What happened?").fill("Sync never finishes after the laptop sleeps");
  await dialog.getByLabel("Blocking").check();
  await dialog.getByRole("button", { name: "Send report" }).click();
  await visible(dialog.getByText(`${SEND_FAILURE.message} (${SEND_FAILURE.ref})`));
  return dialog;
}

async function onboardingAt(step, viewport) {
  const page = await openPage(browser, {
    replies: { ...signedIn(), get_profile: { ok: null }, update_profile: { ok: { displayName: "Casey Rivera", headline: "", role: "" } } },
  });
  if (viewport) await page.setViewportSize(viewport);
  await visible(page.getByRole("heading", { name: "Welcome to Varnex" }));
  for (let i = 0; i < step; i++) {
    if (i === 1) await page.getByLabel("Display name").fill("Casey Rivera");
    await page.getByRole("button", { name: "Continue" }).click();
    await visible(page.getByRole("heading", { name: ["Your Engineering Passport", "What do you work with", "Your first simulation"][i] }));
  }
  return page;
}

async function waitingSignIn(page) {
  await page.getByRole("button", { name: "Sign in with Varnex" }).click();
  await visible(page.getByRole("heading", { name: "Continue in your browser" }));
}

describe("contrast", () => {
  // Every piece of text on these screens, checked against the ground it is
  // drawn on.
  const screens = [
    [
      "sign-in",
      async () => {
        const page = await openPage(browser, {});
        await visible(page.getByRole("heading", { name: "Sign in to Varnex" }));
        return [page, ".card"];
      },
    ],
    [
      "the waiting sign-in with its return link form and an error",
      async () => {
        const page = await openPage(browser, { replies: { auth_complete_link: { err: { code: "auth", message: "This is not a Varnex sign-in return link." } } } });
        await waitingSignIn(page);
        await page.getByText("The browser did not return to Varnex?").click();
        await page.getByLabel("Varnex return link").fill("varnex://nope");
        await page.getByRole("button", { name: "Complete sign-in" }).click();
        await visible(page.getByRole("alert"));
        return [page, ".card"];
      },
    ],
    [
      "the busy return link button",
      async () => {
        const page = await openPage(browser, { replies: { auth_complete_link: { hold: true } } });
        await waitingSignIn(page);
        await page.getByText("The browser did not return to Varnex?").click();
        await page.getByLabel("Varnex return link").fill("varnex://auth/callback?code=a&state=b");
        await page.getByRole("button", { name: "Complete sign-in" }).click();
        await visible(page.getByText("Completing…"));
        return [page, ".card", page.getByRole("button", { name: "Completing…" })];
      },
    ],
    ...[0, 1, 2, 3].map((step) => [`onboarding step ${step + 1}`, async () => [await onboardingAt(step), ".card"]]),
    [
      "the busy onboarding save",
      async () => {
        const page = await openPage(browser, { replies: { ...signedIn(), get_profile: { ok: null }, update_profile: { hold: true } } });
        await page.getByRole("button", { name: "Continue" }).click();
        await page.getByLabel("Display name").fill("Casey Rivera");
        await page.getByRole("button", { name: "Continue" }).click();
        await visible(page.getByText("Saving…"));
        return [page, ".card", page.getByRole("button", { name: "Saving…" })];
      },
    ],
    [
      "settings with a failed clearing",
      async () => {
        const page = await openPage(browser, { replies: settingsReplies({ settings_clear_collections: { err: FAILURE } }), storage: ONBOARDED });
        await settingsAfterFailedClear(page);
        return [page, "#root"];
      },
    ],
    [
      "the unlink confirmation",
      async () => {
        const page = await openPage(browser, { replies: settingsReplies(), storage: ONBOARDED });
        await openSettings(page);
        await page.getByRole("button", { name: "Unlink billing-api" }).click();
        return [page, ".dialog"];
      },
    ],
    [
      "the unlink confirmation while it runs",
      async () => {
        const page = await openPage(browser, { replies: settingsReplies({ projects_unlink: { hold: true } }), storage: ONBOARDED });
        await openSettings(page);
        await page.getByRole("button", { name: "Unlink billing-api" }).click();
        await page.getByRole("dialog").getByRole("button", { name: "Unlink" }).click();
        await visible(page.getByText("Unlinking…"));
        return [page, ".dialog", page.getByRole("button", { name: "Unlinking…" })];
      },
    ],
    [
      "the bug report dialog after a failed send",
      async () => {
        const page = await openPage(browser, { replies: { ...signedIn(), bug_report_submit: { err: SEND_FAILURE } }, storage: ONBOARDED });
        await bugDialogAfterFailedSend(page);
        return [page, ".dialog"];
      },
    ],
    [
      "the bug report dialog while it sends",
      async () => {
        const page = await openPage(browser, { replies: { ...signedIn(), bug_report_submit: { hold: true } }, storage: ONBOARDED });
        await page.getByRole("button", { name: "Report a bug" }).first().click();
        const dialog = page.getByRole("dialog", { name: "Report a bug" });
        await dialog.getByLabel("What happened?").fill("Sync never finishes");
        await dialog.getByLabel("Cosmetic").check();
        await dialog.getByRole("button", { name: "Send report" }).click();
        await visible(dialog.getByText("Sending…"));
        return [page, ".dialog", dialog.getByRole("button", { name: "Sending…" })];
      },
    ],
  ];
  for (const [name, open] of screens) {
    it(`keeps every text of ${name} readable`, async () => {
      const [page, , busy] = await open();
      await settled(page);
      await assertAccessible(page, name);
      if (busy) assert.deepEqual(await elementShortfalls(busy), [], "the busy label");
      await page.context().close();
    });
  }

  // Boundaries a control or mark is recognised by.
  const marks = [
    ["the return link field", async () => {
      const page = await openPage(browser, {});
      await waitingSignIn(page);
      await page.getByText("The browser did not return to Varnex?").click();
      return [page, page.getByLabel("Varnex return link")];
    }],
    ["a text field on the onboarding card", async () => {
      const page = await onboardingAt(1);
      return [page, page.getByLabel("Headline")];
    }],
    ["an unchosen skill chip", async () => {
      const page = await onboardingAt(2);
      return [page, page.getByRole("button", { name: "Rust" })];
    }],
    ["an unchosen experience band", async () => {
      const page = await onboardingAt(2);
      return [page, page.getByRole("radio", { name: "3-5 years" })];
    }],
    ["an upcoming onboarding dot", async () => {
      const page = await onboardingAt(1);
      return [page, page.locator(".onboard-dots li").nth(3)];
    }],
    ["a finished onboarding dot", async () => {
      const page = await onboardingAt(2);
      return [page, page.locator(".onboard-dots li").nth(0)];
    }],
    ["the description field of the bug report dialog", async () => {
      const page = await openPage(browser, { replies: signedIn(), storage: ONBOARDED });
      await page.getByRole("button", { name: "Report a bug" }).first().click();
      return [page, page.getByLabel("What happened?")];
    }],
  ];
  for (const [name, open] of marks) {
    it(`draws ${name} at 3:1 or more against its surroundings`, async () => {
      const [page, locator] = await open();
      await visible(locator);
      await settled(page);
      const r = await edgeContrast(locator);
      assert.ok(r >= 3, `${name}: ${r.toFixed(2)}:1`);
      await page.context().close();
    });
  }
});

describe("the minimum window", () => {
  /** Parts of the element's box that lie outside the window, unscrolled. */
  const outside = (locator) =>
    locator.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const out = [];
      if (r.top < 0) out.push(`top ${r.top}`);
      if (r.bottom > window.innerHeight) out.push(`bottom ${r.bottom} > ${window.innerHeight}`);
      if (r.right > window.innerWidth) out.push(`right ${r.right}`);
      return out;
    });
  const cases = [
    ["the sign-in card", async () => {
      const page = await openPage(browser, {});
      await page.setViewportSize(MIN);
      await visible(page.getByRole("heading", { name: "Sign in to Varnex" }));
      return [page, page.locator(".card")];
    }],
    ["the waiting sign-in card", async () => {
      const page = await openPage(browser, {});
      await page.setViewportSize(MIN);
      await waitingSignIn(page);
      return [page, page.locator(".card")];
    }],
    ...[0, 1, 2, 3].map((step) => [`the onboarding card at step ${step + 1}`, async () => {
      const page = await onboardingAt(step, MIN);
      return [page, page.locator(".card")];
    }]),
    ["Sign out at the foot of the sidebar", async () => {
      const page = await openPage(browser, { replies: signedIn(), storage: ONBOARDED });
      await page.setViewportSize(MIN);
      return [page, page.getByRole("button", { name: "Sign out" })];
    }],
  ];
  for (const [name, open] of cases) {
    it(`shows ${name} whole without scrolling`, async () => {
      const [page, locator] = await open();
      await visible(locator);
      await settled(page);
      assert.deepEqual(await outside(locator), []);
      await page.context().close();
    });
  }

  it("keeps the whole sidebar inside the window", async () => {
    const page = await openPage(browser, { replies: signedIn(), storage: ONBOARDED });
    await page.setViewportSize(MIN);
    const sidebar = page.getByRole("navigation", { name: "Main" });
    await visible(sidebar);
    await settled(page);
    const { scroll, client } = await sidebar.evaluate((el) => ({ scroll: el.scrollHeight, client: el.clientHeight }));
    assert.ok(scroll <= client, `sidebar content ${scroll}px in ${client}px`);
    await page.context().close();
  });

  it("lets a dialog taller than the window open at its top and scroll, its focused action in view", async () => {
    const page = await openPage(browser, { replies: signedIn(), storage: ONBOARDED });
    await page.setViewportSize(MIN);
    await page.getByRole("button", { name: "Report a bug" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Report a bug" });
    await visible(dialog);
    await settled(page);
    const box = await dialog.evaluate((el) => ({ top: el.scrollTop, scroll: el.scrollHeight, client: el.clientHeight }));
    assert.ok(box.scroll > box.client, "the dialog fits; the case needs a taller one");
    assert.equal(box.top, 0);
    assert.deepEqual(await outside(dialog.getByRole("heading", { name: "Report a bug" })), []);
    const send = dialog.getByRole("button", { name: "Send report" });
    assert.equal(await send.evaluate((el) => el === document.activeElement), true);
    assert.deepEqual(await outside(send), []);
    const clipped = await send.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const b = el.closest("[role=dialog]").getBoundingClientRect();
      return r.top < b.top || r.bottom > b.bottom;
    });
    assert.equal(clipped, false, "the focused action lies beyond the dialog's visible part");
    await page.context().close();
  });
});

describe("errors brought into view", () => {
  /** Whether the element lies within its scrolling ancestors and the window. */
  const inView = (locator) =>
    locator.evaluate((el) => {
      const r = el.getBoundingClientRect();
      for (let p = el.parentElement; p; p = p.parentElement) {
        const s = getComputedStyle(p);
        if (!/(auto|scroll)/.test(s.overflowY)) continue;
        const b = p.getBoundingClientRect();
        if (r.top < b.top - 1 || r.bottom > b.bottom + 1) return false;
      }
      return r.top >= -1 && r.bottom <= window.innerHeight + 1;
    });
  const cases = [
    ["a failed clearing of cached collections", async (viewport) => {
      const page = await openPage(browser, { replies: settingsReplies({ settings_clear_collections: { err: FAILURE } }), storage: ONBOARDED });
      await page.setViewportSize(viewport);
      await settingsAfterFailedClear(page);
      return [page, page.getByRole("alert").filter({ hasText: FAILURE.message })];
    }],
    ["a failed unlink", async (viewport) => {
      const page = await openPage(browser, { replies: settingsReplies({ projects_unlink: { err: FAILURE } }), storage: ONBOARDED });
      await page.setViewportSize(viewport);
      await openSettings(page);
      await page.getByRole("button", { name: "Unlink web-app" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "Unlink" }).click();
      return [page, page.getByRole("alert").filter({ hasText: FAILURE.message })];
    }],
    ["a failed bug report send", async (viewport) => {
      const page = await openPage(browser, { replies: { ...signedIn(), bug_report_submit: { err: SEND_FAILURE } }, storage: ONBOARDED });
      await page.setViewportSize(viewport);
      const dialog = await bugDialogAfterFailedSend(page);
      return [page, dialog.getByRole("alert").filter({ hasText: SEND_FAILURE.message })];
    }],
  ];
  for (const [name, open] of cases) {
    for (const viewport of [MIN, { width: 1440, height: 900 }]) {
      it(`shows ${name} and moves focus to it at ${viewport.width} × ${viewport.height}`, async () => {
        const [page, error] = await open(viewport);
        await visible(error);
        await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "alert");
        assert.ok(await error.evaluate((el) => el === document.activeElement || el.contains(document.activeElement)));
        await settled(page);
        assert.ok(await inView(error), "the error is out of view");
        await page.context().close();
      });
    }
  }

  it("after a failed return link, a good one completes with the old error gone", async () => {
    const page = await openPage(browser, {
      replies: {
        auth_complete_link: {
          seq: [{ err: { code: "auth", message: "This is not a Varnex sign-in return link." } }, { hold: true }],
        },
      },
    });
    await waitingSignIn(page);
    await page.getByText("The browser did not return to Varnex?").click();
    const field = page.getByLabel("Varnex return link");
    await field.fill("https://example.test/");
    await page.getByRole("button", { name: "Complete sign-in" }).click();
    await visible(page.getByRole("alert").filter({ hasText: "This is not a Varnex sign-in return link." }));
    await field.fill("varnex://auth/callback?code=a&state=b");
    await page.getByRole("button", { name: "Complete sign-in" }).click();
    await visible(page.getByText("Completing…"));
    assert.equal(await page.getByRole("alert").count(), 0);
    await page.evaluate(() => window.__stub.answer("auth_complete_link", { ok: null }));
    await page.waitForFunction(() => document.querySelector("#return-link").value === "");
    assert.equal(await page.getByRole("alert").count(), 0);
    await page.context().close();
  });
});

describe("keyboard focus", () => {
  const focusedHeading = (page) =>
    page.evaluate(() => (document.activeElement?.matches("h1, h2") ? document.activeElement.textContent : null));

  it("moves to the heading of each new onboarding step, forward and back", async () => {
    const page = await onboardingAt(0);
    const steps = [
      ["Continue", "Your Engineering Passport"],
      ["Back", "Welcome to Varnex"],
      ["Continue", "Your Engineering Passport"],
    ];
    for (const [button, heading] of steps) {
      await page.getByRole("button", { name: button, exact: true }).click();
      await visible(page.getByRole("heading", { name: heading }));
      assert.equal(await focusedHeading(page), heading);
    }
    await page.getByLabel("Display name").fill("Casey Rivera");
    await page.getByRole("button", { name: "Continue" }).click();
    await visible(page.getByRole("heading", { name: "What do you work with" }));
    await page.waitForFunction(() => document.activeElement?.textContent === "What do you work with");
    await page.context().close();
  });

  it("moves to the heading of each sidebar screen", async () => {
    const page = await openPage(browser, { replies: settingsReplies(), storage: ONBOARDED });
    for (const [item, heading] of [
      ["Privacy & settings", "Privacy & settings"],
      ["Projects", "Projects"],
      ["Agent sessions", "Agent sessions"],
      ["Home", "Home"],
    ]) {
      await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: item, exact: true }).click();
      await visible(page.getByRole("heading", { name: heading, level: 1 }));
      assert.equal(await focusedHeading(page), heading);
    }
    await page.context().close();
  });

  it("moves to Done when the report is sent and back to the opener when it closes", async () => {
    const page = await openPage(browser, {
      replies: { ...signedIn(), bug_report_submit: { ok: { id: "b9", reference: "BUG-8K1P", createdAt: "2025-03-15T10:00:00Z" } } },
      storage: ONBOARDED,
    });
    await page.getByRole("button", { name: "Report a bug" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Report a bug" });
    await dialog.getByLabel("What happened?").fill("The timer froze at 12:00");
    await dialog.getByLabel("Annoying").check();
    await dialog.getByRole("button", { name: "Send report" }).click();
    await visible(page.getByRole("dialog", { name: "Report sent" }).getByText("BUG-8K1P"));
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Done");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Report a bug");
    await page.context().close();
  });

  it("moves through the years of experience with the arrow keys as one tab stop", async () => {
    const page = await onboardingAt(2);
    const group = page.getByRole("radiogroup", { name: "Years of experience" });
    const checked = () => group.evaluate((g) => g.querySelector('[aria-checked="true"]')?.textContent ?? null);
    const focused = () => page.evaluate(() => document.activeElement?.textContent);
    const stops = () => group.evaluate((g) => [...g.querySelectorAll('[role="radio"]')].filter((r) => r.tabIndex >= 0).map((r) => r.textContent));
    assert.deepEqual(await stops(), ["< 1 year"]);
    await page.getByRole("button", { name: "Code review" }).focus();
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "< 1 year");
    assert.equal(await checked(), null);
    const keys = [
      ["ArrowRight", "1-2 years"],
      ["ArrowDown", "3-5 years"],
      ["ArrowLeft", "1-2 years"],
      ["End", "10+ years"],
      ["ArrowRight", "< 1 year"],
      ["ArrowUp", "10+ years"],
      ["Home", "< 1 year"],
    ];
    for (const [key, band] of keys) {
      await page.keyboard.press(key);
      assert.equal(await focused(), band, key);
      assert.equal(await checked(), band, key);
    }
    await page.keyboard.press("ArrowRight");
    assert.deepEqual(await stops(), ["1-2 years"]);
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "", "Tab leaves the group for the next field");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "ob-github");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(), "1-2 years");
    await page.context().close();
  });

  it("names each Unlink and Put back by its folder and path", async () => {
    const page = await openPage(browser, { replies: settingsReplies(), storage: ONBOARDED });
    await openSettings(page);
    const names = (label) =>
      page.evaluate(
        (l) => [...document.querySelectorAll("button")].filter((b) => b.textContent === l).map((b) => b.getAttribute("aria-label") ?? b.textContent),
        label,
      );
    assert.deepEqual(await names("Unlink"), ["Unlink billing-api", "Unlink web-app"]);
    assert.deepEqual(await names("Put back"), [
      "Put back secrets/ in billing-api",
      "Put back fixtures/big.bin in billing-api",
      "Put back secrets/ in web-app",
    ]);
    await page.getByRole("button", { name: "Put back secrets/ in web-app" }).click();
    await page.waitForFunction(() => window.__stub.names().includes("projects_set_exclusions"));
    const sent = (await calls(page)).filter((c) => c.name === "projects_set_exclusions");
    assert.deepEqual(sent.map((c) => c.args), [{ linkId: "l2", exclusions: [] }]);
    await page.context().close();
  });
});

describe("screenshots", () => {
  for (const viewport of [{ width: 1440, height: 900 }, MIN]) {
    const size = `${viewport.width}x${viewport.height}`;
    it(`keeps settings with its errors and the failed bug report at ${size}`, async () => {
      const page = await openPage(browser, {
        replies: settingsReplies({
          settings_clear_collections: { err: FAILURE },
          bug_report_list: { err: { code: "platform", ref: "VARNEX-E1002", message: "could not reach Varnex: connection refused" } },
          bug_report_submit: { err: SEND_FAILURE },
        }),
        storage: ONBOARDED,
      });
      await page.setViewportSize(viewport);
      await settingsAfterFailedClear(page);
      await visible(page.getByText("could not reach Varnex: connection refused", { exact: false }));
      await settled(page);
      await page.evaluate(() => document.fonts.ready);
      await screenshot(page, `settings-errors-${size}.png`);
      await bugDialogAfterFailedSend(page);
      await settled(page);
      await screenshot(page, `bug-report-failed-${size}.png`);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});
