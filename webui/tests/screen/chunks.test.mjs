// A screen whose code does not arrive: the request for its chunk is aborted
// in the browser, as a broken asset or a dropped read would leave it. The
// content area says what failed and offers to try again, the sidebar keeps
// working, and trying again asks for the chunk anew and shows the screen.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { assertAccessible } from "./axe.mjs";
import { focusOnHeading, launch, ONBOARDED, openPage, screenshot, signedIn, SIZES, visible } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const TASKS = { attempts: [], invitations: [], inboxVerified: true };
const ATTEMPT = {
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
};

describe("a screen whose code fails to load", () => {
  it("shows what failed with Try again, keeps the sidebar working, and loads the screen on retry", async () => {
    const page = await openPage(browser, { replies: { ...signedIn(), eng_list_tasks: { ok: TASKS } }, storage: ONBOARDED });
    const nav = page.getByRole("navigation", { name: "Main" });
    await visible(page.getByRole("heading", { name: /^(Home|Welcome to Varnex)$/, level: 1 }));
    // The Simulations screen's own chunk: its first two requests fail, the next one goes through.
    const asked = [];
    await page.route(
      /\/assets\/SimulationsScreen-[^/]+\.js$/,
      (route) => {
        asked.push(route.request().url());
        return route.abort("failed");
      },
      { times: 2 },
    );
    await nav.getByRole("button", { name: "Simulations" }).click();
    const failed = page.getByRole("alert").filter({ hasText: "This screen could not be shown" });
    await visible(failed);
    assert.match(await failed.innerText(), /SimulationsScreen-[^/]+\.js/, "the message names what did not load");
    await focusOnHeading(page, "This screen could not be shown");
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await screenshot(page, `chunk-failed-${size.width}x${size.height}.png`);
    }
    await page.setViewportSize(SIZES[0]);
    await assertAccessible(page, "a screen that failed to load");

    // The frame still works: Home shows, and Simulations asks for its code again.
    await nav.getByRole("button", { name: "Home" }).click();
    await visible(page.getByRole("heading", { name: /^(Home|Welcome to Varnex)$/, level: 1 }));
    await nav.getByRole("button", { name: "Simulations" }).click();
    await visible(failed);
    assert.equal(asked.length, 2, "choosing the screen again asks for its code again");

    await failed.getByRole("button", { name: "Try again" }).click();
    await visible(page.getByRole("heading", { name: "Simulations", level: 1 }));
    assert.equal(await failed.count(), 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("a screen that throws while rendering says so inside the frame; Try again renders it afresh", async () => {
    const page = await openPage(browser, {
      replies: {
        ...signedIn(),
        eng_list_tasks: { ok: { ...TASKS, attempts: [ATTEMPT] } },
        // A view without its scenario: the task view cannot draw its header. The next read fails plainly.
        eng_open_attempt: { seq: [{ ok: { view: { attempt: { status: "accepted", consentedAt: null } } } }, { err: { code: "platform", ref: "VARNEX-E1007", message: "load task: offline" } }] },
      },
      storage: ONBOARDED,
    });
    const nav = page.getByRole("navigation", { name: "Main" });
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_list_tasks"));
    await nav.getByRole("button", { name: "Simulations" }).click();
    await page.getByRole("button", { name: "Continue setup: Backend engineer" }).click();
    const failed = page.getByRole("alert").filter({ hasText: "This screen could not be shown" });
    await visible(failed);
    assert.match(await failed.innerText(), /title/, "the message says what failed");
    await failed.getByRole("button", { name: "Try again" }).click();
    await visible(page.getByText("This task could not be opened"));
    await visible(page.getByText("load task: offline (VARNEX-E1007)"));
    await nav.getByRole("button", { name: "Passport" }).click();
    await visible(page.getByRole("heading", { level: 1 }).first());
    assert.equal(await failed.count(), 0);
    await page.context().close();
  });
});
