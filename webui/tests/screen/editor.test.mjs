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

// The paths the page asks for, as the harness records them, with a wait that
// is woken by each new request: `until(done, why)` ends on the request that
// makes `done()` hold, and fails with `why()` at its deadline.
function watchedRequests() {
  const list = [];
  const waiters = new Set();
  list.push = (...paths) => {
    const n = Array.prototype.push.apply(list, paths);
    for (const wake of [...waiters]) wake();
    return n;
  };
  list.until = (done, why, ms = 20_000) =>
    new Promise((resolve, reject) => {
      const check = () => {
        if (!done()) return;
        waiters.delete(check);
        clearTimeout(timer);
        resolve();
      };
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`not within ${ms} ms: ${why()}`));
      }, ms);
      waiters.add(check);
      check();
    });
  return list;
}

describe("code editor loading", () => {
  // The language's own module, and the worker it starts (if any).
  for (const [lang, mode, worker] of [
    ["json", /jsonMode/, /json\.worker/],
    ["typescript", /tsMode/, /ts\.worker/],
    ["python", /\/python-/, null],
  ]) {
    it(`loads nothing of the editor until it is shown, then the ${lang} files`, async () => {
      const requests = watchedRequests();
      const page = await openPage(browser, { query: `?lang=${lang}` }, { root: out, requests });
      await page.waitForLoadState("networkidle");
      assert.deepEqual(requests.filter((p) => /worker|editor|monaco|codicon/i.test(p)), []);
      await page.click("#open");
      await page.waitForSelector("body[data-editor=ready]");
      await page.waitForSelector(".monaco-editor");
      // The language's module is asked for first, then its worker (if any),
      // then the editor's own worker: after that, nothing of another
      // language may have been asked for.
      const asked = (re) => requests.some((p) => re.test(p));
      await requests.until(() => asked(mode) && asked(/editor\.worker/) && (!worker || asked(worker)), () => `asked for ${requests}`);
      const workers = requests.filter((p) => /worker/.test(p));
      if (!worker) {
        assert.ok(!workers.some((p) => /json\.worker|ts\.worker/.test(p)), `workers: ${workers}`);
        assert.deepEqual(requests.filter((p) => /jsonMode|tsMode/.test(p)), []);
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});
