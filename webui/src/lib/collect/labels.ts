// The page's labels for why a file was left out of a collection.
export const SKIP_LABELS: Record<string, string> = {
  dependency_or_build: "dependency, build or editor folder",
  ai_transcripts: "AI tool transcript or chat history (separate opt-in; never uploaded with project files)",
  possible_secret: "credential or environment file",
  secret_content: "contains what looks like a credential",
  not_source: "binary, generated, lockfile or unsupported type",
  over_limit: "over the file or size limit",
  symlink: "symbolic link or junction (never followed)",
  outside_root: "resolves outside the project folder",
  unsafe_path: "name cannot be stored safely",
  case_collision: "differs from another file only by letter case",
  unreadable: "could not be read",
  ignored: "left out by .gitignore or .varnexignore",
};
