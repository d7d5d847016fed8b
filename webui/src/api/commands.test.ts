import { beforeEach, describe, expect, it, vi } from "vitest";
import { readFileSync } from "node:fs";
import table from "./commands.json";
import { completeReply, replyProblems, type ReplyDeclaration } from "./reply-shape.mjs";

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

// The page's record types may only name keys the core's reply declares: a
// field the core never sends reads as undefined on the screen.
describe("reply declarations", () => {
  const source = (file: string) => readFileSync(new URL(file, import.meta.url), "utf8");
  const interfaces = new Map<string, string[]>();
  for (const m of source("./types.ts").matchAll(/export interface (\w+) \{([^}]*(?:\{[^}]*\}[^}]*)*)\}/g)) {
    const body = m[2]!.replace(/\{[^}]*\}/g, "");
    interfaces.set(m[1]!, [...body.matchAll(/^\s{2}(\w+)\??:/gm)].map((k) => k[1]!));
  }
  const typed = [...source("./commands.ts").matchAll(/call<(\w+)(?:\[\])?(?: \| null)?>\("(\w+)"/g)].map((m) => ({
    type: m[1]!,
    name: m[2]!,
  }));

  it("every command declares its reply", () => {
    for (const c of table) expect(c.reply, c.name).toBeDefined();
  });

  it.each(typed.filter((t) => interfaces.has(t.type)))("$name reads only declared keys of $type", ({ type, name }) => {
    const decl = byName.get(name)!.reply as ReplyDeclaration;
    const object = decl.items ?? decl;
    if (!object.keys) return;
    const declared = new Set([...object.keys, ...(object.optional ?? [])]);
    const unknown = interfaces.get(type)!.filter((k) => !declared.has(k));
    expect(unknown, `${type} names keys ${name} never sends`).toEqual([]);
  });

  it.each([
    ["a JSON string where an object is declared", { kind: "object", keys: ["status"] }, '{"status":"idle"}', ["r: string where object was declared"]],
    ["a missing key", { kind: "object", keys: ["kind", "pid"] }, { kind: "none" }, ["r: key pid is missing"]],
    ["an undeclared key", { kind: "object", keys: ["kind"] }, { kind: "none", extra: 1 }, ["r: key extra is not declared"]],
    ["an optional key", { kind: "object", keys: ["kind"], optional: ["pid"] }, { kind: "locked", pid: 4 }, []],
    ["a bad array item", { kind: "array", items: { kind: "number" } }, [1, "2"], ["r[1]: string where number was declared"]],
    ["a nullable text", { kind: ["string", "null"] }, null, []],
    ["anything", { kind: "any" }, { a: [1] }, []],
  ])("the check finds %s", (_n, decl, value, want) => {
    expect(replyProblems(decl as ReplyDeclaration, value, "r")).toEqual(want);
  });

  it("a stub answer is completed with the declared keys and refused with others", () => {
    const view = byName.get("session_status")!.reply as ReplyDeclaration;
    const done = completeReply(view, { status: "active" });
    expect(done.problems).toBeUndefined();
    expect(Object.keys(done.value as object)).toEqual(view.keys);
    expect(completeReply(view, { state: "active" }).problems).toEqual(["reply: key state is not declared"]);
  });
});
