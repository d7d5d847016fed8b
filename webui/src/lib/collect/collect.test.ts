import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { collectProject, listingError, NOTHING_TO_COLLECT, type CollectDeps } from "./collect";
import { IgnoreRules, MAX_RULES } from "./ignore";
import { changeSummaryText, digestText, manifestDigest, summarizeChanges } from "./manifest";
import { scanText } from "./secrets";

const sha = async (b: Uint8Array) => createHash("sha256").update(b).digest("hex");
const enc = (s: string) => new TextEncoder().encode(s);

function fixture(tree: Record<string, string>, extra: { skipped?: unknown[]; fail?: Record<string, unknown>; order?: string[] } = {}) {
  const calls: string[] = [];
  const paths = extra.order ?? Object.keys(tree);
  const deps: CollectDeps = {
    list: async () => {
      calls.push("list");
      return { rootName: "demo", files: paths.map((p) => ({ path: p, size: enc(tree[p]!).length })), skipped: extra.skipped ?? [], attributePaths: [] };
    },
    read: async (_l, path) => {
      calls.push(`read ${path}`);
      if (extra.fail?.[path]) throw extra.fail[path];
      return enc(tree[path]!);
    },
    git: async (_l, selected) => {
      calls.push(`git ${[...selected].join(",")}`);
      return { status: "none" };
    },
    sha256: sha,
    now: () => new Date("2026-12-15T10:00:00.000Z"),
  };
  return { deps, calls };
}

const run = (tree: Record<string, string>, extra = {}, exclusions: string[] = []) =>
  collectProject("L1", exclusions, fixture(tree, extra).deps);
const reasons = (r: Awaited<ReturnType<typeof run>>) => Object.fromEntries(r.skipped.map((s) => [s.path, s.reason]));
const included = (r: Awaited<ReturnType<typeof run>>) => r.manifest.files.map((f) => f.path);

describe("folder and name rules", () => {
  const cases: [string, Record<string, string>, Record<string, string>, string[]][] = [
    [
      "a coverage report folder is build output, a coverage folder of sources is read",
      { "coverage/index.html": "<html>", "coverage/lcov.info": "x", "lib/coverage/a.py": "print(1)", "lib/coverage/b.html": "" },
      { "coverage/index.html": "dependency_or_build", "coverage/lcov.info": "dependency_or_build" },
      ["lib/coverage/a.py", "lib/coverage/b.html"],
    ],
    [
      "target-release only beside Cargo.toml; a file named build",
      { "Cargo.toml": "[package]", "target-release/x.rs": "fn a(){}", "web/target-release/y.js": "a", "tools/build": "x" },
      { "target-release/x.rs": "dependency_or_build", "tools/build": "dependency_or_build" },
      ["Cargo.toml", "web/target-release/y.js"],
    ],
    [
      "a transcript folder is one entry",
      { ".claude/a.json": "{}", ".claude/deep/b.md": "x", ".aider.chat.history.md": "x", "src/a.ts": "1" },
      { ".claude/": "ai_transcripts", ".aider.chat.history.md": "ai_transcripts" },
      ["src/a.ts"],
    ],
    [
      "credential files, locks, binaries and bundles",
      { ".env": "A=1", ".env.local": "A=1", "id_rsa.pub": "k", "server.pem": "k", "package-lock.json": "{}", "logo.png": "p", "app.min.js": "a", "x.map": "{}", "main.go": "package main" },
      { ".env": "possible_secret", ".env.local": "possible_secret", "id_rsa.pub": "possible_secret", "server.pem": "possible_secret", "package-lock.json": "not_source", "logo.png": "not_source", "app.min.js": "not_source", "x.map": "not_source" },
      ["main.go"],
    ],
  ];
  for (const [name, tree, skipped, files] of cases) {
    it(name, async () => {
      const r = await run(tree);
      expect(reasons(r)).toEqual(skipped);
      expect(included(r)).toEqual(files);
    });
  }

  it("keeps README.md over Readme.md; an ignored file does not shadow another", async () => {
    const r = await run({ "Readme.md": "b", "README.md": "a", "x.ts": "1" });
    expect(included(r)).toEqual(["README.md", "x.ts"]);
    expect(r.skipped).toEqual([{ path: "Readme.md", reason: "case_collision", detail: "same name as README.md" }]);
    const ignored = await run({ ".gitignore": "README.md\n", "README.md": "a", "Readme.md": "b" });
    expect(included(ignored)).toEqual([".gitignore", "Readme.md"]);
  });

  it("cuts an unsafe path to 240 characters and replaces control characters", async () => {
    const long = `${"a".repeat(236)}/b.ts`;
    const r = await run({ [long]: "1", "bad\u0001.ts": "1", "ok.ts": "1" });
    expect(r.skipped).toEqual([
      { path: long.slice(0, 240), reason: "unsafe_path" },
      { path: "bad?.ts", reason: "unsafe_path" },
    ]);
    expect(r.skipped[0]!.detail).toBeUndefined();
    expect("detail" in r.manifest.skipped[0]!).toBe(false);
  });

  it("gives read failures their reasons and cuts io messages", async () => {
    const r = await run(
      { "a.ts": "1", "b.ts": "1", "c.ts": "1", "d.ts": "1" },
      {
        fail: {
          "a.ts": { code: "path_escape", message: "x" },
          "b.ts": { code: "integrity_error", message: "x" },
          "c.ts": { code: "io_error", message: `io error: ${"z".repeat(300)}` },
        },
      },
    );
    expect(r.skipped.map((s) => [s.reason, s.detail])).toEqual([
      ["outside_root", "resolves outside the folder"],
      ["symlink", "link not followed"],
      ["unreadable", "z".repeat(200)],
    ]);
  });

  it("fails with nothing_to_collect when every file is left out", async () => {
    await expect(run({ ".env": "A=1", "node_modules/x.js": "1" })).rejects.toMatchObject({ code: "nothing_to_collect", message: NOTHING_TO_COLLECT });
  });

  it("keeps 200 skipped entries in the manifest and counts them all", async () => {
    const tree: Record<string, string> = { "main.ts": "1" };
    for (let i = 0; i < 201; i++) tree[`img/${String(i).padStart(3, "0")}.png`] = "p";
    const r = await run(tree);
    expect(r.manifest.skipped).toHaveLength(200);
    expect(r.manifest.skippedTotal).toBe(201);
  });

  it("removes the user's exclusions before anything else", async () => {
    const r = await run({ "a.ts": "1", "docs/x.md": "2", "docs/y.md": "3" }, {}, ["docs/", "zz.ts"]);
    expect(included(r)).toEqual(["a.ts"]);
    expect(r.removed.map((f) => f.path)).toEqual(["docs/x.md", "docs/y.md"]);
  });
});

describe("ignore rules", () => {
  const decide = (files: Record<string, string>, path: string) =>
    new IgnoreRules(
      Object.entries(files).map(([p, text]) => ({
        base: p.includes("/") ? p.slice(0, p.lastIndexOf("/")) : "",
        file: p.endsWith(".varnexignore") ? (".varnexignore" as const) : (".gitignore" as const),
        text,
      })),
    ).excludedBy(path) !== null;
  const cases: [string, Record<string, string>, string, boolean][] = [
    ["*.log anywhere", { ".gitignore": "*.log" }, "a/b/c.log", true],
    ["/build only at the root", { ".gitignore": "/build" }, "build/x.js", true],
    ["/build not deeper", { ".gitignore": "/build" }, "src/build/x.js", false],
    ["a folder rule beats a file negation", { ".gitignore": "logs/\n!logs/keep.log" }, "logs/keep.log", true],
    ["a negation of a file", { ".gitignore": "*.txt\n!keep.txt" }, "keep.txt", false],
    ["a nested file's base", { "web/.gitignore": "dist.js" }, "web/dist.js", true],
    ["a nested file does not reach up", { "web/.gitignore": "dist.js" }, "dist.js", false],
    ["**/ matches zero folders", { ".gitignore": "**/tmp" }, "tmp", true],
    ["a/**/b", { ".gitignore": "a/**/b.c" }, "a/x/y/b.c", true],
    ["trailing ** keeps the folder itself", { ".gitignore": "out/**" }, "out", false],
    ["a class", { ".gitignore": "file[0-9].txt" }, "file7.txt", true],
    ["a negated class", { ".gitignore": "file[!0-9].txt" }, "file7.txt", false],
    ["an unclosed class is literal", { ".gitignore": "a[b" }, "a[b", true],
    ["an escaped space stays", { ".gitignore": "a\\ " }, "a ", true],
    ["comments and escaped hash", { ".gitignore": "# x\n\\#y" }, "#y", true],
    ["CRLF and a byte-order mark", { ".gitignore": "\uFEFFone\r\ntwo\r\n" }, "one", true],
    ["a line over 1,024 code points is dropped", { ".gitignore": `${"é".repeat(1025)}\n` }, "é".repeat(1025), false],
    ["varnexignore brings back", { ".gitignore": "*.env.example", ".varnexignore": "!app.env.example" }, "app.env.example", false],
  ];
  for (const [name, files, path, out] of cases) it(name, () => expect(decide(files, path)).toBe(out));

  it("the 5,001st rule has no effect", () => {
    const text = Array.from({ length: MAX_RULES }, (_, i) => `r${i}`).join("\n") + "\nlast";
    expect(decide({ ".gitignore": text }, "r4999")).toBe(true);
    expect(decide({ ".gitignore": text }, "last")).toBe(false);
  });

  it("stays fast on patterns with many stars", () => {
    const t = Date.now();
    expect(decide({ ".gitignore": "*a*a*a*a*a*a*a*a*a*b" }, "a".repeat(200))).toBe(false);
    expect(Date.now() - t).toBeLessThan(500);
  });

  it("lists overrides and names the deciding rule", async () => {
    const r = await run({ ".gitignore": "*.gen.ts\nlogs/\n", ".varnexignore": "!keep.gen.ts", "keep.gen.ts": "1", "other.gen.ts": "2", "logs/a.ts": "1" });
    expect(r.overrides).toEqual(["keep.gen.ts"]);
    expect(r.skipped.filter((s) => s.reason === "ignored").map((s) => s.detail)).toEqual([".gitignore: logs/", ".gitignore: *.gen.ts"]);
  });
});

describe("credential scan", () => {
  const aws = `AKIA${"ABCDEFGHIJKLMNOP"}`;
  const cases: [string, string, string[]][] = [
    ["a PEM key", "-----BEGIN RSA PRIVATE KEY-----", ["private key"]],
    ["an AWS key", `key = ${aws}`, ["AWS access key"]],
    ["a GitHub token", `t=ghp_${"a1".repeat(18)}`, ["GitHub token"]],
    ["a connection string", "postgres://app:s3cretpw@db.internal/x", ["password in a connection string"]],
    ["CHANGEME is a stand-in", "postgres://app:CHANGEME99@db/x", []],
    ["an example key is a stand-in", `AKIA${"EXAMPLEEXAMPLEAB"}`, []],
    ["a line of 4,001 characters is never scanned", `${aws}${" ".repeat(4001 - aws.length)}`, []],
  ];
  for (const [name, line, kinds] of cases) it(name, () => expect(scanText(line).map((f) => f.kind)).toEqual(kinds));

  it("names the first three of four findings", async () => {
    const line = "-----BEGIN PRIVATE KEY-----";
    const r = await run({ "k.ts": [line, line, "x", line, line].join("\n"), "a.ts": "1" });
    expect(r.skipped).toEqual([
      { path: "k.ts", reason: "secret_content", detail: "line 1: private key; line 2: private key; line 4: private key" },
    ]);
  });
});

describe("manifest", () => {
  it("has its fields in order and the digest of path, size and sha lines", async () => {
    const { deps, calls } = fixture({ "b.ts": "bb", "a.ts": "a" });
    const r = await collectProject("L1", [], deps);
    expect(Object.keys(r.manifest)).toEqual(["version", "adapter", "createdAt", "root", "files", "skipped", "skippedTotal", "digest", "git", "projectRoots"]);
    expect(r.manifest.createdAt).toBe("2026-12-15T10:00:00.000Z");
    const text = `a.ts\u00001\u0000${await sha(enc("a"))}\nb.ts\u00002\u0000${await sha(enc("bb"))}\n`;
    expect(r.manifest.digest.value).toBe(await sha(enc(text)));
    expect(calls).toEqual(["list", "read a.ts", "read b.ts", "git a.ts,b.ts"]);
  });

  it("reads one file at a time, in path order, while each file's hash may still be running", async () => {
    const tree = { "c.ts": "3", "a.ts": "1", "b.ts": "2", "d.ts": "4" };
    const { deps } = fixture(tree, { fail: { "b.ts": { code: "io_error", message: "io error: gone" } } });
    let inFlight = 0;
    let most = 0;
    const order: string[] = [];
    const read = deps.read;
    deps.read = async (l, path) => {
      order.push(path);
      most = Math.max(most, ++inFlight);
      // Answers come back later than the hash of the last file takes.
      await new Promise((r) => setTimeout(r, 5));
      inFlight--;
      return read(l, path);
    };
    const hashing: string[] = [];
    deps.sha256 = async (b) => {
      hashing.push(`hash with ${inFlight} read(s) out`);
      await new Promise((r) => setTimeout(r, 1));
      return sha(b);
    };
    const r = await collectProject("L1", [], deps);
    expect(order).toEqual(["a.ts", "b.ts", "c.ts", "d.ts"]);
    expect(most).toBe(1);
    expect(included(r)).toEqual(["a.ts", "c.ts", "d.ts"]);
    expect(reasons(r)["b.ts"]).toBe("unreadable");
    // The hash of a.ts ran while b.ts was being read.
    expect(hashing[0]).toBe("hash with 1 read(s) out");
  });

  it("asks for every read without waiting for an earlier file's hash, and fails on a hash that fails", async () => {
    const tree = { "a.ts": "1", "b.ts": "2", "c.ts": "3" };
    const { deps } = fixture(tree);
    const read = deps.read;
    // No hash finishes before the last file has been asked for.
    let openGate = () => {};
    const gate = new Promise<void>((r) => (openGate = r));
    deps.read = async (l, path) => {
      if (path === "c.ts") openGate();
      return read(l, path);
    };
    deps.sha256 = async (b) => {
      await gate;
      return sha(b);
    };
    const r = await collectProject("L1", [], deps);
    expect(r.manifest.files.map((f) => [f.path, f.sha256])).toEqual(
      await Promise.all(Object.entries(tree).map(async ([p, t]) => [p, await sha(enc(t))])),
    );

    const failing = fixture(tree).deps;
    failing.sha256 = async (b) => {
      if (b[0] === "2".charCodeAt(0)) throw new Error("digest refused");
      return sha(b);
    };
    await expect(collectProject("L1", [], failing)).rejects.toThrow("digest refused");
  });

  it("does not depend on the listing's order and follows one changed byte", async () => {
    const tree = { "a.ts": "1", "z/b.ts": "2", "m.ts": "3" };
    const one = await run(tree);
    const two = await run(tree, { order: ["m.ts", "z/b.ts", "a.ts"] });
    expect(two.manifest.digest).toEqual(one.manifest.digest);
    const three = await run({ ...tree, "m.ts": "4" });
    expect(three.manifest.digest.value).not.toBe(one.manifest.digest.value);
  });

  it("finds project roots and workspaces", async () => {
    const r = await run(
      { "package.json": '{"workspaces":["pkg/*"]}', "pkg/a/package.json": "{}", "svc/go.mod": "module x", "svc/main.go": "package main" },
      { skipped: [{ path: ".git/", reason: "dependency_or_build", detail: "" }] },
    );
    expect(r.manifest.projectRoots).toEqual([
      { path: "", kind: "git_repository", markers: [".git/"] },
      { path: "", kind: "npm_workspace", markers: ["package.json"] },
      { path: "pkg/a", kind: "npm_package", markers: ["pkg/a/package.json"] },
      { path: "svc", kind: "go_module", markers: ["svc/go.mod"] },
    ]);
  });

  it("summarizes changes", () => {
    const s = summarizeChanges(
      [{ path: "a", size: 1, sha256: "x" }, { path: "b", size: 1, sha256: "x" }],
      [{ path: "b", size: 2, sha256: "y" }, { path: "c", size: 3, sha256: "z" }],
    );
    expect(changeSummaryText(s)).toBe("1 added, 1 changed, 1 removed");
    expect(s.files.map((f) => f.kind)).toEqual(["removed", "changed", "added"]);
    expect(changeSummaryText(summarizeChanges([], []))).toBe("No file changes");
  });

  it("tells listing failures apart", () => {
    expect(listingError({ message: "execution error: too_many_entries: more than 50000" })).toMatchObject({ code: "too_many_entries", message: "more than 50000" });
    expect(listingError({ message: "io error: no such folder" })).toMatchObject({ code: "root_refused", message: "no such folder" });
  });

  it("hashes with the digest text's own form", async () => {
    const files = [{ path: "é.ts", size: 2, sha256: "ab" }];
    expect(digestText(files)).toBe("é.ts\u00002\u0000ab\n");
    expect(await manifestDigest(files, sha)).toBe(await sha(enc("é.ts\u00002\u0000ab\n")));
  });
});
