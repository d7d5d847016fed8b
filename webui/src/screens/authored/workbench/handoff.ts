// The handoff screen's rules: the sealed copy's state text, the files that
// differ from the starter, what still blocks a submission, and the text when
// a seal stopped because files changed.

export interface FrozenFile {
  path: string;
  bytes: number;
  sha256: string;
}

export interface FrozenSubmission {
  clientSubmissionId: string;
  frozenAt: string;
  archiveSha256: string;
  archiveBytes: number;
  files: FrozenFile[];
  handoff: Record<string, string>;
  aiUse: string;
  state: string;
  sendAttempts?: number;
  lastAttemptAt?: string | null;
  lastError?: string | null;
}

export interface Manifest {
  files: FrozenFile[];
  removedFromStarter?: string[];
  excluded: Array<{ path: string; reason: string }>;
  problems: string[];
}

export { frozenStateText, sealedFacts } from "../../../lib/authoredTask";

export interface StarterChange {
  label: "Added" | "Changed" | "Deleted";
  path: string;
  bytes: number | null;
}

export function starterChanges(manifest: FrozenFile[], starter: Array<{ path: string; sha256: string }>): StarterChange[] {
  const was = new Map(starter.map((s) => [s.path, s.sha256]));
  const now = new Set(manifest.map((f) => f.path));
  const out: StarterChange[] = [];
  for (const f of manifest) {
    const sha = was.get(f.path);
    if (sha === undefined) out.push({ label: "Added", path: f.path, bytes: f.bytes });
    else if (sha !== f.sha256) out.push({ label: "Changed", path: f.path, bytes: f.bytes });
  }
  for (const s of starter) if (!now.has(s.path)) out.push({ label: "Deleted", path: s.path, bytes: null });
  return out.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

export const ANSWER_LIMIT = 8000;
export const AI_USE_LIMIT = 4000;

export function handoffBlockers(h: {
  dirtyCount: number;
  conflictCount: number;
  manifest: Manifest | null;
  prompts: Array<{ id: string; label: string }>;
  answers: Record<string, string>;
  aiUse: string;
}): string[] {
  const out: string[] = [];
  if (h.dirtyCount > 0) out.push(`Save or close ${h.dirtyCount} ${h.dirtyCount === 1 ? "file" : "files"} with unsaved edits.`);
  if (h.conflictCount > 0) out.push("Choose a version for every file that changed outside Varnex.");
  if (!h.manifest) out.push("Check the files first.");
  else out.push(...h.manifest.problems);
  if (h.prompts.length > 0 && h.prompts.every((p) => (h.answers[p.id] ?? "").trim() === "")) out.push("Answer at least one handoff question.");
  for (const p of h.prompts) if ((h.answers[p.id] ?? "").length > ANSWER_LIMIT) out.push(`Keep “${p.label}” under 8,000 characters.`);
  if (h.aiUse.length > AI_USE_LIMIT) out.push("Keep the AI assistance note under 4,000 characters.");
  return out;
}

const SHOWN_PATHS = 5;

export function sealStopText(changed: string[]): string {
  const more = changed.length > SHOWN_PATHS ? ` and ${changed.length - SHOWN_PATHS} more` : "";
  return (
    "Nothing was submitted. " +
    (changed.length === 1 ? "A file" : "Files") +
    " changed while the submission was being sealed (" +
    changed.slice(0, SHOWN_PATHS).join(", ") +
    more +
    "). Check the files below again, then submit."
  );
}
