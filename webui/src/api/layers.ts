// The rule that keeps screens off the raw channel: only the api layer's own
// wrapper modules may import it, and they hand on only their own functions.
// Each module is read with Babel's parser (the lint's), so every way a module
// names another counts as the bundler takes it: static, side-effect,
// re-export and dynamic imports, a dynamic import of a template (a pattern
// over the files, as the bundler expands it), `import.meta.glob`, a worker's
// `new URL(…, import.meta.url)` and `require`. A relative name is resolved
// against the importing file and a bare one through the build's aliases
// (vite.config.ts), so "../api/channel.js" and an alias to the folder count
// as the channel too.
import { parse, type ParserPlugin } from "@babel/parser";

const ALLOWED = new Set(["src/api/commands.ts", "src/api/shell.ts"]);
const CHANNEL = "src/api/channel";
// The endings a module's name may carry: TypeScript's, and the .js names
// that bundler resolution maps to them.
const ENDING = /(?:\/index)?\.(?:[cm]?[jt]sx?)$|\/index$/;
// What a page module is: its sources, scripts and bridges (declarations of
// types alone and assets are not modules).
export const MODULE_FILE = /\.(?:[cm]?[jt]sx?)$/;
const DECLARATION = /\.d\.[cm]?ts$/;

export interface PageFile {
  path: string;
  text: string;
}

// An alias of the build (vite's `resolve.alias`), its replacement a page
// path ("src/api") or a package name once `pageAliases` has read it.
export interface Alias {
  find: string | RegExp;
  replacement: string;
}

// Vite's aliases as the check reads them: an absolute replacement below the
// page's root becomes a page path.
export function pageAliases(
  alias: readonly { find: string | RegExp; replacement: string }[] | Record<string, string> | undefined,
  root: string,
): Alias[] {
  const entries = Array.isArray(alias)
    ? alias
    : Object.entries(alias ?? {}).map(([find, replacement]) => ({ find, replacement }));
  const prefix = root.endsWith("/") ? root : root + "/";
  return entries.map(({ find, replacement }) => ({
    find,
    replacement: replacement.startsWith(prefix) ? replacement.slice(prefix.length) : replacement,
  }));
}

// A module name as the page's path of the file it names, without ending;
// a bare name through the first alias that takes it, else as it is.
export function resolveImport(from: string, specifier: string, aliases: readonly Alias[] = []): string {
  if (!specifier.startsWith(".") && !specifier.startsWith("/")) {
    const aliased = applyAlias(specifier, aliases);
    if (aliased === undefined || !aliased.startsWith("src/")) return (aliased ?? specifier).replace(ENDING, "");
    return normalise(aliased.split("/")).replace(ENDING, "");
  }
  const parts = from.split("/").slice(0, -1);
  return normalise([...parts, ...specifier.split("/")]).replace(ENDING, "");
}

function normalise(parts: string[]): string {
  const out: string[] = [];
  for (const part of parts) {
    if (part === "..") out.pop();
    else if (part !== "." && part !== "") out.push(part);
  }
  return out.join("/");
}

function applyAlias(specifier: string, aliases: readonly Alias[]): string | undefined {
  for (const { find, replacement } of aliases) {
    if (typeof find === "string") {
      if (specifier === find || specifier.startsWith(find + "/")) return replacement + specifier.slice(find.length);
    } else if (find.test(specifier)) {
      return specifier.replace(find, replacement);
    }
  }
  return undefined;
}

// What a module imports: each target a page path without ending (a pattern
// gives every file it matches), a package name, or `unreadable` with the
// text of an import whose name is not written out.
export interface Imports {
  targets: string[];
  unreadable: string[];
  // The names bound to what each target gives, for the re-export rule.
  bindings: Map<string, string>;
  reexports: { target: string | undefined; local: string | undefined; line: number }[];
}

export interface Context {
  files?: readonly string[]; // every page path with its ending, for patterns
  aliases?: readonly Alias[];
}

type Node = { type: string; loc?: { start: { line: number } } | null; [key: string]: unknown };

function pluginsFor(path: string): ParserPlugin[] {
  if (/\.[cm]?ts$/.test(path)) return ["typescript"];
  if (/\.tsx$/.test(path)) return ["typescript", "jsx"];
  return ["jsx"];
}

// A pattern of a glob or a template, relative to the importing file, as a
// test of a page path with its ending.
function patternTest(from: string, pattern: string, aliases: readonly Alias[]): (path: string) => boolean {
  const resolved = pattern.startsWith(".") || pattern.startsWith("/")
    ? normalise([...from.split("/").slice(0, -1), ...pattern.split("/")])
    : normalise((applyAlias(pattern, aliases) ?? pattern).split("/"));
  let source = "";
  for (let i = 0; i < resolved.length; i++) {
    const c = resolved[i] ?? "";
    if (c === "*" && resolved[i + 1] === "*") {
      source += ".*";
      i++;
      if (resolved[i + 1] === "/") i++;
    } else if (c === "*") source += "[^/]*";
    else if (c === "?") source += "[^/]";
    else source += c.replace(/[.+^${}()|[\]\\]/g, "\\$&");
  }
  // A template's last part may stop short of the ending (`./${name}`).
  const re = new RegExp("^" + source + "(?:\\.(?:[cm]?[jt]sx?))?$");
  return (path) => re.test(path);
}

export function readImports(path: string, text: string, context: Context = {}): Imports {
  const aliases = context.aliases ?? [];
  const files = context.files ?? [];
  const result: Imports = { targets: [], unreadable: [], bindings: new Map(), reexports: [] };
  let program: Node;
  try {
    program = parse(text, { sourceType: "module", plugins: pluginsFor(path) }).program as unknown as Node;
  } catch (e) {
    result.unreadable.push(`the module cannot be parsed (${(e as Error).message})`);
    return result;
  }
  const named = (specifier: string) => {
    const target = resolveImport(path, specifier, aliases);
    result.targets.push(target);
    return target;
  };
  const matching = (pattern: string) => {
    const test = patternTest(path, pattern, aliases);
    for (const file of files) if (test(file)) result.targets.push(file.replace(ENDING, ""));
  };
  const written = (node: Node | undefined): string | undefined =>
    node?.type === "StringLiteral" ? String(node.value) : undefined;
  const line = (node: Node) => node.loc?.start.line ?? 0;
  const isImportMeta = (node: Node | undefined) =>
    node?.type === "MetaProperty" &&
    (node.meta as Node).name === "import" && (node.property as Node).name === "meta";

  const visit = (node: unknown): void => {
    if (Array.isArray(node)) {
      node.forEach(visit);
      return;
    }
    if (!node || typeof node !== "object" || typeof (node as Node).type !== "string") return;
    const n = node as Node;
    switch (n.type) {
      case "ImportDeclaration": {
        const target = named(String((n.source as Node).value));
        if (n.importKind !== "type") {
          for (const s of (n.specifiers as Node[]) ?? []) {
            if (s.importKind !== "type") result.bindings.set(String((s.local as Node).name), target);
          }
        }
        return;
      }
      case "ExportAllDeclaration":
      case "ExportNamedDeclaration": {
        const source = n.source as Node | null;
        if (source) {
          const target = named(String(source.value));
          const specifiers = ((n.specifiers as Node[]) ?? []).filter((s) => s.exportKind !== "type");
          if (n.exportKind !== "type" && (n.type === "ExportAllDeclaration" || specifiers.length > 0)) {
            result.reexports.push({ target, local: undefined, line: line(n) });
          }
          return;
        }
        if (n.exportKind !== "type") {
          for (const s of (n.specifiers as Node[]) ?? []) {
            if (s.exportKind !== "type") {
              result.reexports.push({ target: undefined, local: String((s.local as Node).name), line: line(n) });
            }
          }
          const declaration = n.declaration as Node | null;
          for (const d of declaration?.type === "VariableDeclaration" ? (declaration.declarations as Node[]) : []) {
            const init = d.init as Node | null;
            if (init?.type === "Identifier") {
              result.reexports.push({ target: undefined, local: String(init.name), line: line(n) });
            }
          }
        }
        break;
      }
      case "ExportDefaultDeclaration": {
        const declaration = n.declaration as Node;
        if (declaration.type === "Identifier") {
          result.reexports.push({ target: undefined, local: String(declaration.name), line: line(n) });
        }
        break;
      }
      case "CallExpression": {
        const callee = n.callee as Node;
        const [first] = (n.arguments as Node[]) ?? [];
        const dynamic = callee.type === "Import";
        const required = callee.type === "Identifier" && callee.name === "require";
        const glob = callee.type === "MemberExpression" && isImportMeta(callee.object as Node) &&
          /^glob(?:Eager)?$/.test(String((callee.property as Node).name));
        if (dynamic || required) {
          const literal = written(first);
          if (literal !== undefined) named(literal);
          else if (first?.type === "TemplateLiteral") {
            const quasis = (first.quasis as Node[]).map((q) => String((q.value as { cooked: string }).cooked));
            if (quasis.length === 1) named(quasis[0] ?? "");
            else matching(quasis.join("*"));
          } else result.unreadable.push(`line ${line(n)}: an import whose name is not written out`);
        } else if (glob) {
          const patterns = first?.type === "ArrayExpression" ? (first.elements as Node[]) : [first];
          for (const p of patterns) {
            const literal = written(p);
            if (literal === undefined) result.unreadable.push(`line ${line(n)}: a glob whose pattern is not written out`);
            else if (!literal.startsWith("!")) matching(literal);
          }
        }
        break;
      }
      case "NewExpression": {
        // A worker's or an asset's address, which the bundler follows.
        const [first, base] = (n.arguments as Node[]) ?? [];
        if ((n.callee as Node).name === "URL" && base?.type === "MemberExpression" &&
            isImportMeta(base.object as Node) && (base.property as Node).name === "url") {
          const literal = written(first);
          if (literal !== undefined) named(literal);
          else result.unreadable.push(`line ${line(n)}: an address whose name is not written out`);
        }
        break;
      }
    }
    for (const [key, value] of Object.entries(n)) {
      if (key !== "loc" && key !== "start" && key !== "end" && value && typeof value === "object") visit(value);
    }
  };
  visit(program);
  return result;
}

export function importsOf(path: string, text: string, context: Context = {}): string[] {
  return readImports(path, text, context).targets;
}

function contextOf(files: readonly PageFile[], context: Context): Context {
  return { files: context.files ?? files.map((f) => f.path), aliases: context.aliases ?? [] };
}

export function channelImportViolations(files: PageFile[], context: Context = {}): string[] {
  const failures: string[] = [];
  const ctx = contextOf(files, context);
  for (const f of files) {
    const read = readImports(f.path, f.text, ctx);
    for (const why of read.unreadable) failures.push(`${f.path}: ${why}`);
    if (!ALLOWED.has(f.path)) {
      if (read.targets.includes(CHANNEL)) failures.push(`${f.path} imports the channel`);
      continue;
    }
    // The wrappers call the channel; handing it on would let any module
    // import it through them.
    for (const r of read.reexports) {
      const target = r.target ?? (r.local !== undefined ? read.bindings.get(r.local) : undefined);
      if (target === CHANNEL) failures.push(`${f.path}:${r.line} hands on the channel's own export`);
    }
  }
  return failures;
}

// The page's floors, lowest first (the picture in webui/README.md): a module
// imports from its own folder and from lower floors only, so a shared piece
// never reaches up into what uses it. The entry, the files straight under
// src/, is one module above every floor; assets are files, not modules.
// The DOM tests' helpers (test/) import nothing and serve tests on every floor.
export const FLOORS: readonly (readonly string[])[] = [["test"], ["api"], ["components", "editor"], ["lib"], ["screens"]];
const ENTRY = FLOORS.length;
const FILES_ONLY = new Set(["assets"]);

// The floor of a page path ("src/lib/x" is lib's), ENTRY for a file straight
// under src/, undefined for a folder the picture leaves out or a path
// outside src/.
function floorOf(path: string): number | undefined {
  const parts = path.split("/");
  if (parts[0] !== "src" || parts.length < 2) return undefined;
  if (parts.length === 2) return ENTRY;
  const floor = FLOORS.findIndex((folders) => folders.includes(parts[1] ?? ""));
  return floor < 0 ? undefined : floor;
}

function folderOf(path: string): string {
  const parts = path.split("/");
  return parts.length > 2 ? (parts[1] ?? "") : "";
}

export function floorViolations(files: PageFile[], context: Context = {}): string[] {
  const failures: string[] = [];
  const ctx = contextOf(files, context);
  for (const f of files) {
    const from = floorOf(f.path);
    if (from === undefined) {
      failures.push(`${f.path}: its folder is on no floor`);
      continue;
    }
    const read = readImports(f.path, f.text, ctx);
    for (const why of read.unreadable) failures.push(`${f.path}: ${why}`);
    for (const target of read.targets) {
      if (!target.startsWith("src/") || FILES_ONLY.has(folderOf(target))) continue;
      if (folderOf(target) === folderOf(f.path)) continue;
      const to = floorOf(target);
      if (to === undefined || to >= from) failures.push(`${f.path} imports ${target}, which is not below it`);
    }
  }
  return failures;
}

// Whether a page file is a module the rules read.
export function isPageModule(path: string): boolean {
  return MODULE_FILE.test(path) && !DECLARATION.test(path) && !/\.test\.[jt]sx?$/.test(path);
}
