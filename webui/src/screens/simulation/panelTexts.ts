// Pure pieces of the workspace panels: problems found in test output, the
// submission's sync warning and the chat summary it sends.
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
