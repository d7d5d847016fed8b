// The collection manifest's digest, change summaries and project roots.

export interface ManifestFile {
  path: string;
  size: number;
  sha256: string;
}

export interface SkippedFile {
  path: string;
  reason: string;
  detail?: string;
}

export interface ProjectRoot {
  path: string;
  kind: string;
  markers: string[];
}

export type Sha256 = (bytes: Uint8Array) => Promise<string>;

export const byPath = <T extends { path: string }>(a: T, b: T) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

/** SHA-256 through the webview's Web Crypto, over a copy of the bytes. */
export const sha256Hex: Sha256 = async (bytes) => {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) throw new Error("Web Crypto is unavailable in this environment.");
  const digest = await subtle.digest("SHA-256", new Uint8Array(bytes));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
};

export function digestText(files: ManifestFile[]): string {
  return [...files]
    .sort(byPath)
    .map((f) => `${f.path}\0${f.size}\0${f.sha256}\n`)
    .join("");
}

export function manifestDigest(files: ManifestFile[], sha: Sha256 = sha256Hex): Promise<string> {
  return sha(new TextEncoder().encode(digestText(files)));
}

export interface FileChange {
  path: string;
  kind: "added" | "changed" | "removed";
  before?: number;
  after?: number;
}

export interface ChangeSummary {
  added: number;
  changed: number;
  removed: number;
  files: FileChange[];
}

export function summarizeChanges(before: ManifestFile[], after: ManifestFile[]): ChangeSummary {
  const old = new Map(before.map((f) => [f.path, f]));
  const now = new Map(after.map((f) => [f.path, f]));
  const files: FileChange[] = [];
  for (const f of after) {
    const o = old.get(f.path);
    if (!o) files.push({ path: f.path, kind: "added", after: f.size });
    else if (o.sha256 !== f.sha256 || o.size !== f.size) files.push({ path: f.path, kind: "changed", before: o.size, after: f.size });
  }
  for (const f of before) if (!now.has(f.path)) files.push({ path: f.path, kind: "removed", before: f.size });
  files.sort(byPath);
  const count = (k: FileChange["kind"]) => files.filter((f) => f.kind === k).length;
  return { added: count("added"), changed: count("changed"), removed: count("removed"), files };
}

export function changeSummaryText(s: ChangeSummary): string {
  const parts = (["added", "changed", "removed"] as const).filter((k) => s[k] > 0).map((k) => `${s[k]} ${k}`);
  return parts.length ? parts.join(", ") : "No file changes";
}

export const hasChanges = (s: ChangeSummary) => s.added + s.changed + s.removed > 0;

const MARKERS: Record<string, string> = {
  "package.json": "npm_package",
  "pnpm-workspace.yaml": "pnpm_workspace",
  "pnpm-workspace.yml": "pnpm_workspace",
  "go.mod": "go_module",
  "pyproject.toml": "python_project",
  "setup.py": "python_project",
  "Cargo.toml": "cargo_package",
};
export const MAX_MARKER_BYTES = 262_144;

const folderOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");

export function isNpmWorkspace(text: string): boolean {
  try {
    const v: unknown = JSON.parse(text);
    if (typeof v !== "object" || v === null || Array.isArray(v)) return false;
    const w = (v as Record<string, unknown>).workspaces;
    if (Array.isArray(w)) return w.length > 0;
    const pk = typeof w === "object" && w !== null ? (w as Record<string, unknown>).packages : undefined;
    return Array.isArray(pk) && pk.length > 0;
  } catch {
    return false;
  }
}

export const isCargoWorkspace = (text: string) => /^\s*\[workspace\]/m.test(text);

/** Roots by marker files among the kept paths and by skipped ".git" folders; `read` gives a marker's text or null. */
export async function findProjectRoots(
  kept: string[],
  skipped: SkippedFile[],
  read: (path: string) => Promise<string | null>,
): Promise<ProjectRoot[]> {
  const roots = new Map<string, ProjectRoot>();
  const add = (path: string, kind: string, marker: string) => {
    const key = `${path}\0${kind}`;
    const r = roots.get(key) ?? { path, kind, markers: [] };
    if (!r.markers.includes(marker)) r.markers.push(marker);
    roots.set(key, r);
  };
  for (const p of kept) {
    const name = p.slice(p.lastIndexOf("/") + 1);
    if (Object.hasOwn(MARKERS, name)) add(folderOf(p), MARKERS[name]!, p);
  }
  for (const s of skipped) {
    const path = s.path.endsWith("/") ? s.path.slice(0, -1) : s.path;
    if (path.slice(path.lastIndexOf("/") + 1) === ".git") add(folderOf(path), "git_repository", `${path}/`);
  }
  for (const r of roots.values()) {
    const upgrade = r.kind === "npm_package" ? ["npm_workspace", isNpmWorkspace] : r.kind === "cargo_package" ? ["cargo_workspace", isCargoWorkspace] : null;
    if (!upgrade) continue;
    for (const m of r.markers) {
      const text = await read(m);
      if (text !== null && (upgrade[1] as (t: string) => boolean)(text)) {
        r.kind = upgrade[0] as string;
        r.markers = [m];
        break;
      }
    }
  }
  return [...roots.values()].sort((a, b) => byPath(a, b) || a.kind.localeCompare(b.kind));
}
