// The rule that keeps screens off the raw channel: only the api layer's own
// wrapper modules may import it.

const ALLOWED = new Set(["src/api/commands.ts", "src/api/shell.ts"]);
const CHANNEL_IMPORT = /(?:from\s+|import\s*\(\s*)["'][./]*(?:api\/)?channel(?:\.ts)?["']/;

export function channelImportViolations(files: { path: string; text: string }[]): string[] {
  return files.filter((f) => !ALLOWED.has(f.path) && CHANNEL_IMPORT.test(f.text)).map((f) => f.path);
}
