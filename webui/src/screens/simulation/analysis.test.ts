import { describe, expect, it } from "vitest";
import { memoryStore } from "../../lib/memoryStore";
import type { KeyValueStore } from "../../lib/storage";
import { analyse, compareFile, ensureBaseline, findLeftovers, isTestFile, pythonFunctions, runAnalysis, type FileText } from "./analysis";

const body = (n: number, indent = "    ") => Array.from({ length: n }, (_, i) => `${indent}x${i} = ${i}`).join("\n");
const source = (files: FileText[]) => {
  let reads = 0;
  return {
    files,
    get reads() {
      return reads;
    },
    listFiles: async () => files.map((f) => ({ path: f.path })),
    readFile: async (path: string) => {
      reads++;
      const f = files.find((x) => x.path === path);
      if (!f || f.content === "\u0000unreadable") throw { message: "cannot read" };
      return { content: f.content };
    },
  };
};

describe("python definitions", () => {
  it("a stretch ends at the next definition of any kind; classes come last", () => {
    const text = ["class Store:", "    pass", "def load():", "    a = 1", "    b = 2", "class Other:", "    x = 1", "def save():", "    return 1"].join("\n");
    const fns = pythonFunctions(text).functions;
    expect(fns.map((f) => [f.name, f.kind, f.startLine, f.endLine, f.length])).toEqual([
      ["load", "function", 3, 5, 2],
      ["save", "function", 8, 9, 1],
      ["Store", "class", 1, 1, 0],
      ["Other", "class", 6, 6, 0],
    ]);
  });

  it("a def indented under a class is a method", () => {
    const fns = pythonFunctions("class A:\n    def get(self):\n        return 1\ndef top():\n    pass").functions;
    expect(fns.map((f) => [f.name, f.kind])).toEqual([
      ["get", "method"],
      ["top", "function"],
      ["A", "class"],
    ]);
  });

  it.each([
    ["one tab", "\tx = 1", 0],
    ["two tabs", "\t\tx = 1", 1],
    ["eight spaces", "        x = 1", 1],
    ["sixteen spaces", "                x = 1", 3],
  ])("under a def at indent 0, %s nests at %d", (_n, line, depth) => {
    expect(pythonFunctions(`def f():\n${line}`).functions[0]!.maxNesting).toBe(depth);
  });

  it("blank lines and comments are not counted; try and except are error handling", () => {
    const [f] = pythonFunctions("def f():\n\n    # note\n    try:\n        g()\n    except ValueError:\n        pass").functions;
    expect(f).toMatchObject({ length: 4, hasErrorHandling: true });
    expect(pythonFunctions("def f():\n    trying = 1\n    exceptional = 2").functions[0]!.hasErrorHandling).toBe(false);
  });

  it.each([
    ["getValue", true],
    ["get_value", false],
    ["readCSV", false],
    ["parseJSON", false],
    ["loadV2Data", true],
  ])("naming issue for %s: %s", (name, issue) => {
    expect(pythonFunctions(`def ${name}():\n    pass`).namingIssues.length > 0).toBe(issue);
  });
});

describe("leftovers and test files", () => {
  it.each([
    ["# TODO: handle the empty cart", "TODO: handle the empty cart"],
    ["x = 1  # HACK", "HACK"],
    ["// FIXME   spaces around  ", "FIXME: spaces around"],
    ["TODOS are not a marker", null],
    [`# XXX: ${"y".repeat(100)}`, `XXX: ${"y".repeat(80)}`],
  ])("%s", (line, want) => {
    const got = findLeftovers(line);
    expect(got.length ? got[0]!.text : null).toBe(want);
  });

  it.each([
    ["tests/helpers.py", false],
    ["src/tests/helpers.py", true],
    ["tests/test_api.py", true],
    ["pkg/api_test.py", true],
    ["web/app.spec.ts", true],
    ["__tests__/x.js", false],
    ["web/src/__tests__/x.js", true],
    ["src/contest.py", false],
  ])("%s is a test file: %s", (path, want) => expect(isTestFile(path)).toBe(want));
});

describe("comparison with the baseline", () => {
  it.each([
    ["reordered lines", "a\nb\nc", "c\na\nb", { changed: true, linesAdded: 0, linesRemoved: 0 }],
    ["a duplicated line", "a\nb", "a\nb\nb", { changed: true, linesAdded: 1, linesRemoved: 0 }],
    ["a replaced line", "a\nb", "a\nc", { changed: true, linesAdded: 1, linesRemoved: 1 }],
    ["the same text", "a", "a", { changed: false, linesAdded: 0, linesRemoved: 0 }],
  ])("%s", (_n, before, now, want) => expect(compareFile(now, before)).toEqual(want));

  it.each([
    ["a new file with text", "x = 1", true],
    ["a new blank file", "  \n", false],
  ])("%s counts as changed: %s, with no lines added", (_n, text, changed) => {
    expect(compareFile(text, undefined)).toEqual({ changed, linesAdded: 0, linesRemoved: 0 });
  });

  it("a new file's functions all count as added; removed ones are listed; the key order is fixed", () => {
    const base = [{ path: "app.py", content: "def old():\n    pass\ndef keep():\n    pass" }];
    const now = [
      { path: "app.py", content: "def keep():\n    pass\ndef fresh():\n    pass" },
      { path: "new.py", content: "def made():\n    pass" },
      { path: "tests/test_app.py", content: "from app import fresh\ndef test_fresh():\n    fresh()" },
    ];
    const r = analyse(base, now, new Date("2026-12-15T10:00:00Z"));
    expect(Object.keys(r)).toEqual([
      "generatedAt",
      "fileCount",
      "filesChanged",
      "totalLinesAdded",
      "totalLinesRemoved",
      "files",
      "functionsAdded",
      "functionsRemoved",
      "coverage",
      "signals",
      "scope",
    ]);
    expect(r.functionsAdded).toEqual([
      { file: "app.py", name: "fresh", kind: "function" },
      { file: "new.py", name: "made", kind: "function" },
      { file: "tests/test_app.py", name: "test_fresh", kind: "function" },
    ]);
    expect(r.functionsRemoved).toEqual([{ file: "app.py", name: "old" }]);
    expect(r.coverage).toEqual([
      { functionName: "keep", file: "app.py", referencedByTests: [] },
      { functionName: "fresh", file: "app.py", referencedByTests: ["tests/test_app.py"] },
      { functionName: "made", file: "new.py", referencedByTests: [] },
    ]);
    expect(r.signals.testFiles).toEqual(["tests/test_app.py"]);
  });

  it.each([
    [40, true],
    [39, false],
  ])("a function of %d counted lines is long: %s", (n, long) => {
    const r = analyse([], [{ path: "m.py", content: `def f():\n${body(n)}` }]);
    expect(r.signals.longFunctions.length > 0).toBe(long);
  });

  it.each([
    [10, true],
    [9, false],
  ])("a %d-line function without try/except is reported: %s", (n, reported) => {
    const r = analyse([], [{ path: "m.py", content: `def f():\n${body(n)}` }]);
    expect(r.signals.missingErrorHandling.length > 0).toBe(reported);
  });

  it("script files: every function counts as added, error handling is file-wide", () => {
    const r = analyse([{ path: "a.js", content: "function a() {}" }], [{ path: "a.js", content: "export async function a() {}\nconst b = async (x) => { try { x() } catch {} }" }]);
    expect(r.files[0]!.functions.map((f) => [f.name, f.hasErrorHandling])).toEqual([
      ["a", true],
      ["b", true],
    ]);
    expect(r.functionsAdded.map((f) => f.name)).toEqual(["a", "b"]);
  });
});

describe("baseline", () => {
  it("the first analysis reports no change; a later one sees the edit; unreadable files are left out", async () => {
    const src = source([
      { path: "a.py", content: "def f():\n    pass" },
      { path: "bin.dat", content: "\u0000unreadable" },
    ]);
    const store = memoryStore();
    const first = await runAnalysis("s1", src, store);
    expect(first).toMatchObject({ fileCount: 1, filesChanged: 0, functionsAdded: [] });
    src.files[0]!.content = "def f():\n    pass\ndef g():\n    pass";
    const second = await runAnalysis("s1", src, store);
    expect(second.filesChanged).toBe(1);
    expect(second.functionsAdded).toEqual([{ file: "a.py", name: "g", kind: "function" }]);
    expect(JSON.parse(store.data.get("varnex-baseline-s1")!)).toEqual([{ path: "a.py", content: "def f():\n    pass" }]);
  });

  it("a stored value that is not JSON is replaced by a fresh baseline", async () => {
    const store = memoryStore({ "varnex-baseline-s2": "{oops" });
    const base = await ensureBaseline("s2", source([{ path: "a.py", content: "x" }]), store);
    expect(base).toEqual([{ path: "a.py", content: "x" }]);
    expect(store.data.get("varnex-baseline-s2")).toBe('[{"path":"a.py","content":"x"}]');
  });

  it("a baseline that storage refuses stays in memory for the session, so later runs compare with it", async () => {
    const full: KeyValueStore = {
      getItem: () => null,
      setItem: () => {
        throw new Error("quota");
      },
    };
    const src = source([{ path: "a.py", content: "v1" }]);
    await ensureBaseline("s3", src, full);
    src.files[0]!.content = "v2";
    const r = await runAnalysis("s3", src, full);
    expect(r.filesChanged).toBe(1);
  });

  it("a session without an id uses the key of the unknown session", async () => {
    const store = memoryStore();
    await ensureBaseline(null, source([]), store);
    expect(store.data.has("varnex-baseline-unknown")).toBe(true);
  });
});
