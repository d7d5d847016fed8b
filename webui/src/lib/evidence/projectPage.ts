// Pure parts of the project page: file categories and git labels.
import { plural } from "./time";

export const CATEGORIES = [
  ["source", "Source code"],
  ["tests", "Tests"],
  ["docs", "Documentation"],
  ["config", "Configuration"],
  ["other", "Other files"],
] as const;
export type Category = (typeof CATEGORIES)[number][0];

const CONFIG_NAMES = new Set(["Dockerfile", "Makefile", "Procfile", ".gitignore", ".gitattributes", ".dockerignore", ".nvmrc", "Gemfile", "Pipfile"]);
const CONFIG_EXT = /\.(json|yaml|yml|toml|ini|cfg|conf|xml|gradle|properties|editorconfig)$/i;
const SOURCE_EXT =
  /\.(c|cc|cpp|cs|go|h|hpp|java|js|jsx|kt|m|mjs|cjs|php|py|rb|rs|scala|sh|sql|swift|ts|tsx|vue|svelte|dart|ex|exs|clj|hs|lua|r|jl|zig|css|scss|html)$/i;

export function fileCategory(path: string): Category {
  const lower = path.toLowerCase();
  const parts = lower.split("/");
  const folders = parts.slice(0, -1);
  const name = path.split("/").pop() ?? "";
  const lname = name.toLowerCase();
  if (
    folders.some((f) => ["test", "tests", "__tests__", "spec", "specs"].includes(f)) ||
    /[._-](test|spec)\.[a-z0-9]+$/.test(lower) ||
    (lname.startsWith("test_") && lname.endsWith(".py"))
  ) {
    return "tests";
  }
  if (/\.(md|mdx|rst|txt|adoc)$/i.test(name) || folders.some((f) => f === "doc" || f === "docs")) return "docs";
  if (CONFIG_NAMES.has(name) || CONFIG_EXT.test(name)) return "config";
  if (SOURCE_EXT.test(name)) return "source";
  return "other";
}

export interface GitRecord {
  status?: string;
  reason?: string;
  layout?: string;
  head?: { kind?: string; branch?: string; revision?: string | null };
  dirty?: unknown;
  trackedModified?: number;
  untrackedIncluded?: number;
}

export function gitLabel(git: GitRecord | null | undefined): string {
  if (!git) return "Git state not recorded";
  switch (git.status) {
    case "none":
      return "Not a git repository";
    case "not_collected":
      return `Git state not collected: ${git.reason ?? ""}`;
    case "unsupported":
      return `Git layout not supported (${git.layout ?? ""})`;
    case "ok": {
      const where = git.head?.kind === "branch" ? (git.head.branch ?? "") : "detached HEAD";
      const rev = git.head?.revision;
      return rev ? `${where} at ${rev.slice(0, 7)}` : `${where}, no commits yet`;
    }
    default:
      return "Git state not recorded";
  }
}

/** Never says a tree is clean: only what is known to differ. */
export function dirtyLine(git: GitRecord | null | undefined): string | null {
  if (!git || git.status !== "ok") return null;
  if (git.dirty !== true) return "Uncommitted changes could not be ruled out";
  const parts: string[] = [];
  if (git.trackedModified) parts.push(`${plural(git.trackedModified, "tracked file")} modified`);
  if (git.untrackedIncluded) parts.push(`${plural(git.untrackedIncluded, "untracked file")} included`);
  return parts.length ? `Uncommitted changes: ${parts.join(", ")}` : "Uncommitted changes";
}
