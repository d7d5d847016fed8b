// Prints every file of the build with its size raw and Brotli-compressed
// (the form the program embeds), and checks that the entry chunk does not
// carry the code editor (its modules and workers load only on first use) and
// stays within its budget: the screen families load on demand.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

const dist = new URL("../dist/", import.meta.url).pathname;
const files = [];
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) walk(full);
    else files.push(full);
  }
};
walk(dist);

let raw = 0;
let packed = 0;
const rows = files.sort().map((f) => {
  const bytes = readFileSync(f);
  const br = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += bytes.length;
  packed += br;
  return [`/${relative(dist, f)}`, bytes.length, br];
});
const width = Math.max(...rows.map((r) => r[0].length));
for (const [key, size, br] of rows) {
  console.log(`${key.padEnd(width)}  ${String(size).padStart(10)}  ${String(br).padStart(10)} br`);
}
console.log(`${"total".padEnd(width)}  ${String(raw).padStart(10)}  ${String(packed).padStart(10)} br  (${files.length} files)`);

const html = readFileSync(join(dist, "index.html"), "utf8");
const entry = /src="\.\/(assets\/[^"]+\.js)"/.exec(html)?.[1];
if (!entry) {
  console.error("index.html names no module script");
  process.exit(1);
}
const entryText = readFileSync(join(dist, entry), "utf8");
const ENTRY_BUDGET_GZIP = 100_000;
const entryGzip = gzipSync(entryText, { level: 9 }).length;
console.log(`entry chunk ${entry}: ${Buffer.byteLength(entryText)} bytes, ${entryGzip} gzip (budget ${ENTRY_BUDGET_GZIP})`);
if (entryGzip > ENTRY_BUDGET_GZIP) {
  console.error(`${entry} is ${entryGzip} bytes gzip, over its budget of ${ENTRY_BUDGET_GZIP}: load more of it on demand`);
  process.exit(1);
}
if (/monaco|MonacoEnvironment|editor\.worker/.test(entryText)) {
  console.error(`${entry} carries the code editor; it must load on first use`);
  process.exit(1);
}
if (/<script>|style=/.test(html)) {
  console.error("index.html must hold no inline script or style");
  process.exit(1);
}
