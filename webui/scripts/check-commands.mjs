// Compares the page's command table with the native one, as printed by the
// headless command runner's --list-commands (a JSON list of
// {name, mode, args}). Argument lists may hold key texts or {key}/{name}
// objects; the application handle `app` is not read from the payload and is
// left out of the comparison.
import { readFileSync } from "node:fs";

const page = JSON.parse(readFileSync(new URL("../src/api/commands.json", import.meta.url), "utf8"));
const native = JSON.parse(readFileSync(0, "utf8"));
const keysOf = (args) =>
  (args ?? []).map((a) => (typeof a === "string" ? a : (a.key ?? a.name))).filter((k) => k !== "app");

// Commands whose native bodies have not landed yet are listed, not failed:
// the native table only ever holds rows whose bodies exist.
const problems = [];
const pending = [];
const nativeByName = new Map(native.map((c) => [c.name, c]));
for (const c of page) {
  const n = nativeByName.get(c.name);
  if (!n) {
    pending.push(c.name);
    continue;
  }
  if (n.mode && n.mode !== c.mode) problems.push(`${c.name}: mode ${n.mode} natively, ${c.mode} in the page`);
  const want = c.args.map((a) => a.key).join(",");
  const got = keysOf(n.args).join(",");
  if (want !== got) problems.push(`${c.name}: keys [${got}] natively, [${want}] in the page`);
}
for (const n of native) {
  if (!page.some((c) => c.name === n.name)) problems.push(`${n.name}: native only`);
}
if (problems.length) {
  console.error(problems.join("\n"));
  process.exit(1);
}
console.log(`command tables agree (${native.length} native commands checked, ${pending.length} of ${page.length} not built natively yet)`);
