// Runs the screen test files side by side: each file in a process of its own,
// with its own browser (and so its own temporary profile), its own temporary
// build folders and its own screenshot names, so no two files share anything
// but the read-only dist/.
//
// How many files run at once: SCREEN_JOBS when set, else the cores this
// process may run on (os.availableParallelism() follows the affinity mask, so
// `taskset -c 6,7` gives 2) less the load already on the machine, at least
// two and at most four: each file is a browser, and browsers beside a busy
// build only slow each other. Measured on two loaded cores: one at a time
// 432 s, two 311 s, four 307 s. Every wait in the tests is a condition with
// a deadline, never a pause, so a file slowed by its neighbour only takes
// longer.
//
// Extra arguments (a reporter, a name pattern) go to node's test runner.
import { spawn } from "node:child_process";
import { readdirSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { join } from "node:path";

const dir = new URL("../tests/screen/", import.meta.url).pathname;
const MOST_AT_ONCE = 4;
const cores = availableParallelism();
const load = loadavg()[0];
const idle = Math.floor(cores - load);
const jobs = Number(process.env.SCREEN_JOBS) || Math.max(Math.min(2, cores), Math.min(idle, MOST_AT_ONCE, cores));
const files = readdirSync(dir)
  .filter((f) => f.endsWith(".test.mjs"))
  .sort()
  .map((f) => join(dir, f));

console.log(
  `screen tests: ${files.length} files, ${jobs} at a time` +
    (process.env.SCREEN_JOBS ? " (SCREEN_JOBS)" : ` (${cores} cores, load ${load.toFixed(1)})`),
);
const child = spawn(process.execPath, ["--test", `--test-concurrency=${jobs}`, ...process.argv.slice(2), ...files], { stdio: "inherit" });
child.on("exit", (code, signal) => process.exit(signal ? 1 : code));
for (const s of ["SIGINT", "SIGTERM"]) process.on(s, () => child.kill(s));
