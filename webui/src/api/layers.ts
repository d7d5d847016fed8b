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
