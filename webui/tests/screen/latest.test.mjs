// Only the latest answer lands: a list read again while an older read is
// still out shows the newer answer, whatever order the two come back in.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launch, ONBOARDED, openPage, settle, signedIn, soon, visible } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const INVITATION = {
  id: "inv-1", organizationName: "Globex", simulationTitle: "Billing API retries", roleTitle: "Platform engineer",
  candidateName: "Casey", status: "sent", expiresAt: soon(5 * 3600_000), token: "t",
};

describe("late answers", () => {
  it("the invitations list keeps the newer read's answer when an older read answers after it", async () => {
    const page = await openPage(browser, {
      // The shell's count and the panel's first read get the empty list; every read after them waits to be answered.
      replies: { ...signedIn(), list_invitations: { seq: [{ ok: [] }, { ok: [] }, { hold: true }] } },
      storage: ONBOARDED,
    });
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
    await page.getByRole("tab", { name: "Simulation invitations" }).click();
    await visible(page.getByText("No pending invitations"));
    // The empty list's own Refresh stays enabled while a read is out: two reads at once.
    const refresh = page.getByRole("button", { name: "Refresh", exact: true }).last();
    for (const held of [1, 2]) {
      await refresh.click();
      await page.waitForFunction((n) => window.__stub.held("list_invitations") === n, held);
    }
    await page.evaluate((inv) => window.__stub.answerLast("list_invitations", { ok: [inv] }), INVITATION);
    await visible(page.getByText("Billing API retries"));
    await page.evaluate(() => window.__stub.answer("list_invitations", { ok: [] }));
    await settle(page);
    assert.equal(await page.getByText("Billing API retries").count(), 1, "the older read's empty list did not replace the newer one");
    assert.equal(await page.getByText("No pending invitations").count(), 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
