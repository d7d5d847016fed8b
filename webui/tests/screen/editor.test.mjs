import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { build } from "vite";
import { launch, openPage } from "./harness.mjs";

// Builds a small page that opens the editor on a click, with the page's own
// build settings, and watches which files the browser asks for.
let browser;
let out;
before(async () => {
  out = mkdtempSync(join(tmpdir(), "varnex-editor-page-"));
  await build({
    configFile: new URL("../../vite.config.ts", import.meta.url).pathname,
    root: new URL("./editor-page/", import.meta.url).pathname,
    build: { outDir: out, emptyOutDir: true },
    logLevel: "error",
  });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  if (out) rmSync(out, { recursive: true, force: true });
});

describe("code editor loading", () => {
  for (const [lang, worker] of [
    ["json", /json\.worker/],
    ["typescript", /ts\.worker/],
    ["python", null],
  ]) {
    it(`loads nothing of the editor until it is shown, then the ${lang} files`, async () => {
      const requests = [];
      const page = await openPage(browser, { query: `?lang=${lang}` }, { root: out, requests });
      await page.waitForLoadState("networkidle");
      assert.deepEqual(requests.filter((p) => /worker|editor|monaco|codicon/i.test(p)), []);
      await page.click("#open");
      await page.waitForSelector("body[data-editor=ready]");
      await page.waitForSelector(".monaco-editor");
      await page.waitForTimeout(300);
      const workers = requests.filter((p) => /worker/.test(p));
      assert.ok(workers.some((p) => /editor\.worker/.test(p)), `workers: ${workers}`);
      if (worker) assert.ok(workers.some((p) => worker.test(p)), `workers: ${workers}`);
      else assert.ok(!workers.some((p) => /json\.worker|ts\.worker/.test(p)), `workers: ${workers}`);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});
