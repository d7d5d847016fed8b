// Pure pieces of the workspace panels: problems found in test output, the
// submission's sync warning, what the sync leaves out and the chat summary
// the submission sends.
import type { LeftOutEntry } from "../../api/types";
import type { SyncSummary } from "./saving";

export interface Problem {
  file: string;
  line: number;
  text: string;
}

const MAX_PROBLEMS = 50;
const TRACEBACK = /File "([^"]+)", line (\d+), in (\S+)/g;
const FAILED_LINE = /^(?:FAILED|ERROR)\s+(\S+)\s*-\s*(.*)$/;

export function parseProblems(stdout: string, stderr: string): Problem[] {
  const text = `${stdout}\n${stderr}`;
  const out: Problem[] = [];
  for (const m of text.matchAll(TRACEBACK)) {
    if (out.length >= MAX_PROBLEMS) return out;
    out.push({ file: m[1]!, line: Number(m[2]), text: `in ${m[3]}` });
  }
  for (const line of text.split("\n")) {
    if (out.length >= MAX_PROBLEMS) break;
    const m = FAILED_LINE.exec(line);
    if (!m) continue;
    const id = m[1]!;
    const cut = id.indexOf("::");
    out.push({ file: cut < 0 ? id : id.slice(0, cut), line: 0, text: m[2]!.slice(0, 120) });
  }
  return out;
}

export function syncWarning(summary: SyncSummary | null): string | null {
  if (!summary) return null;
  if (summary.phase === "conflict") {
    return "A sync conflict is unresolved: another session changed this assignment on the server. Your local work submits as-is; resolve the conflict if the server version matters.";
  }
  if (summary.phase === "sync_failed") {
    return "Remote sync failed — the server may not have your latest files. They are saved on this device; submitting now packages your local work.";
  }
  const n = summary.dirty_paths?.length ?? 0;
  if (n > 0) {
    return `${n} ${n === 1 ? "file is" : "files are"} saved on this device but not yet acknowledged by the server. Submitting now packages your local work.`;
  }
  return null;
}

/** Names shown before "and N more". */
export const LEFT_OUT_SHOWN = 6;
const LONG_NAME = 60;

/** Why an entry is not synced, in the candidate's words, for one entry or several. */
const LEFT_OUT_REASONS: Record<string, [string, string]> = {
  not_text: ["it is not text", "they are not text"],
  link: ["it is a link, and links are not followed", "they are links, and links are not followed"],
  name: ["its name cannot be synced (it holds \\, : or .., or letters that are not UTF-8); rename it", "their names cannot be synced (they hold \\, : or .., or letters that are not UTF-8); rename them"],
  too_deep: ["it lies more than 255 folders deep", "they lie more than 255 folders deep"],
  too_large: ["it is larger than this computer's memory", "they are larger than this computer's memory"],
  tool_folder: ["it is a tool's own folder", "they are tools' own folders"],
};

function shownName(path: string): string {
  if (path.length <= LONG_NAME) return path;
  const half = Math.floor((LONG_NAME - 1) / 2);
  return `${path.slice(0, half)}…${path.slice(-half)}`;
}

/**
 * What the sync leaves out, named once, grouped by why: "3 files are not
 * synced: app, logo.png — they are not text; .git/ — it is a tool's own folder".
 * Past LEFT_OUT_SHOWN names the rest is counted ("and 4 more"). Null when
 * nothing is left out.
 */
export function leftOutText(entries: LeftOutEntry[] | null | undefined): string | null {
  const list = entries ?? [];
  if (list.length === 0) return null;
  const groups = new Map<string, string[]>();
  for (const entry of list) {
    const paths = groups.get(entry.reason) ?? [];
    paths.push(entry.path);
    groups.set(entry.reason, paths);
  }
  let room = LEFT_OUT_SHOWN;
  let hidden = 0;
  const parts: string[] = [];
  for (const [reason, paths] of groups) {
    const shown = paths.slice(0, room);
    room -= shown.length;
    hidden += paths.length - shown.length;
    if (shown.length === 0) continue;
    const [one, many] = LEFT_OUT_REASONS[reason] ?? ["it cannot be synced", "they cannot be synced"];
    parts.push(`${shown.map(shownName).join(", ")} — ${paths.length === 1 ? one : many}`);
  }
  const n = list.length;
  return `${n} ${n === 1 ? "file is" : "files are"} not synced: ${parts.join("; ")}${hidden ? `; and ${hidden} more` : ""}`;
}

export function chatSummary(messages: Array<{ sender?: string }>): {
  candidateMessages: number;
  stakeholderMessages: number;
  threadFlaggedForReview: boolean;
} {
  const candidateMessages = messages.filter((m) => m.sender === "candidate").length;
  return {
    candidateMessages,
    stakeholderMessages: messages.length - candidateMessages,
    threadFlaggedForReview: messages.length > 0,
  };
}
