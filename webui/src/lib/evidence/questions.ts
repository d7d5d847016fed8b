// Notes on findings and questions about a report: validation, history and
// the citation markers of an answer.
import { locationText, type ReportFinding } from "./report";

export type NoteKind = "context" | "inaccurate" | "correction";

export const NOTE_KINDS: Record<
  NoteKind,
  { statement: string; title: string; question: string; example: string }
> = {
  context: {
    statement: "Engineer context",
    title: "Add context to this finding",
    question: "What context should a reader know?",
    example: "For example: the test runs against a staging database in CI.",
  },
  inaccurate: {
    statement: "Marked inaccurate by the engineer",
    title: "Flag this finding as inaccurate",
    question: "What is inaccurate?",
    example: "For example: this retry helper is vendored from a library; I did not write it.",
  },
  correction: {
    statement: "Correction proposed by the engineer",
    title: "Propose a correction",
    question: "Why should this finding be read differently?",
    example:
      "For example: the helper only retries network timeouts; it does not claim all errors are recoverable.",
  },
};

export const NOTE_LIMIT = 1000;
const codePoints = (s: string) => [...s].length;

export function validateNote(kind: NoteKind, text: string, proposed: string): string[] {
  const t = text.trim();
  const p = proposed.trim();
  const problems: string[] = [];
  if (t === "") problems.push(kind === "inaccurate" ? "Say what is inaccurate about this finding." : "Write the context you want shown.");
  if (codePoints(t) > NOTE_LIMIT) problems.push(`Keep the note under ${NOTE_LIMIT} characters.`);
  if (kind === "correction" && p === "") problems.push("Write the interpretation you propose instead.");
  if (codePoints(p) > NOTE_LIMIT) problems.push(`Keep the proposed interpretation under ${NOTE_LIMIT} characters.`);
  return problems;
}

export interface Citation {
  id: string;
  kind?: string;
  path?: string;
  startLine?: number;
  endLine?: number;
}

export type AnswerPart = { text: string } | { citation: number };

/** The answer text with markers [1]..[count] as citations; other markers stay text. */
export function splitCitations(answer: string, count: number): AnswerPart[] {
  const parts: AnswerPart[] = [];
  let last = 0;
  for (const m of answer.matchAll(/\[(\d{1,2})\]/g)) {
    const n = Number(m[1]);
    if (n < 1 || n > count) continue;
    if (m.index! > last) parts.push({ text: answer.slice(last, m.index) });
    parts.push({ citation: n });
    last = m.index! + m[0].length;
  }
  if (last < answer.length) parts.push({ text: answer.slice(last) });
  return parts;
}

export function findingForCitation(c: Citation, findings: ReportFinding[]): ReportFinding | null {
  const byId = findings.find((f) => f.id === c.id);
  if (byId) return byId;
  if (c.kind !== "file" || c.startLine === undefined) return null;
  const end = c.endLine ?? c.startLine;
  return (
    findings.find(
      (f) =>
        f.path === c.path &&
        f.startLine !== undefined &&
        f.startLine <= c.startLine! &&
        (f.endLine ?? f.startLine) >= end,
    ) ?? null
  );
}

export function citationLabel(c: Citation, findings: ReportFinding[]): string {
  if (c.kind === "file" && c.path && c.startLine !== undefined && c.endLine !== undefined) return locationText(c);
  const f = findings.find((x) => x.id === c.id);
  return f ? locationText(f) : c.id;
}

export interface AskTurn {
  role: "user" | "assistant";
  content: string;
}

export interface AskExchange {
  id: number;
  question: string;
  state: "pending" | "answered" | "failed";
  response?: { answer?: string } & Record<string, unknown>;
  error?: string;
}

/** The turns sent with a question: the other answered exchanges, the last 6 turns only. */
export function askHistory(exchanges: AskExchange[], exceptId: number): AskTurn[] {
  const turns: AskTurn[] = [];
  for (const e of exchanges) {
    if (e.id === exceptId || e.state !== "answered") continue;
    turns.push({ role: "user", content: e.question }, { role: "assistant", content: String(e.response?.answer ?? "") });
  }
  return turns.slice(-6);
}

export function starterQuestions(requirements: { label?: string; coverage?: string }[]): string[] {
  const gap = requirements.find((r) => r.coverage === "insufficient_evidence" || r.coverage === "partially_supports");
  return [
    "What does this report establish about my testing?",
    "Help me explain my contribution accurately.",
    gap ? `What evidence is missing for ${gap.label ?? ""}?` : "What evidence is missing from this report?",
    "What should I build or document next to demonstrate this?",
  ];
}

export function editorCommandLine(editor: string, path: string, line: number): string {
  return `${editor === "cursor" ? "cursor" : "code"} -g ${path}:${Math.max(1, line)}`;
}
