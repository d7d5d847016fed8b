// Folder names the collection never opens (matched exactly, case included).
export const EXCLUDED_DIRS = [
  "node_modules", ".git", ".hg", ".svn", "dist", "build", "out", ".next", ".nuxt", ".turbo", ".cache",
  ".parcel-cache", "venv", ".venv", "env", "__pycache__", ".pytest_cache", ".mypy_cache", "target", "vendor",
  ".idea", ".vscode", ".cursor", "bin", "obj", "Pods", ".gradle", "DerivedData", ".terraform", ".vercel",
  ".expo", ".varnex", ".tox", ".eggs", ".ruff_cache", "__MACOSX", ".scratch", ".tmp", ".temp", ".svelte-kit",
  ".astro", ".angular", ".docusaurus", ".output", ".nx", ".yarn", ".pnpm-store", ".sass-cache", ".nyc_output",
  "htmlcov", ".hypothesis", ".ipynb_checkpoints", ".dart_tool", ".stack-work", ".serverless", ".aws-sam",
  ".wrangler", ".netlify", "storybook-static", "_build",
] as const;

/** Sorted by character code, as the settings screen lists them. */
export function excludedDirsSorted(): string[] {
  return [...EXCLUDED_DIRS].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}
