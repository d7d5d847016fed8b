import { describe, expect, it } from "vitest";
import {
  type AuthoredFilesView,
  backupStateLabel,
  buildFileTree,
  diffFileLists,
  externalChangeAction,
  languageForPath,
  type OpenBuffer,
  saveStateLabel,
  type TreeNode,
} from "./files";

const e = (path: string, mtimeMs = 1, bytes = 10) => ({ path, mtimeMs, bytes });

describe("diffFileLists", () => {
  it("finds added, modified (mtime or size) and deleted paths, ordered by code unit", () => {
    const before = [e("b.py"), e("a.py"), e("Z.md"), e("gone.txt"), e("same.py")];
    const after = [e("same.py"), e("b.py", 2), e("a.py", 1, 11), e("Z.md"), e("new/x.py"), e("_init.py")];
    expect(diffFileLists(before, after).map((c) => [c.path, c.change])).toEqual([
      ["_init.py", "added"],
      ["a.py", "modified"],
      ["b.py", "modified"],
      ["gone.txt", "deleted"],
      ["new/x.py", "added"],
    ]);
    expect(diffFileLists([], [])).toEqual([]);
  });
  it("puts upper case before lower case and carries the new entry", () => {
    const changes = diffFileLists([], [e("b"), e("B"), e("a")]);
    expect(changes.map((c) => c.path)).toEqual(["B", "a", "b"]);
    expect(changes[0]!.entry).toEqual(e("B"));
  });
});

describe("externalChangeAction", () => {
  const buf = (over: Partial<OpenBuffer> = {}): OpenBuffer => ({
    path: "a.py",
    content: "x",
    savedContent: "x",
    diskSha256: "old",
    diskMtimeMs: 1,
    conflict: null,
    ...over,
  });
  const disk = (sha256: string) => ({ path: "a.py", content: "disk", sha256, bytes: 4, mtimeMs: 2 });
  const cases: Array<[string, Parameters<typeof externalChangeAction>, string]> = [
    ["deleted, clean: close", ["deleted", buf(), null], "close"],
    ["deleted, dirty: conflict", ["deleted", buf({ content: "y" }), null], "conflict"],
    ["same hash (a touch): ignore", ["modified", buf({ content: "y" }), disk("old")], "ignore"],
    ["new hash, clean: reload", ["modified", buf(), disk("new")], "reload"],
    ["new hash, dirty: conflict", ["modified", buf({ content: "y" }), disk("new")], "conflict"],
    ["added again over an open clean buffer: reload", ["added", buf({ diskSha256: null }), disk("new")], "reload"],
    ["read failed: the buffer is left as it is", ["modified", buf({ content: "y" }), null], "ignore"],
  ];
  for (const [name, args, want] of cases) it(name, () => expect(externalChangeAction(...args)).toBe(want));
});

describe("buildFileTree", () => {
  const flat = (nodes: TreeNode[]): string[] =>
    nodes.flatMap((n) => [`${"  ".repeat(n.depth)}${n.kind === "folder" ? n.name + "/" : n.name}`, ...(n.kind === "folder" ? flat(n.children) : [])]);
  it("puts folders first, sorts by base letter ignoring case and accents, nests by path", () => {
    const tree = buildFileTree([e("zeta.py"), e("src/b.py"), e("Alpha.md"), e("src/lib/c.py"), e("émile.txt"), e("docs/x.md"), e("src/A.py"), e("beta.py")]);
    expect(flat(tree)).toEqual([
      "docs/",
      "  x.md",
      "src/",
      "  lib/",
      "    c.py",
      "  A.py",
      "  b.py",
      "Alpha.md",
      "beta.py",
      "émile.txt",
      "zeta.py",
    ]);
    const src = tree.find((n) => n.path === "src");
    expect(src?.kind === "folder" && src.children.find((n) => n.kind === "file")?.path).toBe("src/A.py");
  });
});

describe("languageForPath", () => {
  const cases: Array<[string, string]> = [
    ["app/main.py", "python"],
    ["x.MJS", "javascript"],
    ["a.cjs", "javascript"],
    ["c.jsx", "javascript"],
    ["b.tsx", "typescript"],
    ["package.json", "json"],
    ["README.md", "markdown"],
    ["ci.yml", "yaml"],
    ["pyproject.toml", "ini"],
    ["run.sh", "shell"],
    ["q.sql", "sql"],
    ["main.go", "go"],
    ["lib.rs", "rust"],
    ["A.java", "java"],
    ["t.rb", "ruby"],
    ["index.html", "html"],
    ["s.css", "css"],
    ["Makefile", "plaintext"],
    ["archive.tar.gz", "plaintext"],
    ["weird.constructor", "plaintext"],
    [".env", "plaintext"],
  ];
  for (const [path, want] of cases) it(`${path} → ${want}`, () => expect(languageForPath(path)).toBe(want));
});

describe("saveStateLabel", () => {
  const t = () => "10:05";
  const cases: Array<[string, Parameters<typeof saveStateLabel>[0], number, [string, string, string]]> = [
    ["saving", { kind: "saving", path: "a.py" }, 2, ["Saving…", "pending", "Writing a.py to the project folder."]],
    ["failed wins over dirty", { kind: "failed", path: "a.py", message: "disk full" }, 1, ["Save failed", "error", "a.py was not saved: disk full"]],
    ["one dirty", { kind: "saved", at: 0 }, 1, ["Unsaved", "attention", "1 file has unsaved changes. Press Ctrl+S to save."]],
    ["two dirty", { kind: "idle" }, 2, ["Unsaved", "attention", "2 files have unsaved changes. Press Ctrl+S to save."]],
    ["saved", { kind: "saved", at: 0 }, 0, ["Saved", "success", "Saved to the project folder at 10:05."]],
    ["idle", { kind: "idle" }, 0, ["No edits yet", "neutral", "Edits are saved to the project folder when you press Ctrl+S."]],
  ];
  for (const [name, state, dirty, [label, tone, detail]] of cases)
    it(name, () => expect(saveStateLabel(state, dirty, t)).toEqual({ label, tone, detail }));
});

describe("backupStateLabel", () => {
  const t = (w: unknown) => `T(${String(w)})`;
  const v = (over: Partial<AuthoredFilesView>): AuthoredFilesView => ({
    state: "accepted",
    accepted: null,
    serverRevision: null,
    detail: null,
    backupDir: null,
    checkedAt: null,
    ...over,
  });
  const cases: Array<[string, AuthoredFilesView | null, "idle" | "collecting" | "sending", [string, string, string]]> = [
    ["collecting wins", v({ state: "conflict" }), "collecting", ["Collecting locally", "pending", "Reading your project folder and comparing it with Varnex's copy."]],
    ["sending", null, "sending", ["Upload pending", "pending", "Sending your changed files to Varnex…"]],
    ["nothing yet", null, "idle", ["Checking", "pending", "Checking your project folder…"]],
    [
      "accepted with a record",
      v({ accepted: { revision: 4, acceptedAt: "A" } }),
      "idle",
      ["Synced", "ok", "Varnex has the same files as this folder, accepted at T(A) (version 4)."],
    ],
    ["accepted without a record", v({}), "idle", ["Synced", "ok", "Varnex has the same files as this folder."]],
    ["pending with detail", v({ state: "pending", detail: "3 files queued" }), "idle", ["Upload pending", "pending", "3 files queued"]],
    ["pending", v({ state: "pending" }), "idle", ["Upload pending", "pending", "Changes are saved on this computer and queued; the next pass sends them."]],
    [
      "interrupted",
      v({ state: "interrupted", checkedAt: "C" }),
      "idle",
      ["Interrupted", "warn", "The last backup at T(C) did not reach Varnex. Your files are safe in the folder; the app tries again every 20 seconds."],
    ],
    [
      "conflict",
      v({ state: "conflict", serverRevision: 7 }),
      "idle",
      ["Two copies", "warn", "The copy saved on the website changed separately (version 7). Nothing was overwritten. Choose which copy to keep."],
    ],
    ["conflict without a revision", v({ state: "conflict" }), "idle", ["Two copies", "warn", expect.stringContaining("(version ?)") as unknown as string]],
    [
      "missing",
      v({ state: "missing" }),
      "idle",
      ["Folder missing", "error", "The project folder is no longer where Varnex created it. Nothing can be backed up until it is back."],
    ],
    ["blocked with detail", v({ state: "blocked", detail: "too many files" }), "idle", ["Not sent", "warn", "Varnex cannot take this folder yet: too many files"]],
    ["an unknown state", v({ state: "odd" }), "idle", ["Not sent", "warn", "Varnex cannot take this folder yet."]],
  ];
  for (const [name, state, phase, [label, tone, text]] of cases)
    it(name, () => expect(backupStateLabel(state, phase, t)).toEqual({ label, tone, text }));
});
