// The collection against the real tools: git's own ignore decisions and
// sha256sum over a generated tree on disk.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { collectProject } from "./collect";
import { IgnoreRules } from "./ignore";
import { sha256Hex } from "./manifest";

const root = mkdtempSync(join(tmpdir(), "varnex-collect-"));
afterAll(() => rmSync(root, { recursive: true, force: true }));

function write(dir: string, files: Record<string, string>) {
  for (const [p, text] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, p)), { recursive: true });
    writeFileSync(join(dir, p), text);
  }
}

// Patterns exercising each part of the pattern language.
const PATTERNS = [
  "*.log", "/build", "build/", "docs/*.md", "**/tmp", "a/**/z.c", "out/**", "file[0-9].txt", "file[!0-9].txt",
  "!keep.log", "?.py", "deep/**/x", "*.o", "\\#hash", "sub/", "/root-only.txt", "cache*", "[abc]x.js", "no[slash",
];
const PATHS = [
  "app.log", "keep.log", "src/app.log", "build/a.js", "src/build/b.js", "docs/a.md", "docs/sub/b.md", "tmp/t.txt",
  "x/tmp/t.txt", "a/z.c", "a/b/c/z.c", "out/o.txt", "file1.txt", "filex.txt", "p.py", "pp.py", "deep/x", "deep/1/2/x",
  "m.o", "#hash", "sub/s.txt", "q/sub/s.txt", "root-only.txt", "w/root-only.txt", "cache1/c.txt", "cachefile", "ax.js",
  "dx.js", "no[slash", "plain.ts",
];

describe("ignore rules agree with git check-ignore --no-index", () => {
  it("over a generated corpus", () => {
    const dir = join(root, "ignore");
    write(dir, Object.fromEntries(PATHS.map((p) => [p, "x"])));
    write(dir, { ".gitignore": PATTERNS.join("\n") + "\n", "docs/.gitignore": "b.md\n" });
    execFileSync("git", ["init", "-q", dir]);
    const rules = new IgnoreRules([
      { base: "", file: ".gitignore", text: readFileSync(join(dir, ".gitignore"), "utf8") },
      { base: "docs", file: ".gitignore", text: "b.md\n" },
    ]);
    let out = "";
    try {
      out = execFileSync("git", ["-C", dir, "check-ignore", "--no-index", "--stdin"], { input: PATHS.join("\n") + "\n" }).toString();
    } catch (e) {
      out = String((e as { stdout?: Buffer }).stdout ?? "");
    }
    const gitIgnored = new Set(out.split("\n").filter(Boolean));
    const disagreements = PATHS.filter((p) => (rules.excludedBy(p) !== null) !== gitIgnored.has(p));
    // Each disagreement is a deliberate rule of the page's pattern language.
    const WHY: Record<string, string> = {
      "no[slash": 'a class that is never closed leaves "[" as a literal character; git matches nothing there',
    };
    expect(Object.fromEntries(disagreements.map((p) => [p, WHY[p] ?? "unexplained"]))).toEqual(WHY);
  });
});

describe("hashes agree with sha256sum", () => {
  it("for each file and for the digest lines", async () => {
    const dir = join(root, "tree");
    const tree: Record<string, string> = { "a.ts": "export const a = 1;\n", "src/é.py": "print('é')\n", "src/deep/c.go": "package c\n" };
    write(dir, tree);
    const paths = Object.keys(tree);
    const r = await collectProject("L", [], {
      list: async () => ({ rootName: "tree", files: paths.map((p) => ({ path: p, size: readFileSync(join(dir, p)).length })), skipped: [], attributePaths: [] }),
      read: async (_l, p) => new Uint8Array(readFileSync(join(dir, p))),
      git: async () => ({ status: "none" }),
      sha256: sha256Hex,
    });
    const sums = execFileSync("sha256sum", paths, { cwd: dir }).toString();
    for (const line of sums.trim().split("\n")) {
      const [sum, path] = line.split(/\s+\*?/);
      expect(r.manifest.files.find((f) => f.path === path)?.sha256).toBe(sum);
    }
    const lines = r.manifest.files.map((f) => `${f.path}\0${f.size}\0${f.sha256}\n`).join("");
    writeFileSync(join(root, "digest-lines"), lines);
    const digest = execFileSync("sha256sum", [join(root, "digest-lines")]).toString().split(" ")[0];
    expect(r.manifest.digest.value).toBe(digest);
  });
});
