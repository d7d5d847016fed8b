import { describe, expect, it, vi } from "vitest";
import { memoryStore } from "../../../lib/memoryStore";
import { createSampleApi, installSample, NO_LIVE_REPLIES, READ_ONLY_TEXT, SAMPLE_FILES_KEY, SIGNED_IN_ONLY, sampleTestResult } from "./sampleApi";

const PASS_OUT = [
  "PASS first attempt uses the base delay",
  'VARNEX_SAMPLE_RESULT=[{"id":"a","origin":"provided","outcome":"passed"},{"id":"b","origin":"provided","outcome":"failed","message":"x"}]',
  "",
].join("\n");

describe("sample files", () => {
  it.each(["BRIEF.md", "tests/checks.mjs"])("saving %s is refused", async (path) => {
    const s = createSampleApi(memoryStore(), vi.fn());
    await expect(s.writeFile(path, "x", 0)).rejects.toEqual({ message: READ_ONLY_TEXT });
  });

  it("a stale revision is a revision conflict without message or reference", async () => {
    const s = createSampleApi(memoryStore(), vi.fn());
    await expect(s.writeFile("src/retry.mjs", "x", 3)).rejects.toEqual({ code: "revision_conflict" });
  });

  it("a save raises the revision and survives reopening; only the editable file is taken from storage", async () => {
    const store = memoryStore();
    const s = createSampleApi(store, vi.fn());
    expect(await s.writeFile("src/retry.mjs", "export const x = 1;\n", 0)).toEqual({ path: "src/retry.mjs", content: "export const x = 1;\n", rev: 1 });
    const saved = JSON.parse(store.data.get(SAMPLE_FILES_KEY)!);
    expect(Object.keys(saved)).toEqual(["src/retry.mjs", "tests/checks.mjs", "BRIEF.md"]);
    saved["BRIEF.md"].content = "tampered";
    store.setItem(SAMPLE_FILES_KEY, JSON.stringify(saved));
    const again = createSampleApi(store, vi.fn());
    expect(await again.readFile("src/retry.mjs")).toMatchObject({ content: "export const x = 1;\n", rev: 1 });
    expect((await again.readFile("BRIEF.md")).content).toMatch(/^# Make service retries predictable/);
    expect(await again.workspaceFingerprint()).toBe("1");
  });

  it("a storage failure fails the save and leaves the memory copy unchanged", async () => {
    const s = createSampleApi(memoryStore({}, true), vi.fn());
    await expect(s.writeFile("src/retry.mjs", "x", 0)).rejects.toHaveProperty("message");
    expect((await s.readFile("src/retry.mjs")).rev).toBe(0);
  });

  it("lists the three files with their UTF-16 lengths; an unknown path is not found", async () => {
    const s = createSampleApi(memoryStore(), vi.fn());
    const list = await s.listFiles();
    expect(list.map((f) => f.path)).toEqual(["src/retry.mjs", "tests/checks.mjs", "BRIEF.md"]);
    expect(list[0]!.bytes).toBe((await s.readFile("src/retry.mjs")).content.length);
    await expect(s.readFile("nope")).rejects.toEqual({ message: "Sample file not found" });
  });

  it("events count up from one; team replies are refused", async () => {
    const s = createSampleApi(memoryStore(), vi.fn());
    expect(await s.appendEvent("tests_run", {})).toBe(1);
    expect(await s.appendEvent("file_saved", { path: "a" })).toBe(2);
    expect((await s.getEvents()).map((e) => [e.seq, e.kind])).toEqual([
      [1, "tests_run"],
      [2, "file_saved"],
    ]);
    await expect(s.sendMessage()).rejects.toEqual({ message: NO_LIVE_REPLIES });
  });
});

describe("sample test runs", () => {
  it("runs the last saved text and turns the marker line into results", async () => {
    const native = vi.fn(async () => ({ stdout: PASS_OUT, stderr: "", exit_code: 1, duration_ms: 40 }));
    const s = createSampleApi(memoryStore(), native);
    await s.writeFile("src/retry.mjs", "saved text", 0);
    const r = await s.runTests();
    expect(native).toHaveBeenCalledWith("saved text");
    expect(r).toMatchObject({ mode: "local", status: "completed", passed: 1, failed: 1, total: 2, errors: 0, workspace_fingerprint: "1", suite_version: "sample-1", truncated: false });
    expect(r.stdout).not.toContain("VARNEX_SAMPLE_RESULT=");
  });

  it.each([
    ["no marker line", "PASS x\n", "runtime_error", 0],
    ["an empty output", "", "runtime_error", 0],
  ])("%s gives %s with no results", (_n, stdout, status, total) => {
    expect(sampleTestResult({ stdout, stderr: "" }, "0")).toMatchObject({ status, total, tests: [] });
  });

  it("a marker whose JSON does not parse fails the run", () => {
    expect(() => sampleTestResult({ stdout: "VARNEX_SAMPLE_RESULT={bad", stderr: "" }, "0")).toThrow();
  });

  it("output of 65,536 characters or more is marked truncated", () => {
    expect(sampleTestResult({ stdout: "x".repeat(65536), stderr: "" }, "0").truncated).toBe(true);
  });
});

describe("installing the sample", () => {
  it("every other method fails with the signed-in text and the real methods come back", async () => {
    const real = { listFiles: vi.fn(), submit: vi.fn(), readFile: vi.fn() };
    const group: Record<string, unknown> = { ...real };
    const restore = installSample(group, createSampleApi(memoryStore(), vi.fn()));
    await expect((group.submit as () => Promise<unknown>)()).rejects.toEqual({ message: SIGNED_IN_ONLY });
    expect(await (group.listFiles as () => Promise<unknown[]>)()).toHaveLength(3);
    restore();
    expect(group).toEqual(real);
  });
});
