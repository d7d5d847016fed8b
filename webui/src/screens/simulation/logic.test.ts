import { describe, expect, it } from "vitest";
import { PROVISION_STEPS } from "../../lib/labels";
import { chatSummary, leftOutText, parseProblems, syncWarning } from "./panelTexts";
import { consentSentence, freshProvision, onBeginFailed, onProgress, PROVISION_FAILED } from "./provisioning";
import {
  editorLanguage,
  fileIcon,
  formatDuration,
  groupFiles,
  isReadOnly,
  paletteItems,
  parseMilestone,
  recoveryNote,
  remainingLabel,
  WORKSPACE_ACTIONS,
} from "./workspaceLogic";

const FAILURE = { code: "platform_error", ref: "VARNEX-E1007", message: "fetch session: could not reach Varnex" };

describe("provisioning state", () => {
  it("a failure before any event leaves every step waiting and shows the command's text with its reference", () => {
    const s = onBeginFailed(freshProvision(), FAILURE);
    expect(Object.values(s.steps)).toEqual(PROVISION_STEPS.map(() => "pending"));
    expect(s.failedStep).toBeNull();
    expect(s.error).toBe("fetch session: could not reach Varnex (VARNEX-E1007)");
  });

  it.each([
    ["a failed event without message", [{ step: "fetch", state: "failed" }], "fetch", PROVISION_FAILED],
    ["an empty message", [{ step: "fetch", state: "failed", message: "" }], "fetch", PROVISION_FAILED],
    [
      "two failures: the second step is marked, the first keeps its state",
      [
        { step: "preflight", state: "failed", message: "disk full" },
        { step: "runtime", state: "failed", message: "python missing" },
      ],
      "runtime",
      "python missing",
    ],
  ])("%s", (_n, events, failedStep, error) => {
    let s = freshProvision();
    for (const e of events) s = onProgress(s, e);
    s = onBeginFailed(s, FAILURE);
    expect(s.failedStep).toBe(failedStep);
    expect(s.error).toBe(error);
    for (const e of events) expect(s.steps[e.step]).toBe("failed");
  });

  it.each([
    ["an unknown step", { step: "teleport", state: "ok" }],
    ["an unknown state", { step: "fetch", state: "exploded" }],
    ["no payload", null],
  ])("%s changes nothing", (_n, event) => {
    const s = freshProvision();
    expect(onProgress(s, event)).toBe(s);
  });

  it("a later state replaces an earlier one", () => {
    let s = onProgress(freshProvision(), { step: "version", state: "started" });
    s = onProgress(s, { step: "version", state: "ok" });
    expect(s.steps.version).toBe("ok");
    expect(s.error).toBeNull();
  });
});

describe("consent sentence", () => {
  const text = (v: Parameters<typeof consentSentence>[0]) => consentSentence(v).map((p) => (p.bold ? `**${p.text}**` : p.text)).join("");
  it.each([
    [{ title: "Billing API", organization: "Acme", duration_minutes: 90 }, "This is a hiring simulation: **Billing API** from **Acme** · about 90 minutes."],
    [{ title: "Billing API", organization: null, duration_minutes: 0 }, "This is a hiring simulation: **Billing API**."],
    [{}, "This is a hiring simulation: **your assignment**."],
  ])("%j", (view, want) => expect(text(view)).toBe(want));
});

describe("clock texts", () => {
  it.each([
    [0, "00:00"],
    [245_000, "04:05"],
    [3_723_000, "1:02:03"],
    [59_999, "00:59"],
  ])("formatDuration(%d) is %s", (ms, want) => expect(formatDuration(ms)).toBe(want));

  const now = Date.parse("2026-12-15T10:00:00Z");
  it.each([
    [null, "Untimed task"],
    ["2026-12-15T10:30:05Z", "30:05 remaining"],
    ["2026-12-15T09:00:00Z", "00:00 remaining"],
  ])("ends_at %s reads %s", (end, want) => expect(remainingLabel(end, now)).toBe(want));
});

describe("files", () => {
  it.each([
    ["a.py", "🐍", "python"],
    ["src/App.TSX", "📘", "plaintext"],
    ["x.ts", "📘", "plaintext"],
    ["x.jsx", "📙", "plaintext"],
    ["README.md", "📝", "markdown"],
    ["c.yml", "⚙️", "yaml"],
    ["c.yaml", "⚙️", "yaml"],
    ["p.json", "⚙️", "json"],
    ["Makefile", "📄", "plaintext"],
  ])("%s: icon %s, language %s", (path, icon, lang) => {
    expect(fileIcon(path)).toBe(icon);
    expect(editorLanguage(path)).toBe(lang);
  });

  it("groups by full folder: top-level first, a/b/c.py only under a/b", () => {
    const groups = groupFiles([{ path: "a/b/c.py" }, { path: "z.md" }, { path: "a/d.py" }, { path: "B/e.py" }]);
    expect(groups.map((g) => [g.folder, g.files.map((f) => f.path)])).toEqual([
      ["", ["z.md"]],
      ["B", ["B/e.py"]],
      ["a", ["a/d.py"]],
      ["a/b", ["a/b/c.py"]],
    ]);
  });

  it.each([
    ["sess-1", "BRIEF.md", true],
    ["sess-1", "tests/test_a.py", false],
    ["sample-retry", "tests/checks.mjs", true],
    ["sample-retry", "src/retry.mjs", false],
    ["sample-retry", "BRIEF.md", true],
  ])("read-only in %s: %s is %s", (id, path, want) => expect(isReadOnly(id, path)).toBe(want));
});

describe("palette", () => {
  const files = Array.from({ length: 12 }, (_, i) => ({ path: `src/f${i}.py` }));
  it("a blank query lists the first 8 files and all six actions", () => {
    const items = paletteItems(files, "  ");
    expect(items.filter((i) => i.type === "file")).toHaveLength(8);
    expect(items.filter((i) => i.type === "action").map((i) => (i.type === "action" ? i.id : ""))).toEqual(WORKSPACE_ACTIONS.map((a) => a.id));
  });

  it('"rt" matches "Run tests" through its hint and paths with an r before a t', () => {
    const items = paletteItems([{ path: "src/retry.py" }, { path: "main.py" }, { path: "tr.md" }], "RT");
    expect(items.filter((i) => i.type === "file").map((i) => (i.type === "file" ? i.path : ""))).toEqual(["src/retry.py"]);
    const actions = items.filter((i) => i.type === "action").map((i) => (i.type === "action" ? i.id : ""));
    expect(actions).toContain("run-tests");
    expect(actions).not.toContain("sync");
  });

  it("a query that matches nothing gives no items", () => expect(paletteItems(files, "qqq")).toEqual([]));
});

describe("milestones and recovery", () => {
  it.each([
    ['{"milestones":[{"id":"m1","title":"Add caching","body":"Cache reads."},{"id":"m2"}]}', { id: "m1", title: "Add caching", body: "Cache reads." }],
    ['{"milestones":[]}', null],
    ["not json", null],
    ['{"milestones":{}}', null],
  ])("%s", (text, want) => expect(parseMilestone(text)).toEqual(want));

  it.each([
    [{ kind: "resume_active", unsynced_paths: ["a.py"] }, "Recovered 1 unsynced file from before the restart — saved on this device, not yet acknowledged by the server."],
    [{ kind: "resume_active", unsynced_paths: ["a.py", "b.py"] }, "Recovered 2 unsynced files from before the restart — saved on this device, not yet acknowledged by the server."],
    [{ kind: "resume_active", unsynced_paths: [] }, null],
    [{ kind: "none", unsynced_paths: ["a.py"] }, null],
  ])("%j", (status, want) => expect(recoveryNote(status)).toBe(want));
});

describe("problems in test output", () => {
  it("60 tracebacks give 50 problems", () => {
    const out = Array.from({ length: 60 }, (_, i) => `  File "src/m.py", line ${i + 1}, in f${i}`).join("\n");
    const problems = parseProblems(out, "");
    expect(problems).toHaveLength(50);
    expect(problems[0]).toEqual({ file: "src/m.py", line: 1, text: "in f0" });
  });

  it("a FAILED line gives the file before :: and line 0, after the tracebacks", () => {
    const problems = parseProblems(
      "FAILED tests/test_api.py::test_retry - AssertionError: assert 3 == 4\n",
      'Traceback:\n  File "app.py", line 9, in main\nERROR tests/test_db.py - ' + "x".repeat(200),
    );
    expect(problems).toEqual([
      { file: "app.py", line: 9, text: "in main" },
      { file: "tests/test_api.py", line: 0, text: "AssertionError: assert 3 == 4" },
      { file: "tests/test_db.py", line: 0, text: "x".repeat(120) },
    ]);
  });
});

describe("submission texts", () => {
  const sum = (phase: string, dirty: string[] = []) => ({ phase, dirty_paths: dirty, last_error: null, conflict_server_rev: null });
  it.each([
    [sum("conflict"), /^A sync conflict is unresolved/],
    [sum("sync_failed"), /^Remote sync failed/],
    [sum("saved_local", ["a"]), /^1 file is saved on this device but not yet acknowledged/],
    [sum("saved_local", ["a", "b"]), /^2 files are saved on this device/],
  ])("sync warning %#", (s, want) => expect(syncWarning(s)).toMatch(want));

  it.each([[sum("synced")], [sum("saved_local")], [null]])("no warning %#", (s) => expect(syncWarning(s)).toBeNull());

  const entry = (path: string, reason: string) => ({ path, reason });
  it.each([
    [null, null],
    [[], null],
    [[entry("app", "not_text")], "1 file is not synced: app — it is not text"],
    [
      [entry(".git/", "tool_folder"), entry("app", "not_text"), entry("logo.png", "not_text")],
      "3 files are not synced: .git/ — it is a tool's own folder; app, logo.png — they are not text",
    ],
    [
      [entry(".venv/bin/python3", "link"), entry("a\\b.txt", "name"), entry("d/".repeat(40), "too_deep")],
      "3 files are not synced: .venv/bin/python3 — it is a link, and links are not followed; " +
        "a\\b.txt — its name cannot be synced (it holds \\, : or .., or letters that are not UTF-8); rename it; " +
        `${"d/".repeat(14)}d…${"/d".repeat(14)}/ — it lies more than 255 folders deep`,
    ],
    [
      Array.from({ length: 9 }, (_, i) => entry(`__pycache__/m${i}.pyc`, "not_text")).concat([entry("vm.img", "too_large")]),
      "10 files are not synced: " +
        Array.from({ length: 6 }, (_, i) => `__pycache__/m${i}.pyc`).join(", ") +
        " — they are not text; and 4 more",
    ],
  ])("what is left out %#", (entries, want) => expect(leftOutText(entries)).toBe(want));

  it.each([
    [[], { candidateMessages: 0, stakeholderMessages: 0, threadFlaggedForReview: false }],
    [[{ sender: "candidate" }, { sender: "stakeholder" }, { sender: "system" }], { candidateMessages: 1, stakeholderMessages: 2, threadFlaggedForReview: true }],
  ])("chat summary %#", (msgs, want) => expect(chatSummary(msgs)).toEqual(want));
});
