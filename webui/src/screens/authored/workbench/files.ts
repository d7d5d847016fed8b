// The file watcher's pure rules: what changed between two listings, what an
// outside change does to an open buffer, the file tree, the editor language,
// and the labels of the save and backup pills.
import type { StatusTone } from "../../../components/basics";
import { formatHourMinute } from "../../../lib/format";

export interface SimFileEntry {
  path: string;
  bytes: number;
  mtimeMs: number;
}

export interface SimFileContent extends SimFileEntry {
  content: string;
  sha256: string;
}

export type ChangeKind = "added" | "modified" | "deleted";
export interface FileChange {
  path: string;
  change: ChangeKind;
  entry: SimFileEntry | null;
}

const byCodeUnit = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function diffFileLists(before: SimFileEntry[], after: SimFileEntry[]): FileChange[] {
  const old = new Map(before.map((e) => [e.path, e]));
  const now = new Map(after.map((e) => [e.path, e]));
  const out: FileChange[] = [];
  for (const [path, e] of now) {
    const was = old.get(path);
    if (!was) out.push({ path, change: "added", entry: e });
    else if (was.mtimeMs !== e.mtimeMs || was.bytes !== e.bytes) out.push({ path, change: "modified", entry: e });
  }
  for (const path of old.keys()) if (!now.has(path)) out.push({ path, change: "deleted", entry: null });
  return out.sort((a, b) => byCodeUnit(a.path, b.path));
}

export interface FileConflict {
  kind: "modified" | "deleted";
  disk: SimFileContent | null;
  detectedAt: number;
}

export interface OpenBuffer {
  path: string;
  content: string;
  savedContent: string;
  diskSha256: string | null;
  diskMtimeMs: number | null;
  conflict: FileConflict | null;
}

export const isDirty = (b: OpenBuffer) => b.content !== b.savedContent;

export type ExternalAction = "conflict" | "close" | "ignore" | "reload";

export function externalChangeAction(change: ChangeKind, buffer: OpenBuffer, disk: SimFileContent | null): ExternalAction {
  if (change === "deleted") return isDirty(buffer) ? "conflict" : "close";
  // The file could not be read: the buffer stays as it is, and a later save
  // is still checked against the copy it was based on.
  if (!disk) return "ignore";
  if (disk.sha256 === buffer.diskSha256) return "ignore";
  return isDirty(buffer) ? "conflict" : "reload";
}

export type TreeNode =
  | { kind: "folder"; name: string; path: string; depth: number; children: TreeNode[] }
  | { kind: "file"; name: string; path: string; depth: number; entry: SimFileEntry };

const byName = (a: TreeNode, b: TreeNode) =>
  a.kind !== b.kind ? (a.kind === "folder" ? -1 : 1) : a.name.localeCompare(b.name, undefined, { sensitivity: "base" });

export function buildFileTree(entries: SimFileEntry[]): TreeNode[] {
  const root: TreeNode[] = [];
  const folders = new Map<string, TreeNode[]>([["", root]]);
  const folder = (path: string, depth: number): TreeNode[] => {
    const have = folders.get(path);
    if (have) return have;
    const slash = path.lastIndexOf("/");
    const parent = folder(slash < 0 ? "" : path.slice(0, slash), depth - 1);
    const children: TreeNode[] = [];
    parent.push({ kind: "folder", name: path.slice(slash + 1), path, depth, children });
    folders.set(path, children);
    return children;
  };
  for (const e of entries) {
    const parts = e.path.split("/");
    const depth = parts.length - 1;
    folder(parts.slice(0, -1).join("/"), depth - 1).push({ kind: "file", name: parts[depth]!, path: e.path, depth, entry: e });
  }
  const sort = (nodes: TreeNode[]) => {
    nodes.sort(byName);
    for (const n of nodes) if (n.kind === "folder") sort(n.children);
  };
  sort(root);
  return root;
}

const LANGUAGES: Record<string, string> = {
  py: "python",
  js: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  jsx: "javascript",
  ts: "typescript",
  tsx: "typescript",
  json: "json",
  md: "markdown",
  html: "html",
  css: "css",
  yml: "yaml",
  yaml: "yaml",
  toml: "ini",
  ini: "ini",
  sh: "shell",
  sql: "sql",
  go: "go",
  rs: "rust",
  java: "java",
  rb: "ruby",
};

export function languageForPath(path: string): string {
  const dot = path.lastIndexOf(".");
  if (dot < 0) return "plaintext";
  const ext = path.slice(dot + 1).toLowerCase();
  return Object.hasOwn(LANGUAGES, ext) ? LANGUAGES[ext]! : "plaintext";
}

export type SaveState =
  | { kind: "idle" }
  | { kind: "saving"; path: string }
  | { kind: "saved"; at: number }
  | { kind: "failed"; path: string; message: string };

export interface PillLabel {
  label: string;
  tone: StatusTone;
  detail: string;
}

export function saveStateLabel(state: SaveState, dirtyCount: number, time: (when: unknown) => string = formatHourMinute): PillLabel {
  if (state.kind === "saving") return { label: "Saving…", tone: "pending", detail: `Writing ${state.path} to the project folder.` };
  if (state.kind === "failed") return { label: "Save failed", tone: "error", detail: `${state.path} was not saved: ${state.message}` };
  if (dirtyCount > 0) {
    const files = dirtyCount === 1 ? "file has" : "files have";
    return { label: "Unsaved", tone: "attention", detail: `${dirtyCount} ${files} unsaved changes. Press Ctrl+S to save.` };
  }
  if (state.kind === "saved") return { label: "Saved", tone: "success", detail: `Saved to the project folder at ${time(state.at)}.` };
  return { label: "No edits yet", tone: "neutral", detail: "Edits are saved to the project folder when you press Ctrl+S." };
}

export interface AuthoredFilesView {
  state: string;
  accepted: { revision: number; acceptedAt: string } | null;
  serverRevision: number | null;
  detail: string | null;
  backupDir: string | null;
  checkedAt: string | null;
}

export type BackupPhase = "idle" | "collecting" | "sending";
export type BackupTone = "ok" | "pending" | "warn" | "error";

export const BACKUP_PILL_TONES: Record<BackupTone, StatusTone> = {
  ok: "success",
  pending: "pending",
  warn: "attention",
  error: "error",
};

export function backupStateLabel(
  state: AuthoredFilesView | null,
  phase: BackupPhase,
  time: (when: unknown) => string = formatHourMinute,
): { label: string; tone: BackupTone; text: string } {
  if (phase === "collecting")
    return { label: "Collecting locally", tone: "pending", text: "Reading your project folder and comparing it with Varnex's copy." };
  if (phase === "sending") return { label: "Upload pending", tone: "pending", text: "Sending your changed files to Varnex…" };
  if (!state) return { label: "Checking", tone: "pending", text: "Checking your project folder…" };
  switch (state.state) {
    case "accepted":
      return {
        label: "Synced",
        tone: "ok",
        text: state.accepted
          ? `Varnex has the same files as this folder, accepted at ${time(state.accepted.acceptedAt)} (version ${state.accepted.revision}).`
          : "Varnex has the same files as this folder.",
      };
    case "pending":
      return {
        label: "Upload pending",
        tone: "pending",
        text: state.detail || "Changes are saved on this computer and queued; the next pass sends them.",
      };
    case "interrupted":
      return {
        label: "Interrupted",
        tone: "warn",
        text: `The last backup at ${time(state.checkedAt)} did not reach Varnex. Your files are safe in the folder; the app tries again every 20 seconds.`,
      };
    case "conflict":
      return {
        label: "Two copies",
        tone: "warn",
        text: `The copy saved on the website changed separately (version ${state.serverRevision ?? "?"}). Nothing was overwritten. Choose which copy to keep.`,
      };
    case "missing":
      return {
        label: "Folder missing",
        tone: "error",
        text: "The project folder is no longer where Varnex created it. Nothing can be backed up until it is back.",
      };
    default:
      return {
        label: "Not sent",
        tone: "warn",
        text: state.detail ? `Varnex cannot take this folder yet: ${state.detail}` : "Varnex cannot take this folder yet.",
      };
  }
}
