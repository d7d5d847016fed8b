// The workspace's pure rules: clock texts, file tree grouping, editor
// language, the palette's matching and the read-only rule.

export interface FileEntry {
  path: string;
  rev: number;
  bytes: number;
}

export const SAMPLE_SESSION_ID = "sample-retry";
export const BRIEF_PATH = "BRIEF.md";

export function formatDuration(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600);
  const two = (n: number) => String(n).padStart(2, "0");
  const rest = `${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
  return h > 0 ? `${h}:${rest}` : rest;
}

/** "{time} remaining" until `endsAt`, never below zero; "Untimed task" without one. */
export function remainingLabel(endsAt: string | null | undefined, now: number): string {
  if (!endsAt) return "Untimed task";
  const end = Date.parse(endsAt);
  if (!Number.isFinite(end)) return "Untimed task";
  return `${formatDuration(Math.max(0, end - now))} remaining`;
}

const extension = (path: string) => {
  const dot = path.lastIndexOf(".");
  return dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
};

export function fileIcon(path: string): string {
  switch (extension(path)) {
    case "py":
      return "🐍";
    case "ts":
    case "tsx":
      return "📘";
    case "js":
    case "jsx":
      return "📙";
    case "md":
      return "📝";
    case "json":
    case "yaml":
    case "yml":
      return "⚙️";
    default:
      return "📄";
  }
}

export function editorLanguage(path: string): string {
  if (path.endsWith(".py")) return "python";
  if (path.endsWith(".md")) return "markdown";
  if (path.endsWith(".yaml") || path.endsWith(".yml")) return "yaml";
  if (path.endsWith(".json")) return "json";
  return "plaintext";
}

export const folderOf = (path: string) => {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
};

export const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** Files grouped by their full folder path: top-level files first, then folders in string order. */
export function groupFiles<T extends { path: string }>(entries: T[]): Array<{ folder: string; files: T[] }> {
  const groups = new Map<string, T[]>();
  for (const e of entries) {
    const folder = folderOf(e.path);
    if (!groups.has(folder)) groups.set(folder, []);
    groups.get(folder)!.push(e);
  }
  const folders = [...groups.keys()].filter((f) => f !== "").sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const out = groups.has("") ? [{ folder: "", files: groups.get("")! }] : [];
  return out.concat(folders.map((folder) => ({ folder, files: groups.get(folder)! })));
}

export function fuzzyMatch(text: string, query: string): boolean {
  const t = text.toLowerCase();
  const q = query.toLowerCase();
  let from = 0;
  for (const ch of q) {
    const at = t.indexOf(ch, from);
    if (at < 0) return false;
    from = at + ch.length;
  }
  return true;
}

export const WORKSPACE_ACTIONS = [
  { id: "run-tests", label: "Run tests", hint: "public suite" },
  { id: "open-brief", label: "Open brief", hint: "assignment" },
  { id: "open-team", label: "Open team thread", hint: "chat" },
  { id: "open-analysis", label: "Review code analysis", hint: "findings" },
  { id: "open-submit", label: "Submit for review", hint: "immutable" },
  { id: "sync", label: "Sync now", hint: "server" },
] as const;

export type WorkspaceActionId = (typeof WORKSPACE_ACTIONS)[number]["id"];

export type PaletteItem =
  | { type: "file"; path: string }
  | { type: "action"; id: WorkspaceActionId; label: string; hint: string };

export function paletteItems(files: Array<{ path: string }>, query: string): PaletteItem[] {
  const blank = query.trim() === "";
  const matched = blank ? files.slice(0, 8) : files.filter((f) => fuzzyMatch(f.path, query)).slice(0, 8);
  const actions = blank ? WORKSPACE_ACTIONS : WORKSPACE_ACTIONS.filter((a) => fuzzyMatch(`${a.label} ${a.hint}`, query));
  return [
    ...matched.map((f): PaletteItem => ({ type: "file", path: f.path })),
    ...actions.map((a): PaletteItem => ({ type: "action", id: a.id, label: a.label, hint: a.hint })),
  ];
}

export interface Milestone {
  id: string;
  title: string;
  body: string;
}

/** The first milestone of `.varnex/milestones.json`, or null. */
export function parseMilestone(text: string): Milestone | null {
  try {
    const value = JSON.parse(text) as { milestones?: unknown };
    const list = value?.milestones;
    if (!Array.isArray(list) || list.length === 0) return null;
    const first = (list[0] ?? {}) as Record<string, unknown>;
    return { id: String(first.id ?? ""), title: String(first.title ?? ""), body: String(first.body ?? "") };
  } catch {
    return null;
  }
}

export function isReadOnly(sessionId: string | null | undefined, path: string): boolean {
  return path === BRIEF_PATH || (sessionId === SAMPLE_SESSION_ID && path.startsWith("tests/"));
}

export function recoveryNote(status: { kind?: string; unsynced_paths?: string[] } | null | undefined): string | null {
  const n = status?.kind === "resume_active" ? (status.unsynced_paths?.length ?? 0) : 0;
  if (n === 0) return null;
  return `Recovered ${n} unsynced ${n === 1 ? "file" : "files"} from before the restart — saved on this device, not yet acknowledged by the server.`;
}
