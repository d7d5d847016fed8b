// One collection run: list the folder, apply the ignore files and the name
// rules, read and scan each selected file, and assemble the manifest.
import { IgnoreRules, ruleDetail, type IgnoreFile } from "./ignore";
import {
  byPath,
  findProjectRoots,
  manifestDigest,
  MAX_MARKER_BYTES,
  sha256Hex,
  type ManifestFile,
  type ProjectRoot,
  type Sha256,
  type SkippedFile,
} from "./manifest";
import {
  isCoverageReport,
  isExcludedDirName,
  isTranscriptDir,
  nameVerdict,
  unsafeEntryPath,
  unsafePath,
  unsafeShape,
} from "./names";
import { findingsDetail, scanText } from "./secrets";

export const MAX_IGNORE_BYTES = 262_144;
export const MANIFEST_SKIPPED = 200;

export interface CollectionManifest {
  version: "varnex-collect-v1";
  adapter: {
    kind: "node-fs";
    capabilities: { detectsSymlinks: true; verifiesContainment: true; readsGitMetadata: true; prunesBeforeListing: true };
  };
  createdAt: string;
  root: { name: string };
  files: ManifestFile[];
  skipped: SkippedFile[];
  skippedTotal: number;
  digest: { algorithm: "sha256"; value: string };
  git: unknown;
  projectRoots: ProjectRoot[];
}

export interface CollectionResult {
  manifest: CollectionManifest;
  contents: Map<string, Uint8Array>;
  skipped: SkippedFile[];
  overrides: string[];
  rootName: string;
  removed: { path: string; size: number }[];
}

export class CollectionError extends Error {
  constructor(
    readonly code: "too_many_entries" | "root_refused" | "nothing_to_collect",
    message: string,
  ) {
    super(message);
  }
}

export const NOTHING_TO_COLLECT =
  "No source files were found after leaving out dependency folders, build output, links and credentials.";

export interface CollectDeps {
  list: (linkId: string) => Promise<{ rootName?: unknown; files?: unknown; skipped?: unknown; attributePaths?: unknown }>;
  read: (linkId: string, path: string) => Promise<Uint8Array>;
  git: (linkId: string, selected: Set<string>, attributePaths: Set<string>) => Promise<unknown>;
  sha256?: Sha256;
  now?: () => Date;
}

const errorMessage = (e: unknown) =>
  typeof e === "object" && e !== null && "message" in e ? String((e as { message: unknown }).message) : String(e);
const errorCodeOf = (e: unknown) =>
  typeof e === "object" && e !== null && "code" in e ? String((e as { code: unknown }).code) : "";
const decode = (bytes: Uint8Array) => new TextDecoder("utf-8", { fatal: false }).decode(bytes);

export function listingError(e: unknown): CollectionError {
  const message = errorMessage(e);
  for (const code of ["too_many_entries", "root_refused"] as const) {
    const at = message.indexOf(`${code}: `);
    if (at >= 0) return new CollectionError(code, message.slice(at + code.length + 2));
  }
  return new CollectionError("root_refused", message.replace(/^[a-z ]*error: /, ""));
}

function excludedBy(path: string, exclusions: string[]): boolean {
  return exclusions.some((x) => (x.endsWith("/") ? path.startsWith(x) : path === x));
}

export async function collectProject(linkId: string, exclusions: string[], deps: CollectDeps): Promise<CollectionResult> {
  const sha = deps.sha256 ?? sha256Hex;
  const started = (deps.now ?? (() => new Date()))();
  if (!deps.sha256 && !globalThis.crypto?.subtle) throw new Error("Web Crypto is unavailable in this environment.");

  // 1. List.
  let listing;
  try {
    listing = await deps.list(linkId);
  } catch (e) {
    throw listingError(e);
  }
  const rootName = typeof listing.rootName === "string" && listing.rootName !== "" ? listing.rootName : "project";
  const listed = (Array.isArray(listing.files) ? listing.files : []) as { path: string; size: number }[];
  const attributePaths = (Array.isArray(listing.attributePaths) ? listing.attributePaths : []) as string[];
  const removed: { path: string; size: number }[] = [];
  const kept: { path: string; size: number }[] = [];
  for (const f of listed) (excludedBy(f.path, exclusions) ? removed : kept).push({ path: f.path, size: f.size });
  kept.sort(byPath);
  const skipped: SkippedFile[] = ((Array.isArray(listing.skipped) ? listing.skipped : []) as SkippedFile[]).map((s) => ({ ...s }));

  // 2. Ignore rules, from the ignore files in path order.
  const ignoreFiles: { base: string; file: IgnoreFile; text: string }[] = [];
  for (const f of kept) {
    const name = f.path.slice(f.path.lastIndexOf("/") + 1);
    if ((name !== ".gitignore" && name !== ".varnexignore") || f.size > MAX_IGNORE_BYTES || unsafeShape(f.path)) continue;
    try {
      const bytes = await deps.read(linkId, f.path);
      if (bytes.length > MAX_IGNORE_BYTES) continue;
      const base = f.path.includes("/") ? f.path.slice(0, f.path.lastIndexOf("/")) : "";
      ignoreFiles.push({ base, file: name, text: decode(bytes) });
    } catch {
      // An unreadable ignore file contributes no rules.
    }
  }
  const rules = new IgnoreRules(ignoreFiles);

  // 3. Unsafe names, ignore rules, overrides, letter-case collisions.
  const inPlay: { path: string; size: number }[] = [];
  const overrides = new Set<string>();
  const seenLower = new Map<string, string>();
  for (const f of kept) {
    if (unsafePath(f.path)) {
      skipped.push({ path: unsafeEntryPath(f.path), reason: "unsafe_path" });
      continue;
    }
    const rule = rules.excludedBy(f.path);
    if (rule) {
      skipped.push({ path: f.path, reason: "ignored", detail: ruleDetail(rule) });
      continue;
    }
    if (rules.isOverride(f.path)) overrides.add(f.path);
    // Only files that passed the checks above count: a file already left
    // out is never uploaded, so it cannot collide with another.
    const lower = f.path.toLowerCase();
    const first = seenLower.get(lower);
    if (first !== undefined) {
      skipped.push({ path: f.path, reason: "case_collision", detail: `same name as ${first}` });
      continue;
    }
    seenLower.set(lower, f.path);
    inPlay.push(f);
  }

  // 4. Folder and name rules.
  const keptPaths = new Set(kept.map((f) => f.path));
  const directNames = new Map<string, string[]>();
  for (const f of inPlay) {
    const at = f.path.lastIndexOf("/");
    const dir = at < 0 ? "" : f.path.slice(0, at);
    if (!directNames.has(dir)) directNames.set(dir, []);
    directNames.get(dir)!.push(f.path.slice(at + 1));
  }
  const coverage = new Map<string, boolean>();
  const isReport = (dir: string) => {
    if (!coverage.has(dir)) coverage.set(dir, isCoverageReport(directNames.get(dir) ?? []));
    return coverage.get(dir)!;
  };
  const transcriptEntered = new Set<string>();
  const selected: { path: string; size: number }[] = [];
  for (const f of inPlay) {
    const parts = f.path.split("/");
    let decided = false;
    for (let i = 0; i < parts.length - 1 && !decided; i++) {
      const name = parts[i]!;
      const dir = parts.slice(0, i + 1).join("/");
      const parent = parts.slice(0, i).join("/");
      if (isTranscriptDir(name)) {
        if (!transcriptEntered.has(dir)) {
          transcriptEntered.add(dir);
          skipped.push({ path: `${dir}/`, reason: "ai_transcripts" });
        }
        decided = true;
      } else if (
        isExcludedDirName(name) ||
        (name.startsWith("target-") && keptPaths.has(parent === "" ? "Cargo.toml" : `${parent}/Cargo.toml`)) ||
        (name === "coverage" && isReport(dir))
      ) {
        skipped.push({ path: f.path, reason: "dependency_or_build" });
        decided = true;
      }
    }
    if (decided) continue;
    const verdict = nameVerdict(f.path);
    if (verdict) skipped.push({ path: f.path, reason: verdict.reason });
    else selected.push(f);
  }

  // 5. Read, scan and hash, one file at a time. The next read is asked for as
  // soon as this one has arrived, and a file's digest is started as it
  // arrives but not waited for before the next one: the digests run beside
  // the reads (which still go one at a time and in order), and the run waits
  // for all of them once the reads are done.
  const contents = new Map<string, Uint8Array>();
  const files: ManifestFile[] = [];
  const digests: Promise<void>[] = [];
  const digestFailures: unknown[] = [];
  type Read = { bytes: Uint8Array } | { error: unknown };
  const readOne = (path: string): Promise<Read> =>
    deps.read(linkId, path).then(
      (bytes) => ({ bytes }),
      (error: unknown) => ({ error }),
    );
  let next: Promise<Read> | null = selected.length ? readOne(selected[0]!.path) : null;
  for (let i = 0; i < selected.length; i++) {
    const f = selected[i]!;
    const got = await next!;
    next = i + 1 < selected.length ? readOne(selected[i + 1]!.path) : null;
    if ("error" in got) {
      const e = got.error;
      const code = errorCodeOf(e);
      if (code === "path_escape") skipped.push({ path: f.path, reason: "outside_root", detail: "resolves outside the folder" });
      else if (code === "integrity_error") skipped.push({ path: f.path, reason: "symlink", detail: "link not followed" });
      else skipped.push({ path: f.path, reason: "unreadable", detail: errorMessage(e).replace(/^io error: /, "").slice(0, 200) });
      continue;
    }
    const bytes = got.bytes;
    const found = scanText(decode(bytes));
    if (found.length) {
      skipped.push({ path: f.path, reason: "secret_content", detail: findingsDetail(found) });
      continue;
    }
    contents.set(f.path, bytes);
    const file: ManifestFile = { path: f.path, size: bytes.length, sha256: "" };
    files.push(file);
    digests.push(
      sha(bytes).then(
        (hex) => {
          file.sha256 = hex;
        },
        (error: unknown) => {
          digestFailures.push(error);
        },
      ),
    );
  }
  await Promise.all(digests);
  if (digestFailures.length) throw digestFailures[0];

  // 6 and 7.
  if (files.length === 0) throw new CollectionError("nothing_to_collect", NOTHING_TO_COLLECT);
  files.sort(byPath);
  const allSkipped = skipped.map((s, i) => ({ s, i })).sort((a, b) => byPath(a.s, b.s) || a.i - b.i).map((x) => x.s);

  // 8. Git, passed through as received.
  const git = await deps.git(linkId, new Set(files.map((f) => f.path)), new Set(attributePaths));

  // 9. Project roots, reading only marker files that were not included.
  const projectRoots = await findProjectRoots(kept.map((f) => f.path), allSkipped, async (path) => {
    const have = contents.get(path);
    try {
      const bytes = have ?? (await deps.read(linkId, path));
      return bytes.length > MAX_MARKER_BYTES ? null : decode(bytes);
    } catch {
      return null;
    }
  });

  // 10. Manifest.
  const value = await manifestDigest(files, sha);
  const manifest: CollectionManifest = {
    version: "varnex-collect-v1",
    adapter: {
      kind: "node-fs",
      capabilities: { detectsSymlinks: true, verifiesContainment: true, readsGitMetadata: true, prunesBeforeListing: true },
    },
    createdAt: started.toISOString(),
    root: { name: rootName },
    files,
    skipped: allSkipped.slice(0, MANIFEST_SKIPPED),
    skippedTotal: allSkipped.length,
    digest: { algorithm: "sha256", value },
    git,
    projectRoots,
  };
  return {
    manifest,
    contents,
    skipped: allSkipped,
    overrides: [...overrides].filter((p) => contents.has(p)).sort(),
    rootName,
    removed,
  };
}
