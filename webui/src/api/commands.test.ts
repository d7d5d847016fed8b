import { beforeEach, describe, expect, it, vi } from "vitest";
import table from "./commands.json";

const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
let answer: unknown = null;
vi.mock("./channel", () => ({
  invoke: (name: string, args: Record<string, unknown>) => {
    calls.push({ name, args });
    return Promise.resolve(answer);
  },
}));
const { groups, api, authoredApi, projectsApi, reportsApi, collectApi } = await import("./commands");

type Method = (...a: unknown[]) => Promise<unknown>;
const P = Array.from({ length: 8 }, (_, i) => `p${i}`);
const byName = new Map(table.map((c) => [c.name, c]));

// Methods whose argument object is not a copy of their parameters in order;
// their exact payloads are checked in the table further down.
const shaped = new Set([
  "api.writeFile",
  "api.appendEvent",
  "projectsApi.uploadPreview",
  "projectsApi.uploadSave",
  "projectsApi.openFolder",
  "collectApi.git",
]);

const methods = Object.entries(groups).flatMap(([g, obj]) =>
  Object.entries(obj as Record<string, Method>).map(([m, fn]) => ({ id: `${g}.${m}`, fn })),
);

beforeEach(() => {
  calls.length = 0;
  answer = null;
});

describe("every wrapper calls one command with its exact keys", () => {
  it.each(methods)("$id", async ({ id, fn }) => {
    await fn(...P);
    expect(calls).toHaveLength(1);
    const { name, args } = calls[0]!;
    const row = byName.get(name);
    expect(row, `${id} calls ${name}, which is not a command`).toBeDefined();
    expect(Object.keys(args)).toEqual(row!.args.map((a) => a.key));
    if (!shaped.has(id)) expect(Object.values(args)).toEqual(P.slice(0, row!.args.length));
  });

  it("covers every command except the two the sample workspace calls itself", async () => {
    for (const { fn } of methods) await fn(...P);
    const covered = new Set(calls.map((c) => c.name));
    const missing = table.map((c) => c.name).filter((n) => !covered.has(n));
    expect(missing.sort()).toEqual(["sample_checks", "sample_run_tests"]);
  });

  it("the command table has the expected shape", () => {
    expect(new Set(table.map((c) => c.name)).size).toBe(table.length);
    for (const c of table) {
      expect(c.name).toMatch(/^[a-z][a-z_]*$/);
      expect(["sync", "async"]).toContain(c.mode);
      for (const a of c.args) expect(a.key).toMatch(/^[a-z][A-Za-z0-9]*$/);
    }
  });
});

describe("wrappers that shape their arguments", () => {
  it.each([
    ["writeFile wraps req", () => api.writeFile("a.txt", "hi", 3), "write_file", { req: { path: "a.txt", content: "hi", rev: 3 } }],
    ["appendEvent wraps event", () => api.appendEvent("opened", { x: 1 }), "append_event", { event: { kind: "opened", payload: { x: 1 } } }],
    ["addProject without login sends null", () => api.addProject("o/r", "mine"), "add_project", { repository: "o/r", contribution: "mine", githubLogin: null }],
    ["action defaults to false", () => authoredApi.action("t", "start"), "eng_authored_action", { attemptId: "t", action: "start", continueWithoutCheck: false }],
    ["uploadPreview", () => projectsApi.uploadPreview("l", "n", "{}"), "projects_upload", { linkId: "l", name: "n", manifest: "{}", intent: "preview", contentHash: null }],
    ["uploadSave", () => projectsApi.uploadSave("l", "n", "{}", "h"), "projects_upload", { linkId: "l", name: "n", manifest: "{}", intent: "save", contentHash: "h" }],
    ["projects openWeb without id", () => projectsApi.openWeb("settings"), "projects_open_web", { target: "settings", projectId: null }],
    ["reports openWeb without id", () => reportsApi.openWeb("profile_preview"), "report_open_web", { target: "profile_preview", id: null }],
    ["openFolder sends with", () => projectsApi.openFolder("l", "code"), "projects_open_folder", { linkId: "l", with: "code" }],
    ["git sends arrays", () => collectApi.git("l", new Set(["a", "b"]), new Set(["c"])), "collect_git", { linkId: "l", selected: ["a", "b"], attributePaths: ["c"] }],
  ])("%s", async (_n, run, name, args) => {
    await run();
    expect(calls).toEqual([{ name, args }]);
  });

  it("collect list keeps only its four fields", async () => {
    answer = { rootName: "r", files: [], skipped: [], attributePaths: ["x"], extra: 1 };
    expect(await collectApi.list("l")).toEqual({ rootName: "r", files: [], skipped: [], attributePaths: ["x"] });
  });

  it.each([
    ["array of numbers", [1, 2, 255]],
    ["Uint8Array", Uint8Array.from([1, 2, 255])],
    ["ArrayBuffer", Uint8Array.from([1, 2, 255]).buffer],
  ])("collect read turns %s into bytes", async (_n, raw) => {
    answer = raw;
    expect([...(await collectApi.read("l", "f"))]).toEqual([1, 2, 255]);
  });

});
