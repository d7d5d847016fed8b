// The bug report dialog's rules: field limits, screenshot checks, the screen
// slug and the order in which problems are reported.

export const DESCRIPTION_MIN = 5;
export const DESCRIPTION_MAX = 4000;
export const STEPS_MAX = 4000;
export const EXPECTED_MAX = 2000;
export const SCREENSHOT_MAX_BYTES = 3 * 1024 * 1024;
export const SCREENSHOT_TYPES = ["image/png", "image/jpeg", "image/webp"] as const;
const SLUG_MAX = 40;

export const SEVERITIES = [
  { id: "blocking", label: "Blocking", hint: "I cannot continue or my work is at risk" },
  { id: "annoying", label: "Annoying", hint: "It works, but it gets in the way" },
  { id: "cosmetic", label: "Cosmetic", hint: "Looks wrong, nothing is broken" },
] as const;

const STATUS_LABELS: Record<string, string> = {
  new: "Received",
  triaged: "Triaged",
  in_progress: "In progress",
  fixed: "Fixed",
  wont_fix: "Will not fix",
  duplicate: "Duplicate",
};

export function bugStatusLabel(status: string): string {
  return Object.hasOwn(STATUS_LABELS, status) ? STATUS_LABELS[status]! : status;
}

/** Characters as the candidate sees them (Unicode scalar values). */
export function charCount(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

export type BugProblem = { field: "description" | "severity"; text: string } | null;

export function bugReportProblem(description: string, severity: string | null): BugProblem {
  const trimmed = description.trim();
  if (charCount(trimmed) < DESCRIPTION_MIN) {
    return { field: "description", text: "Tell us what happened, in at least a few words." };
  }
  if (charCount(trimmed) > DESCRIPTION_MAX) {
    return { field: "description", text: `Keep it under ${DESCRIPTION_MAX} characters.` };
  }
  if (!severity) return { field: "severity", text: "Choose how serious it is." };
  return null;
}

export function screenshotProblem(file: { type: string; size: number }): string | null {
  if (!(SCREENSHOT_TYPES as readonly string[]).includes(file.type)) return "Use a PNG, JPEG or WebP screenshot.";
  if (file.size > SCREENSHOT_MAX_BYTES) return "Use a screenshot under 3 MB.";
  return null;
}

export function screenSlug(screen: string): string {
  const slug = screen
    .toLowerCase()
    .replace(/[^a-z0-9-]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, SLUG_MAX);
  return slug === "" ? "app" : slug;
}

/** The base64 body of a data URL: everything after its first comma. */
export function dataUrlBody(dataUrl: string): string {
  const i = dataUrl.indexOf(",");
  return i < 0 ? "" : dataUrl.slice(i + 1);
}
