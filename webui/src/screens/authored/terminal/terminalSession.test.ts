import { describe, expect, it } from "vitest";
import type { TerminalResult } from "../types";
import type { TerminalTests, TerminalTestsRun } from "./terminalTypes";
import {
  classifyTerminalLine,
  durationText,
  enterTerminalLine,
  helpText,
  suggestionInput,
  terminalSuggestions,
  TerminalHistory,
  type TerminalLine,
} from "./terminalSession";

const TEST_CMD = "python -m unittest  discover -s tests";

describe("classifyTerminalLine", () => {
  it.each([
    ["   ", "empty"],
    [" help ", "help"],
    ["clear", "clear"],
    ["cls", "clear"],
    ["test", "test"],
    ["python   -m unittest discover  -s tests", "test"],
    ["python app.py", "sandbox"],
    ["Help me", "sandbox"],
  ])("%j is %s", (input, kind) => {
    expect(classifyTerminalLine(input, TEST_CMD, "python-stdlib").kind).toBe(kind);
  });

  it("carries the normalised line and its check", () => {
    expect(classifyTerminalLine("  ls   |  grep x ", TEST_CMD, "python-stdlib")).toMatchObject({
      kind: "sandbox",
      line: "ls | grep x",
      check: { ok: false, code: "shell_syntax" },
    });
    expect(classifyTerminalLine("python  app.py", TEST_CMD, "python-stdlib")).toMatchObject({
      line: "python app.py",
      check: { ok: true, argv: ["python", "app.py"] },
    });
  });
});

describe("terminal history", () => {
  it("recalls from the newest, stops at the oldest and empties past the newest", () => {
    const h = new TerminalHistory();
    expect(h.up()).toBeNull();
    for (const t of ["one", "two", "three"]) h.add(t);
    expect([h.up(), h.up()]).toEqual(["three", "two"]);
    expect([h.up(), h.up()]).toEqual(["one", "one"]);
    expect([h.down(), h.down(), h.down(), h.down()]).toEqual(["two", "three", "", ""]);
    h.up();
    h.reset();
    expect(h.up()).toBe("three");
  });

  it("keeps the last 50 lines", () => {
    const h = new TerminalHistory();
    for (let i = 1; i <= 55; i++) h.add(`c${i}`);
    let oldest: string | null = null;
    for (let i = 0; i < 60; i++) oldest = h.up();
    expect(oldest).toBe("c6");
  });
});

describe("suggestions and help", () => {
  it.each([
    ["python-stdlib", ["test", "python -m unittest", "python -m unittest discover", "python -m py_compile", "python -m compileall", "python"]],
    ["node-stdlib", ["test", "node --test", "node --check", "node", "npm test"]],
    [null, []],
  ])("%s offers %j", (env, want) => {
    expect(terminalSuggestions(env)).toEqual(want);
  });

  it.each([
    ["test", "test"],
    ["npm test", "npm test"],
    ["python -m unittest", "python -m unittest "],
  ])("%s puts %j into the input", (start, want) => {
    expect(suggestionInput(start)).toBe(want);
  });

  it("lists the environment's usage, and leaves it out without a terminal environment", () => {
    expect(helpText("npm test", "node-stdlib").split("\n")).toEqual([
      `"test" runs the public tests on Varnex's test runner (npm test), like the Tests tab.`,
      "Other approved commands run in Varnex's isolated sandbox against your saved files. Nothing runs on this computer, and there is no shell: pipes, redirects and installs are refused.",
      "Allowed here:",
      "  test",
      "  node --test [path ...]",
      "  node --check <file.js>",
      "  node <file.js|.mjs|.ts> [args ...]",
      "  npm test, npm run <script> (only scripts declared in the task's starter package.json)",
      `"clear" empties the panel. Up and Down recall earlier commands.`,
    ]);
    const bare = helpText("make test", null);
    expect(bare).not.toContain("Allowed here:");
    expect(bare.split("\n")).toHaveLength(3);
  });

  it.each([
    [1234, "1.2 s"],
    [9999, "10.0 s"],
    [10_000, "10 s"],
    [61_499, "61 s"],
    [null, ""],
  ])("%s ms reads %j", (ms, want) => {
    expect(durationText(ms)).toBe(want);
  });
});

// A scripted terminal, test controller and activity log around one entered line.
function session(over: {
  env?: "python-stdlib" | "node-stdlib" | null;
  dirty?: number;
  answer?: TerminalResult | Error;
  refusal?: string | null;
  run?: TerminalTestsRun | null;
  recordFails?: boolean;
} = {}) {
  const printed: TerminalLine[] = [];
  const sent: string[] = [];
  const recorded: unknown[] = [];
  let cleared = 0;
  const tests: TerminalTests = {
    busy: false,
    refusal: () => over.refusal ?? null,
    run: async () => (over.run === undefined ? { status: "ran", output: "OK", statusText: "3 of 3 public tests passed" } : over.run),
  };
  const history = new TerminalHistory();
  const ctx = {
    attemptId: "att-1",
    testCommand: TEST_CMD,
    environment: over.env === undefined ? ("python-stdlib" as const) : over.env,
    tests,
    dirtyCount: over.dirty ?? 0,
    terminal: async (_id: string, input: string) => {
      sent.push(input);
      const a = over.answer ?? { outcome: "completed", stdout: "hi\n", stderr: "", exitCode: 0, durationMs: 1234, isolated: true };
      if (a instanceof Error) throw { code: "execution", ref: "VARNEX-E1009", message: a.message };
      return a;
    },
    record: async (_id: string, event: unknown) => {
      recorded.push(event);
      if (over.recordFails) throw new Error("disk full");
    },
    print: (l: TerminalLine) => printed.push(l),
    clear: () => cleared++,
    history,
  };
  return { ctx, printed, sent, recorded, history, cleared: () => cleared };
}

const outcomeOf = (recorded: unknown[]) => recorded.map((e) => (e as { outcome: string }).outcome);

describe("entering a line", () => {
  it("still sends a refused line, prints the platform's refusal and records it as refused", async () => {
    const s = session({ answer: { outcome: "refused", message: "Pipes are not available.", allowed: ["test", "python <file.py>"] } });
    await enterTerminalLine("ls  | grep x", s.ctx);
    expect(s.sent).toEqual(["ls | grep x"]);
    expect(s.printed).toEqual([
      { kind: "input", text: "ls  | grep x" },
      { kind: "error", text: "Refused, not run. Pipes are not available." },
      { kind: "meta", text: "Allowed here:\n  test\n  python <file.py>" },
    ]);
    expect(s.recorded).toEqual([{ kind: "terminal_command", command: "ls | grep x", outcome: "refused" }]);
  });

  it.each<[string, TerminalResult, "ran" | "failed" | "refused", TerminalLine[]]>([
    [
      "a completed run",
      { outcome: "completed", stdout: "hi", stderr: "warn", exitCode: 2, durationMs: 12_345, isolated: true, truncated: true },
      "ran",
      [
        { kind: "output", text: "hi" },
        { kind: "stderr", text: "warn" },
        { kind: "meta", text: "Exit code 2 · 12 s in Varnex's sandbox · output cut at 64 KB per stream" },
      ],
    ],
    [
      "a timeout on a local runner",
      { outcome: "timeout", message: "", stdout: "", exitCode: null, durationMs: 3000, isolated: false },
      "ran",
      [{ kind: "meta", text: "Stopped: time limit reached · 3.0 s on a local development runner (not isolated)" }],
    ],
    [
      "an unknown exit code and duration",
      { outcome: "completed" },
      "ran",
      [{ kind: "meta", text: "Exit code unknown · in Varnex's sandbox" }],
    ],
    [
      "a platform failure without a message",
      { outcome: "infrastructure_error" },
      "failed",
      [{ kind: "error", text: "The sandbox could not run the command. This is a platform problem, not a result about your code." }],
    ],
    ["a refusal without a message", { outcome: "refused" }, "refused", [{ kind: "error", text: "Refused, not run." }]],
  ])("prints %s and records it", async (_what, answer, outcome, lines) => {
    const s = session({ answer });
    await enterTerminalLine("python app.py", s.ctx);
    expect(s.printed.slice(1)).toEqual(lines);
    expect(outcomeOf(s.recorded)).toEqual([outcome]);
  });

  it("mentions unsaved files only for an accepted command", async () => {
    const ok = session({ dirty: 2 });
    await enterTerminalLine("python app.py", ok.ctx);
    expect(ok.printed[1]).toEqual({ kind: "info", text: "2 unsaved files are not included. Save first to use your latest edits." });
    const refused = session({ dirty: 2, answer: { outcome: "refused", message: "No." } });
    await enterTerminalLine("python -c x", refused.ctx);
    expect(refused.printed.map((l) => l.kind)).toEqual(["input", "error"]);
  });

  it("shows a send failure with the page's own refusal and records it as failed", async () => {
    const s = session({ answer: new Error("type a command of up to 4,000 characters") });
    await enterTerminalLine("pip install x", s.ctx);
    expect(s.printed.slice(1)).toEqual([
      { kind: "error", text: "Not sent: type a command of up to 4,000 characters (VARNEX-E1009)" },
      expect.objectContaining({ kind: "meta", text: expect.stringMatching(/^Installing packages is not available\..*\nAllowed here:\n {2}test\n/s) }),
    ]);
    expect(outcomeOf(s.recorded)).toEqual(["failed"]);
  });

  it.each<[string, Partial<Parameters<typeof session>[0]>, string, TerminalLine[]]>([
    [
      "runs the public tests with the unsaved note",
      { dirty: 1 },
      "ran",
      [
        { kind: "info", text: "1 unsaved file is not included. Save first to test your latest edits." },
        { kind: "info", text: "Sending the project folder to Varnex's test runner…" },
        { kind: "output", text: "OK" },
        { kind: "info", text: "3 of 3 public tests passed" },
      ],
    ],
    [
      "prints a run that did not finish as an error",
      { run: { status: "timeout", output: "", statusText: "The tests did not finish within the time limit." } },
      "ran",
      [
        { kind: "info", text: "Sending the project folder to Varnex's test runner…" },
        { kind: "error", text: "The tests did not finish within the time limit." },
      ],
    ],
    [
      "reports a run that did not start",
      { run: null },
      "failed",
      [
        { kind: "info", text: "Sending the project folder to Varnex's test runner…" },
        { kind: "error", text: "The run did not start. See the Tests tab for the reason." },
      ],
    ],
    [
      "refuses while the controller says so",
      { refusal: "No public test runs are left. You can still submit." },
      "refused",
      [{ kind: "error", text: "No public test runs are left. You can still submit." }],
    ],
  ])("test %s", async (_what, over, outcome, lines) => {
    const s = session(over);
    await enterTerminalLine("test", s.ctx);
    expect(s.sent).toEqual([]);
    expect(s.printed.slice(1)).toEqual(lines);
    expect(s.recorded).toEqual([{ kind: "terminal_command", command: "test", outcome }]);
  });

  it("handles help and clear in the page: clear is neither echoed, kept nor recorded", async () => {
    const s = session({ env: null });
    await enterTerminalLine("help", s.ctx);
    await enterTerminalLine("clear", s.ctx);
    await enterTerminalLine("   ", s.ctx);
    expect(s.printed.map((l) => l.kind)).toEqual(["input", "info"]);
    expect(s.printed[1]!.text).not.toContain("Allowed here:");
    expect(s.cleared()).toBe(1);
    expect(s.recorded).toEqual([]);
    expect(s.sent).toEqual([]);
    expect([s.history.up(), s.history.up()]).toEqual(["help", "help"]);
  });

  it("ignores a failing activity record", async () => {
    const s = session({ recordFails: true });
    await expect(enterTerminalLine("python app.py", s.ctx)).resolves.toBeUndefined();
    expect(s.printed.at(-1)).toEqual({ kind: "meta", text: "Exit code 0 · 1.2 s in Varnex's sandbox" });
  });
});
