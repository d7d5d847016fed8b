// Which files a collection leaves out by their path: unsafe names, folders
// of dependencies, build output and AI transcripts, credentials, binaries.
import { EXCLUDED_DIRS } from "../collectRules";

export const MAX_PATH = 240;

const EXCLUDED = new Set<string>(EXCLUDED_DIRS);
const TRANSCRIPT_DIRS = new Set([
  ".claude", ".codex", ".specstory", ".continue", ".windsurf", ".aider", ".cline", ".roo", "agent-transcripts", "chat-history",
]);
export const SOURCE_EXTENSIONS = new Set(
  "py pyi ipynb ts tsx mts cts js jsx mjs cjs go rs java kt kts rb php cs swift scala sql sh r jl c cc cpp h hpp m mm vue svelte dart ex exs lua scss".split(" "),
);
const DEP_PARTS = new Set(
  "node_modules vendor third_party dist build out .next .nuxt __pycache__ .venv venv env site-packages target htmlcov .nyc_output .git .idea .vscode bower_components Pods".split(" "),
);
const LOCK_FILES = new Set(
  "package-lock.json yarn.lock pnpm-lock.yaml poetry.lock Pipfile.lock Cargo.lock composer.lock Gemfile.lock go.sum uv.lock".split(" "),
);
const BINARY_EXT = new Set(
  "png jpg jpeg gif webp ico bmp svgz pdf zip gz tgz bz2 xz 7z rar jar war class so dylib dll exe bin o a wasm woff woff2 ttf otf eot mp3 mp4 mov avi wav flac ogg psd sketch fig pkl pickle pt pth onnx h5 ckpt safetensors parquet feather npy npz db sqlite sqlite3 doc docx xls xlsx ppt pptx odt ods odp pages numbers key iso dmg apk ipa deb rpm msi pkg crx vsix ai eps raw heic tif tiff".split(
    " ",
  ),
);
const COVERAGE_REPORT_FILES = new Set(["lcov.info", "coverage-final.json", "coverage-summary.json", "clover.xml", "cobertura-coverage.xml"]);
const COVERAGE_ASSETS = new Set(["prettify.js", "sorter.js", "block-navigation.js"]);
const COVERAGE_ASSET_EXT = new Set(["html", "htm", "json", "xml", "info", "lcov", "css"]);

const CONTROL = /[\u0000-\u001f\u007f]/;

/** The shape tests that also decide whether an ignore file is read. */
export function unsafeShape(path: string): boolean {
  if (path === "" || path.startsWith("/") || /^[A-Za-z]:/.test(path) || path.includes("\\")) return true;
  return path.split("/").some((p) => p === "" || p === "." || p === "..");
}

export function unsafePath(path: string): boolean {
  return unsafeShape(path) || CONTROL.test(path) || path.includes("\uFFFD") || path.length > MAX_PATH;
}

export function unsafeEntryPath(path: string): string {
  return path.slice(0, MAX_PATH).replace(/[\u0000-\u001f\u007f]/g, "?");
}

/** Text after the last "."; a name whose only "." is its first character has none. */
export function extensionOf(name: string): string {
  const at = name.lastIndexOf(".");
  return at <= 0 ? "" : name.slice(at + 1);
}

export function isTranscriptDir(name: string): boolean {
  const l = name.toLowerCase();
  return TRANSCRIPT_DIRS.has(l) || /^\.aider[.-]/.test(l);
}

export function isExcludedDirName(name: string): boolean {
  return EXCLUDED.has(name) || name.startsWith(".next-") || name.startsWith("cmake-build-");
}

/** A "coverage" folder judged by the lower-cased names of the files directly in it, in path order. */
export function isCoverageReport(names: string[]): boolean {
  let asset = false;
  for (const raw of names) {
    const n = raw.toLowerCase();
    if (COVERAGE_REPORT_FILES.has(n)) return true;
    const ext = extensionOf(n);
    if (SOURCE_EXTENSIONS.has(ext)) return false;
    if (COVERAGE_ASSETS.has(n) || COVERAGE_ASSET_EXT.has(ext)) asset = true;
  }
  return asset;
}

export function isSecretName(name: string): boolean {
  const l = name.toLowerCase();
  if (l === ".env" || l.startsWith(".env.")) return true;
  if (/\.(pem|key|p12|pfx|keystore|jks)$/.test(l)) return true;
  if (/^id_(rsa|dsa|ecdsa|ed25519)(\.pub)?$/.test(l)) return true;
  if (l === ".npmrc" || l === ".pypirc" || l === ".netrc") return true;
  if (l === "credentials" || l === "credentials.json") return true;
  return /^secrets?\.(json|yaml|yml|toml)$/.test(l);
}

export type NameVerdict = { reason: "ai_transcripts" | "possible_secret" | "dependency_or_build" | "not_source" } | null;

/** The file-name rules after the folder rules, first that applies. */
export function nameVerdict(path: string): NameVerdict {
  const parts = path.split("/");
  const name = parts[parts.length - 1]!;
  const l = name.toLowerCase();
  if (/^\.aider[.-]/.test(l) || l.endsWith(".chat.history.md")) return { reason: "ai_transcripts" };
  if (isSecretName(name)) return { reason: "possible_secret" };
  if (parts.some((p) => DEP_PARTS.has(p))) return { reason: "dependency_or_build" };
  if (LOCK_FILES.has(name)) return { reason: "not_source" };
  if (l.startsWith("id_rsa") || l.startsWith("id_ed25519")) return { reason: "possible_secret" };
  if (BINARY_EXT.has(extensionOf(l)) && l.includes(".")) return { reason: "not_source" };
  if (/\.(min\.js|min\.css|bundle\.js|map)$/.test(l)) return { reason: "not_source" };
  return null;
}
