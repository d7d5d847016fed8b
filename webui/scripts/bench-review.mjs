// Review benchmark (not a test): a connected git folder of many files, read
// by the real core (varnex-invoke) for the page in headless Chromium. Times
// the project page's background change check and then the review panel, both
// collecting the same folder; the review should take at most 1.2 x the check.
//
//   node scripts/bench-review.mjs path/to/varnex-invoke [FILES] [RUNS]
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { launch, ONBOARDED, openPage, signedIn, visible } from "../tests/screen/harness.mjs";

const [invoke, filesArg = "3000", runsArg = "5"] = process.argv.slice(2);
if (!invoke) {
  console.error("usage: node scripts/bench-review.mjs VARNEX_INVOKE [FILES] [RUNS]");
  process.exit(2);
}
const fileCount = Number(filesArg);
const runs = Number(runsArg);

const work = mkdtempSync(join(tmpdir(), "varnex-bench-review-"));
const folder = join(work, "demo");
for (let i = 0; i < fileCount; i++) {
  const dir = join(folder, "src", `m${i % 30}`);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `f${i}.ts`), `export const v${i} = ${i};\n`);
}
const git = (...a) => execFileSync("git", ["-C", folder, ...a], { stdio: "ignore" });
git("init", "-q");
git("add", ".");
git("-c", "user.email=bench@example.test", "-c", "user.name=Bench", "commit", "-qm", "files");

// The core, with folders of its own.
const home = join(work, "home");
const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"), XDG_CACHE_HOME: join(home, "cache") };
const core = spawn(invoke, [], { env, stdio: ["pipe", "pipe", "ignore"] });
let line = 0;
const waiting = new Map();
createInterface({ input: core.stdout }).on("line", (text) => {
  const out = JSON.parse(text);
  const done = waiting.get(out.n);
  if (!done) return;
  waiting.delete(out.n);
  if ("bytes" in out) done({ ok: [...Buffer.from(out.bytes, "base64")] });
  else if ("err" in out) done({ err: out.err });
  else done({ ok: out.ok });
});
const call = (cmd, args) =>
  new Promise((done) => {
    waiting.set(++line, done);
    core.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
  });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const browser = await launch();
try {
  const linked = await call("projects_connect", { folder, name: "demo" });
  if (!("ok" in linked)) throw new Error(`projects_connect: ${JSON.stringify(linked.err)}`);
  const checks = [];
  const reviews = [];
  for (let run = 0; run <= runs; run++) {
    const page = await openPage(
      browser,
      { replies: signedIn(), storage: ONBOARDED, forward: ["projects_links", "projects_baseline", "collect_list", "collect_read", "collect_git", "projects_save_check"] },
      { core: call },
    );
    const nav = page.getByRole("navigation", { name: "Main" });
    await visible(nav);
    await nav.getByRole("button", { name: "Projects", exact: true }).click();
    const row = page.getByRole("button", { name: /demo/ });
    await visible(row, 60_000);
    const checkStart = performance.now();
    await row.click();
    await visible(page.getByText("Checked just now"), 120_000);
    const check = performance.now() - checkStart;
    const reviewStart = performance.now();
    await page.getByRole("button", { name: "Review and analyze" }).click();
    await visible(page.getByRole("button", { name: "Analyze this revision" }), 120_000);
    const review = performance.now() - reviewStart;
    if (page.errors.length) throw new Error(page.errors.join("\n"));
    await page.context().close();
    // The first run warms the caches and is not counted.
    if (run === 0) continue;
    checks.push(check);
    reviews.push(review);
    console.log(`run ${run}: change check ${check.toFixed(0)} ms, review ${review.toFixed(0)} ms`);
  }
  const [c, r] = [median(checks), median(reviews)];
  console.log(`${fileCount} files, ${runs} runs after one warm-up: change check ${c.toFixed(0)} ms, review ${r.toFixed(0)} ms (medians)`);
  console.log(`review: ${(r / c).toFixed(2)} x the change check (aim: at most 1.2 x)`);
} finally {
  await browser.close();
  core.stdin.end();
  core.kill();
  rmSync(work, { recursive: true, force: true });
}
