// The page's own analysis of the workspace: a comparison with a baseline
// copy kept in local storage, functions, leftovers and test references found
// with line patterns, and the complexity signals derived from them.
import { readText, writeText, type KeyValueStore } from "../../lib/storage";

export interface FileText {
  path: string;
  content: string;
}

export interface FunctionRecord {
  name: string;
  kind: "function" | "method" | "class";
  startLine: number;
  endLine: number;
  length: number;
  maxNesting: number;
  hasErrorHandling: boolean;
  isTest: boolean;
}

export interface FileAnalysis {
  path: string;
  language: "python" | "typescript" | "javascript" | "other";
  functions: FunctionRecord[];
  todos: Array<{ line: number; text: string }>;
  namingIssues: Array<{ line: number; name: string; issue: string }>;
  changed: boolean;
  linesAdded: number;
  linesRemoved: number;
}

export interface AnalysisResult {
  generatedAt: string;
  fileCount: number;
  filesChanged: number;
  totalLinesAdded: number;
  totalLinesRemoved: number;
  files: FileAnalysis[];
  functionsAdded: Array<{ file: string; name: string; kind: string }>;
  functionsRemoved: Array<{ file: string; name: string }>;
  coverage: Array<{ functionName: string; file: string; referencedByTests: string[] }>;
  signals: {
    longFunctions: Array<{ file: string; name: string; lines: number }>;
    deepNesting: Array<{ file: string; name: string; depth: number }>;
    missingErrorHandling: Array<{ file: string; name: string }>;
    todoCount: number;
    testFiles: string[];
  };
  scope: string;
}

export const ANALYSIS_SCOPE =
  "Heuristic static analysis of workspace text. It counts structure, not quality: long functions and missing try/except are signals for a human reviewer, never verdicts.";

const LONG_FUNCTION = 40;
const DEEP_NESTING = 4;
const NEEDS_ERROR_HANDLING = 10;

export interface FileSource {
  listFiles(): Promise<Array<{ path: string }>>;
  readFile(path: string): Promise<{ content: string }>;
}

export function baselineKey(sessionId: string | null | undefined): string {
  return `varnex-baseline-${sessionId || "unknown"}`;
}

export async function loadCurrentFiles(source: FileSource): Promise<FileText[]> {
  const entries = await source.listFiles();
  const out: FileText[] = [];
  for (const e of entries) {
    try {
      const f = await source.readFile(e.path);
      out.push({ path: e.path, content: f.content });
    } catch {
      // An unreadable file is left out.
    }
  }
  return out;
}

// Baselines that storage refused (quota, private mode) are kept here for the
// page's life, so one session does not re-baseline on every run.
const heldBaselines = new Map<string, FileText[]>();
const takingBaselines = new Map<string, Promise<FileText[]>>();

export async function ensureBaseline(
  sessionId: string | null | undefined,
  source: FileSource,
  store?: KeyValueStore | null,
): Promise<FileText[]> {
  const key = baselineKey(sessionId);
  const text = store === undefined ? readText(key) : readText(key, store);
  if (text !== null) {
    try {
      const value: unknown = JSON.parse(text);
      if (Array.isArray(value)) return value as FileText[];
    } catch {
      // Not JSON: replaced by a fresh baseline below.
    }
  }
  const held = heldBaselines.get(key);
  if (held) return held;
  const taking = takingBaselines.get(key);
  if (taking) return taking;
  const run = (async () => {
    const files = await loadCurrentFiles(source);
    const json = JSON.stringify(files);
    if (store === undefined) writeText(key, json);
    else writeText(key, json, store);
    const back = store === undefined ? readText(key) : readText(key, store);
    if (back !== json) heldBaselines.set(key, files);
    return files;
  })();
  takingBaselines.set(key, run);
  try {
    return await run;
  } finally {
    takingBaselines.delete(key);
  }
}

export function languageOf(path: string): FileAnalysis["language"] {
  if (path.endsWith(".py")) return "python";
  if (path.endsWith(".ts") || path.endsWith(".tsx")) return "typescript";
  if (path.endsWith(".js") || path.endsWith(".jsx")) return "javascript";
  return "other";
}

export function isTestFile(path: string): boolean {
  const base = path.slice(path.lastIndexOf("/") + 1);
  return (
    base.startsWith("test_") ||
    base.endsWith("_test.py") ||
    base.includes(".test.") ||
    base.includes(".spec.") ||
    path.includes("/tests/") ||
    path.includes("/__tests__/")
  );
}

const LEFTOVER = /\b(TODO|FIXME|XXX|HACK)\b\s*:?\s*(.*)$/;

export function findLeftovers(content: string): Array<{ line: number; text: string }> {
  const out: Array<{ line: number; text: string }> = [];
  content.split("\n").forEach((line, i) => {
    const m = LEFTOVER.exec(line);
    if (!m) return;
    const rest = m[2]!.trim().slice(0, 80);
    out.push({ line: i + 1, text: rest ? `${m[1]}: ${rest}` : m[1]! });
  });
  return out;
}

const PY_DEF = /^(\s*)(?:async\s+)?(def|class)\s+([A-Za-z_][A-Za-z0-9_]*)/;
const width = (ws: string) => [...ws].reduce((n, ch) => n + (ch === "\t" ? 4 : 1), 0);
const CAMEL = /^[a-z]+(?:[A-Z][a-z0-9]+)+$/;

export function pythonFunctions(content: string): { functions: FunctionRecord[]; namingIssues: FileAnalysis["namingIssues"] } {
  const lines = content.split("\n");
  const defs: Array<{ line: number; indent: number; kind: "def" | "class"; name: string }> = [];
  lines.forEach((text, i) => {
    const m = PY_DEF.exec(text);
    if (m) defs.push({ line: i + 1, indent: width(m[1]!), kind: m[2] as "def" | "class", name: m[3]! });
  });
  const fns: FunctionRecord[] = [];
  const classes: FunctionRecord[] = [];
  let currentClass: { indent: number } | null = null;
  defs.forEach((d, k) => {
    if (d.kind === "class") {
      currentClass = d;
      classes.push({ name: d.name, kind: "class", startLine: d.line, endLine: d.line, length: 0, maxNesting: 0, hasErrorHandling: false, isTest: false });
      return;
    }
    const kind = currentClass && d.indent > (currentClass as { indent: number }).indent ? "method" : "function";
    // A stretch ends at the next definition of any kind.
    const end = k + 1 < defs.length ? defs[k + 1]!.line - 1 : lines.length;
    let length = 0;
    let maxNesting = 0;
    let hasErrorHandling = false;
    for (let n = d.line + 1; n <= end; n++) {
      const text = lines[n - 1] ?? "";
      const trimmed = text.trim();
      if (trimmed === "" || trimmed.startsWith("#")) continue;
      length++;
      const w = width(/^\s*/.exec(text)![0]);
      maxNesting = Math.max(maxNesting, Math.floor((w - d.indent) / 4) - 1);
      if (/^try\s*:/.test(trimmed) || /^except(\s|:)/.test(trimmed)) hasErrorHandling = true;
    }
    fns.push({ name: d.name, kind, startLine: d.line, endLine: end, length, maxNesting, hasErrorHandling, isTest: d.name.startsWith("test_") });
  });
  const namingIssues = fns
    .filter((f) => CAMEL.test(f.name))
    .map((f) => ({ line: f.startLine, name: f.name, issue: "camelCase function name in a snake_case codebase" }));
  return { functions: [...fns, ...classes], namingIssues };
}

const SCRIPT_FN = /^\s*(?:export\s+)?(?:(?:async\s+)?function\s+([A-Za-z_][A-Za-z0-9_]*)|const\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(?:async\s*)?\()/;

export function scriptFunctions(content: string): FunctionRecord[] {
  const handles = /try\s*\{/.test(content);
  const out: FunctionRecord[] = [];
  content.split("\n").forEach((text, i) => {
    const m = SCRIPT_FN.exec(text);
    if (!m) return;
    const name = (m[1] ?? m[2])!;
    out.push({ name, kind: "function", startLine: i + 1, endLine: i + 1, length: 0, maxNesting: 0, hasErrorHandling: handles, isTest: name.startsWith("test") });
  });
  return out;
}

export function analyseFile(file: FileText): Omit<FileAnalysis, "changed" | "linesAdded" | "linesRemoved"> {
  const language = languageOf(file.path);
  if (language === "other") return { path: file.path, language, functions: [], todos: [], namingIssues: [] };
  const todos = findLeftovers(file.content);
  if (language === "python") return { path: file.path, language, ...pythonFunctions(file.content), todos };
  return { path: file.path, language, functions: scriptFunctions(file.content), todos, namingIssues: [] };
}

const counts = (lines: string[]) => {
  const m = new Map<string, number>();
  for (const l of lines) m.set(l, (m.get(l) ?? 0) + 1);
  return m;
};

export function compareFile(current: string, baseline: string | undefined): { changed: boolean; linesAdded: number; linesRemoved: number } {
  if (baseline === undefined) return { changed: current.trim() !== "", linesAdded: 0, linesRemoved: 0 };
  if (current === baseline) return { changed: false, linesAdded: 0, linesRemoved: 0 };
  const now = counts(current.split("\n"));
  const then = counts(baseline.split("\n"));
  let linesAdded = 0;
  let linesRemoved = 0;
  for (const [l, n] of now) linesAdded += Math.max(0, n - (then.get(l) ?? 0));
  for (const [l, n] of then) linesRemoved += Math.max(0, n - (now.get(l) ?? 0));
  return { changed: true, linesAdded, linesRemoved };
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

export function analyse(baseline: FileText[], current: FileText[], now: Date = new Date()): AnalysisResult {
  const before = new Map(baseline.map((f) => [f.path, f.content]));
  const files: FileAnalysis[] = current.map((f) => ({ ...analyseFile(f), ...compareFile(f.content, before.get(f.path)) }));
  const baselineNames = new Map<string, Set<string>>();
  for (const b of baseline) {
    if (languageOf(b.path) !== "python") continue;
    baselineNames.set(b.path, new Set(pythonFunctions(b.content).functions.filter((f) => f.kind !== "class").map((f) => f.name)));
  }
  const callables = (fa: FileAnalysis) => fa.functions.filter((f) => f.kind !== "class");
  const functionsAdded: AnalysisResult["functionsAdded"] = [];
  const functionsRemoved: AnalysisResult["functionsRemoved"] = [];
  for (const fa of files) {
    const names = baselineNames.get(fa.path) ?? new Set<string>();
    const nowNames = new Set(callables(fa).map((f) => f.name));
    for (const f of callables(fa)) if (!names.has(f.name)) functionsAdded.push({ file: fa.path, name: f.name, kind: f.kind });
    for (const name of names) if (!nowNames.has(name)) functionsRemoved.push({ file: fa.path, name });
  }
  const testFiles = current.filter((f) => isTestFile(f.path));
  const coverage: AnalysisResult["coverage"] = [];
  for (const fa of files) {
    if (!fa.changed || isTestFile(fa.path)) continue;
    for (const f of callables(fa)) {
      if (f.isTest) continue;
      const word = new RegExp(`\\b${escapeRegExp(f.name)}\\b`);
      const referencedByTests = testFiles.filter((t) => t.path !== fa.path && word.test(t.content)).map((t) => t.path);
      coverage.push({ functionName: f.name, file: fa.path, referencedByTests });
    }
  }
  const signals: AnalysisResult["signals"] = { longFunctions: [], deepNesting: [], missingErrorHandling: [], todoCount: 0, testFiles: testFiles.map((t) => t.path) };
  for (const fa of files) {
    signals.todoCount += fa.todos.length;
    for (const f of callables(fa)) {
      if (f.length >= LONG_FUNCTION) signals.longFunctions.push({ file: fa.path, name: f.name, lines: f.length });
      if (f.maxNesting >= DEEP_NESTING) signals.deepNesting.push({ file: fa.path, name: f.name, depth: f.maxNesting });
      if (!f.hasErrorHandling && f.length >= NEEDS_ERROR_HANDLING && !f.isTest) signals.missingErrorHandling.push({ file: fa.path, name: f.name });
    }
  }
  return {
    generatedAt: now.toISOString(),
    fileCount: files.length,
    filesChanged: files.filter((f) => f.changed).length,
    totalLinesAdded: files.reduce((n, f) => n + f.linesAdded, 0),
    totalLinesRemoved: files.reduce((n, f) => n + f.linesRemoved, 0),
    files,
    functionsAdded,
    functionsRemoved,
    coverage,
    signals,
    scope: ANALYSIS_SCOPE,
  };
}

export async function runAnalysis(sessionId: string | null | undefined, source: FileSource, store?: KeyValueStore | null): Promise<AnalysisResult> {
  const [baseline, current] = await Promise.all([ensureBaseline(sessionId, source, store), loadCurrentFiles(source)]);
  return analyse(baseline, current);
}
