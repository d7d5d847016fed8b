// Typing into fields that keep only part of what is typed, key by key on the
// page as built: what the field shows is what the page keeps and sends, and
// the caret stays where the candidate typed.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launch, ONBOARDED, openPage, signedIn, visible } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

async function codeField() {
  const page = await openPage(browser, {
    replies: {
      ...signedIn(),
      eng_redeem_code: { ok: { attemptId: "att-5", invitationId: "inv-5", kind: "standard", alreadyRedeemed: false } },
    },
    storage: ONBOARDED,
  });
  await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_list_tasks"));
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
  await page.getByRole("tab", { name: "Simulation invitations" }).click();
  const field = page.getByRole("textbox", { name: "Assignment code" });
  await visible(field);
  await field.focus();
  return { page, field };
}

const caret = (field) => field.evaluate((el) => [el.selectionStart, el.selectionEnd]);

describe("the assignment code field", () => {
  // [what is typed key by key (or pasted at once), what the field shows, whether Open task is enabled]
  const CASES = [
    ["vrx-ab!@#", "VRX-AB", false],
    ["vrx-abcd-2345", "VRX-ABCD-2345", true],
    ["vrx-abcd-2345!?", "VRX-ABCD-2345", true],
    ["vrx-abcd-2345-wxyz-extra", "VRX-ABCD-2345-WXYZ-E", false],
    ["ABCDEFGHJKLMNPQRSTUVWXYZ2", "ABCDEFGHJKLMNPQRSTUV", false],
  ];
  for (const how of ["typed", "pasted"]) {
    for (const [input, shown, enabled] of CASES) {
      it(`shows ${shown} for ${input} ${how}`, async () => {
        const { page, field } = await codeField();
        if (how === "typed") await page.keyboard.type(input);
        else await page.keyboard.insertText(input);
        assert.equal(await field.inputValue(), shown);
        assert.deepEqual(await caret(field), [shown.length, shown.length]);
        assert.equal(await page.getByRole("button", { name: "Open task" }).isEnabled(), enabled);
        await page.context().close();
      });
    }
  }

  it("keeps the caret where a letter is typed mid-field, and refused keys leave it there", async () => {
    const { page, field } = await codeField();
    await page.keyboard.type("VRX-ABCD2345");
    await field.evaluate((el) => el.setSelectionRange(4, 4));
    await page.keyboard.type("x");
    assert.equal(await field.inputValue(), "VRX-XABCD2345");
    assert.deepEqual(await caret(field), [5, 5]);
    await page.keyboard.type("!");
    assert.equal(await field.inputValue(), "VRX-XABCD2345");
    assert.deepEqual(await caret(field), [5, 5]);
    await page.keyboard.type("y");
    assert.equal(await field.inputValue(), "VRX-XYABCD2345");
    assert.deepEqual(await caret(field), [6, 6]);
    await page.context().close();
  });

  it("sends the code the field shows", async () => {
    const { page, field } = await codeField();
    await page.keyboard.type("vrx-abcd-2345#");
    assert.equal(await field.inputValue(), "VRX-ABCD-2345");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.name === "eng_redeem_code"));
    const sent = await page.evaluate(() => window.__stub.calls.filter((c) => c.name === "eng_redeem_code").map((c) => c.args));
    assert.deepEqual(sent, [{ code: "VRX-ABCD-2345" }]);
    await page.context().close();
  });
});
