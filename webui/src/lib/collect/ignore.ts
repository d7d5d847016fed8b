// The .gitignore and .varnexignore rules of a collection: a hand-written
// matcher over code points that remembers failed (pattern, path) positions.

export type IgnoreFile = ".gitignore" | ".varnexignore";

type Token =
  | { t: "lit"; c: string }
  | { t: "one" }
  | { t: "star" }
  | { t: "rest" }
  | { t: "dirs" }
  | { t: "class"; neg: boolean; ranges: [string, string][] };

export interface IgnoreRule {
  base: string;
  file: IgnoreFile;
  pattern: string;
  negate: boolean;
  dirOnly: boolean;
  anchored: boolean;
  tokens: Token[];
}

export const MAX_RULES = 5000;
const MAX_LINE = 1024;

function compile(pattern: string): Token[] {
  const p = [...pattern];
  const n = p.length;
  const out: Token[] = [];
  let i = 0;
  while (i < n) {
    const c = p[i]!;
    if (c === "*") {
      let j = i;
      while (j < n && p[j] === "*") j++;
      const segStart = i === 0 || p[i - 1] === "/";
      if (j - i >= 2 && segStart && j === n) out.push({ t: "rest" });
      else if (j - i >= 2 && segStart && p[j] === "/") {
        out.push({ t: "dirs" });
        j++;
      } else out.push({ t: "star" });
      i = j;
      continue;
    }
    if (c === "?") {
      out.push({ t: "one" });
      i++;
      continue;
    }
    if (c === "[") {
      let k = i + 1;
      let neg = false;
      if (p[k] === "!" || p[k] === "^") {
        neg = true;
        k++;
      }
      const ranges: [string, string][] = [];
      let first = true;
      let closed = false;
      let slash = false;
      while (k < n) {
        let ch = p[k]!;
        if (ch === "]" && !first) {
          closed = true;
          break;
        }
        first = false;
        if (ch === "\\" && k + 1 < n) ch = p[++k]!;
        if (p[k + 1] === "-" && k + 2 < n && p[k + 2] !== "]") {
          let hi = p[k + 2]!;
          let step = 3;
          if (hi === "\\" && k + 3 < n) {
            hi = p[k + 3]!;
            step = 4;
          }
          if (ch === "/" || hi === "/") slash = true;
          ranges.push([ch, hi]);
          k += step;
        } else {
          if (ch === "/") slash = true;
          ranges.push([ch, ch]);
          k++;
        }
      }
      if (closed && !slash) {
        out.push({ t: "class", neg, ranges });
        i = k + 1;
      } else {
        out.push({ t: "lit", c: "[" });
        i++;
      }
      continue;
    }
    if (c === "\\" && i + 1 < n) {
      out.push({ t: "lit", c: p[i + 1]! });
      i += 2;
      continue;
    }
    out.push({ t: "lit", c });
    i++;
  }
  return out;
}

/** Whole-path match of compiled tokens against code points, memoising failures. */
export function matchTokens(tokens: Token[], s: string[], from = 0): boolean {
  const T = tokens.length;
  const S = s.length;
  const failed = new Set<number>();
  const m = (ti: number, si: number): boolean => {
    if (ti === T) return si === S;
    const key = ti * (S + 1) + si;
    if (failed.has(key)) return false;
    const tok = tokens[ti]!;
    let ok = false;
    switch (tok.t) {
      case "lit":
        ok = si < S && s[si] === tok.c && m(ti + 1, si + 1);
        break;
      case "one":
        ok = si < S && s[si] !== "/" && m(ti + 1, si + 1);
        break;
      case "class": {
        const ch = s[si];
        if (si < S && ch !== "/") {
          const cp = ch!.codePointAt(0)!;
          const hit = tok.ranges.some(([lo, hi]) => cp >= lo.codePointAt(0)! && cp <= hi.codePointAt(0)!);
          ok = hit !== tok.neg && m(ti + 1, si + 1);
        }
        break;
      }
      case "star":
        for (let k = si; ; k++) {
          if (m(ti + 1, k)) {
            ok = true;
            break;
          }
          if (k === S || s[k] === "/") break;
        }
        break;
      case "rest":
        ok = true;
        break;
      case "dirs":
        ok = m(ti + 1, si);
        for (let k = si; !ok && k < S; k++) if (s[k] === "/") ok = m(ti + 1, k + 1);
        break;
    }
    if (!ok) failed.add(key);
    return ok;
  };
  return m(0, from);
}

function ruleMatches(rule: IgnoreRule, rel: string): boolean {
  const s = [...rel];
  if (matchTokens(rule.tokens, s)) return true;
  if (rule.anchored) return false;
  for (let k = 0; k < s.length; k++) if (s[k] === "/" && matchTokens(rule.tokens, s, k + 1)) return true;
  return false;
}

/** The rules of one ignore file's text, in line order. */
export function parseIgnore(text: string, base: string, file: IgnoreFile): IgnoreRule[] {
  const rules: IgnoreRule[] = [];
  const body = text.startsWith("\uFEFF") ? text.slice(1) : text;
  for (let line of body.split("\n")) {
    if (line.endsWith("\r")) line = line.slice(0, -1);
    while (line.endsWith(" ") && !line.endsWith("\\ ")) line = line.slice(0, -1);
    if (line === "" || line.startsWith("#") || [...line].length > MAX_LINE) continue;
    let negate = false;
    if (line.startsWith("!")) {
      negate = true;
      line = line.slice(1);
    } else if (line.startsWith("\\!") || line.startsWith("\\#")) line = line.slice(1);
    let dirOnly = false;
    while (line.endsWith("/")) {
      line = line.slice(0, -1);
      dirOnly = true;
    }
    const anchored = line.includes("/");
    line = line.replace(/^\/+/, "");
    if (line === "") continue;
    rules.push({ base, file, pattern: line, negate, dirOnly, anchored, tokens: compile(line) });
  }
  return rules;
}

const depth = (base: string) => (base === "" ? 0 : base.split("/").length);
const byUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export class IgnoreRules {
  readonly rules: IgnoreRule[];
  readonly hasVarnexNegation: boolean;

  /** `files` are the ignore files in path order; rules past the cap are dropped. */
  constructor(files: { base: string; file: IgnoreFile; text: string }[]) {
    const all: IgnoreRule[] = [];
    for (const f of files) {
      for (const r of parseIgnore(f.text, f.base, f.file)) {
        if (all.length >= MAX_RULES) break;
        all.push(r);
      }
    }
    // Depth, base, file, line: a stable sort keeps the line order.
    this.rules = all
      .map((r, i) => ({ r, i }))
      .sort(
        (a, b) =>
          depth(a.r.base) - depth(b.r.base) ||
          byUnits(a.r.base, b.r.base) ||
          (a.r.file === b.r.file ? 0 : a.r.file === ".gitignore" ? -1 : 1) ||
          a.i - b.i,
      )
      .map((x) => x.r);
    this.hasVarnexNegation = this.rules.some((r) => r.file === ".varnexignore" && r.negate);
  }

  private decideOne(path: string, isDir: boolean, onlyGit: boolean): IgnoreRule | null {
    let last: IgnoreRule | null = null;
    for (const r of this.rules) {
      if (onlyGit && r.file !== ".gitignore") continue;
      if (r.dirOnly && !isDir) continue;
      if (r.base !== "" && !path.startsWith(`${r.base}/`)) continue;
      const rel = r.base === "" ? path : path.slice(r.base.length + 1);
      if (ruleMatches(r, rel)) last = r;
    }
    return last;
  }

  /** The rule that leaves a file out, or null when the file stays in. */
  excludedBy(path: string, onlyGit = false): IgnoreRule | null {
    const parts = path.split("/");
    for (let i = 1; i < parts.length; i++) {
      const r = this.decideOne(parts.slice(0, i).join("/"), true, onlyGit);
      if (r && !r.negate) return r;
    }
    const r = this.decideOne(path, false, onlyGit);
    return r && !r.negate ? r : null;
  }

  /** Kept only because a .varnexignore negation brings back what .gitignore leaves out. */
  isOverride(path: string): boolean {
    return this.hasVarnexNegation && this.excludedBy(path, true) !== null && this.excludedBy(path) === null;
  }
}

export function ruleDetail(r: IgnoreRule): string {
  const where = r.base === "" ? r.file : `${r.base}/${r.file}`;
  return `${where}: ${r.pattern}${r.dirOnly ? "/" : ""}`.slice(0, 200);
}
