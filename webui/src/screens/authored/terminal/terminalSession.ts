// What the workbench terminal does with a typed line, apart from drawing it:
// which kind of line it is, the recalled history, and the run of one line
// with its printed lines and its entry in the activity log.
import { formatError } from "../../../api/errors";
import { checkTerminalCommand, TERMINAL_ENVIRONMENTS, type TerminalCheck } from "../../../lib/terminalCheck";
import type { SimActivityEvent, TerminalResult } from "../types";
import type { TerminalTests } from "./terminalTypes";

export type TerminalLineKind = "input" | "output" | "stderr" | "info" | "error" | "meta";

export interface TerminalLine {
  kind: TerminalLineKind;
  text: string;
}

export type ClassifiedLine =
  | { kind: "empty" }
  | { kind: "help" }
  | { kind: "clear" }
  | { kind: "test"; line: string }
  | { kind: "sandbox"; line: string; check: TerminalCheck };

const collapse = (s: string) => s.replace(/\s+/g, " ").trim();

export function classifyTerminalLine(input: string, testCommand: string, environment: string | null): ClassifiedLine {
  const line = collapse(input);
  if (line === "") return { kind: "empty" };
  if (line === "help") return { kind: "help" };
  if (line === "clear" || line === "cls") return { kind: "clear" };
  if (line === "test" || (testCommand !== "" && line === collapse(testCommand))) return { kind: "test", line };
  return { kind: "sandbox", line, check: checkTerminalCommand(line, environment, testCommand) };
}

const HISTORY_MAX = 50;

/** Typed lines for Up and Down, newest last; browsing starts past the newest. */
export class TerminalHistory {
  private entries: string[] = [];
  private pos = 0;

  add(text: string) {
    this.entries = [...this.entries, text].slice(-HISTORY_MAX);
    this.pos = this.entries.length;
  }

  reset() {
    this.pos = this.entries.length;
  }

  /** The previous line, or null when there is none to recall. */
  up(): string | null {
    if (this.entries.length === 0) return null;
    this.pos = Math.max(0, this.pos - 1);
    return this.entries[this.pos]!;
  }

  /** The next line; past the newest an empty input. */
  down(): string {
    this.pos = Math.min(this.entries.length, this.pos + 1);
    return this.entries[this.pos] ?? "";
  }
}

export function usageLines(environment: string | null): string[] {
  return environment === "python-stdlib" || environment === "node-stdlib" ? TERMINAL_ENVIRONMENTS[environment].usage : [];
}

/** The suggestion buttons: each distinct start of a usage line. */
export function terminalSuggestions(environment: string | null): string[] {
  const starts = usageLines(environment).map((u) => u.split(/[[<(,]/)[0]!.trim());
  return [...new Set(starts)].filter((s) => s !== "");
}

/** What a suggestion button puts into the input. */
export function suggestionInput(start: string): string {
  return start === "test" || start === "npm test" ? start : `${start} `;
}

const allowedBlock = (lines: string[]) => ["Allowed here:", ...lines.map((l) => `  ${l}`)].join("\n");

export function helpText(testCommand: string, environment: string | null): string {
  const usage = usageLines(environment);
  return [
    `"test" runs the public tests on Varnex's test runner (${testCommand}), like the Tests tab.`,
    "Other approved commands run in Varnex's isolated sandbox against your saved files. Nothing runs on this computer, and there is no shell: pipes, redirects and installs are refused.",
    usage.length ? allowedBlock(usage) : "",
    `"clear" empties the panel. Up and Down recall earlier commands.`,
  ]
    .filter((part) => part !== "")
    .join("\n");
}

export function durationText(ms: number | null | undefined): string {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return "";
  const s = ms / 1000;
  return `${ms < 10_000 ? s.toFixed(1) : s.toFixed(0)} s`;
}

const unsaved = (n: number, use: string) =>
  `${n} unsaved ${n === 1 ? "file is" : "files are"} not included. Save first to ${use} your latest edits.`;

/** The printed lines and the activity outcome of one sandbox answer. */
export function sandboxAnswerLines(r: TerminalResult): { outcome: "ran" | "refused" | "failed"; lines: TerminalLine[] } {
  if (r.outcome === "refused") {
    const lines: TerminalLine[] = [{ kind: "error", text: `Refused, not run. ${r.message ?? ""}`.trim() }];
    if (r.allowed?.length) lines.push({ kind: "meta", text: allowedBlock(r.allowed) });
    return { outcome: "refused", lines };
  }
  if (r.outcome === "infrastructure_error") {
    const text = r.message || "The sandbox could not run the command. This is a platform problem, not a result about your code.";
    return { outcome: "failed", lines: [{ kind: "error", text }] };
  }
  const lines: TerminalLine[] = [];
  if (r.stdout) lines.push({ kind: "output", text: r.stdout });
  if (r.stderr) lines.push({ kind: "stderr", text: r.stderr });
  const head = r.outcome === "timeout" ? `Stopped: ${r.message || "time limit reached"}` : `Exit code ${r.exitCode ?? "unknown"}`;
  const where = r.isolated === false ? "on a local development runner (not isolated)" : "in Varnex's sandbox";
  const ran = [durationText(r.durationMs), where].filter((p) => p !== "").join(" ");
  lines.push({ kind: "meta", text: `${head} · ${ran}${r.truncated ? " · output cut at 64 KB per stream" : ""}` });
  return { outcome: "ran", lines };
}

export interface TerminalContext {
  attemptId: string;
  testCommand: string;
  environment: string | null;
  tests: TerminalTests;
  dirtyCount: number;
  terminal: (attemptId: string, input: string) => Promise<TerminalResult>;
  record: (attemptId: string, event: SimActivityEvent) => Promise<unknown>;
  print: (line: TerminalLine) => void;
  clear: () => void;
  history: TerminalHistory;
}

/**
 * Handles one entered line: prints what the candidate sees and records every
 * outcome in the activity log (a failing record never reaches the screen).
 */
export async function enterTerminalLine(raw: string, ctx: TerminalContext): Promise<void> {
  ctx.history.reset();
  const c = classifyTerminalLine(raw, ctx.testCommand, ctx.environment);
  if (c.kind === "empty") return;
  if (c.kind === "clear") {
    ctx.clear();
    return;
  }
  const typed = raw.trim();
  ctx.history.add(typed);
  ctx.print({ kind: "input", text: typed });
  if (c.kind === "help") {
    ctx.print({ kind: "info", text: helpText(ctx.testCommand, ctx.environment) });
    return;
  }
  const record = (outcome: "ran" | "refused" | "failed") => {
    Promise.resolve()
      .then(() => ctx.record(ctx.attemptId, { kind: "terminal_command", command: c.line, outcome }))
      .catch(() => undefined);
  };
  if (c.kind === "test") {
    const refusal = ctx.tests.refusal();
    if (refusal) {
      record("refused");
      ctx.print({ kind: "error", text: refusal });
      return;
    }
    if (ctx.dirtyCount > 0) ctx.print({ kind: "info", text: unsaved(ctx.dirtyCount, "test") });
    ctx.print({ kind: "info", text: "Sending the project folder to Varnex's test runner…" });
    const run = await ctx.tests.run();
    if (!run) {
      record("failed");
      ctx.print({ kind: "error", text: "The run did not start. See the Tests tab for the reason." });
      return;
    }
    record("ran");
    if (run.output) ctx.print({ kind: "output", text: run.output });
    ctx.print({ kind: run.status === "ran" ? "info" : "error", text: run.statusText });
    return;
  }
  if (c.check.ok && ctx.dirtyCount > 0) ctx.print({ kind: "info", text: unsaved(ctx.dirtyCount, "use") });
  let answer: TerminalResult;
  try {
    answer = await ctx.terminal(ctx.attemptId, c.line);
  } catch (e) {
    record("failed");
    ctx.print({ kind: "error", text: `Not sent: ${formatError(e)}` });
    if (!c.check.ok) {
      const allowed = c.check.allowed.length ? `\n${allowedBlock(c.check.allowed)}` : "";
      ctx.print({ kind: "meta", text: `${c.check.message}${allowed}` });
    }
    return;
  }
  const { outcome, lines } = sandboxAnswerLines(answer);
  record(outcome);
  lines.forEach(ctx.print);
}
