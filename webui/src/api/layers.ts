// The rule that keeps screens off the raw channel: only the api layer's own
// wrapper modules may import it. Every way a module names another is read
// (static, side-effect, re-export and dynamic imports, in either quotes),
// and a relative name is resolved against the importing file, so
// "../api/channel.js" and "./../api/channel" count as the channel too.

const ALLOWED = new Set(["src/api/commands.ts", "src/api/shell.ts"]);
const CHANNEL = "src/api/channel";
const SPECIFIER =
  /(?:\bfrom\s*|\bimport\s*(?:\(\s*)?|\brequire\s*\(\s*)(["'`])([^"'`\n]+)\1/g;
// The endings a module's name may carry: TypeScript's, and the .js names
// that bundler resolution maps to them.
const ENDING = /(?:\/index)?\.(?:[cm]?[jt]sx?)$|\/index$/;

// A module name as the page's path of the file it names, without ending;
// a bare package name stays as it is.
export function resolveImport(from: string, specifier: string): string {
  if (!specifier.startsWith(".")) return specifier.replace(ENDING, "");
  const parts = from.split("/").slice(0, -1);
  for (const part of specifier.split("/")) {
    if (part === "..") parts.pop();
    else if (part !== "." && part !== "") parts.push(part);
  }
  return parts.join("/").replace(ENDING, "");
}

export function importsOf(path: string, text: string): string[] {
  return [...text.matchAll(SPECIFIER)].map((m) => resolveImport(path, m[2] ?? ""));
}

export function channelImportViolations(files: { path: string; text: string }[]): string[] {
  return files
    .filter((f) => !ALLOWED.has(f.path) && importsOf(f.path, f.text).includes(CHANNEL))
    .map((f) => f.path);
}

// The page's floors, lowest first (the picture in webui/README.md): a module
// imports from its own folder and from lower floors only, so a shared piece
// never reaches up into what uses it. The entry, the files straight under
// src/, is one module above every floor; assets are files, not modules.
// The DOM tests' helpers (test/) import nothing and serve tests on every floor.
export const FLOORS: readonly (readonly string[])[] = [["test"], ["api"], ["components", "editor"], ["lib"], ["screens"]];
const ENTRY = FLOORS.length;
const FILES_ONLY = new Set(["assets"]);

// The floor of a page path ("src/lib/x" is lib's), ENTRY for a file straight
// under src/, undefined for a folder the picture leaves out or a path
// outside src/.
function floorOf(path: string): number | undefined {
  const parts = path.split("/");
  if (parts[0] !== "src" || parts.length < 2) return undefined;
  if (parts.length === 2) return ENTRY;
  const floor = FLOORS.findIndex((folders) => folders.includes(parts[1] ?? ""));
  return floor < 0 ? undefined : floor;
}

function folderOf(path: string): string {
  const parts = path.split("/");
  return parts.length > 2 ? (parts[1] ?? "") : "";
}

export function floorViolations(files: { path: string; text: string }[]): string[] {
  const failures: string[] = [];
  for (const f of files) {
    const from = floorOf(f.path);
    if (from === undefined) {
      failures.push(`${f.path}: its folder is on no floor`);
      continue;
    }
    for (const target of importsOf(f.path, f.text)) {
      if (!target.startsWith("src/") || FILES_ONLY.has(folderOf(target))) continue;
      if (folderOf(target) === folderOf(f.path)) continue;
      const to = floorOf(target);
      if (to === undefined || to >= from) failures.push(`${f.path} imports ${target}, which is not below it`);
    }
  }
  return failures;
}
