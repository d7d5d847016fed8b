// Assignment codes as employers e-mail them: VRX-ABCD-2345. The page check is
// a convenience; the core checks the code again before sending it.

export const ASSIGNMENT_CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
export const ASSIGNMENT_CODE_PREFIX = "VRX";

/** What the code field may hold, applied on every keystroke. */
export function filterCodeInput(text: string): string {
  return text
    .toUpperCase()
    .replace(/[^A-Z0-9 -]/g, "")
    .slice(0, 20);
}

/** The normalised code, or null when the text is not one. */
export function normalizeAssignmentCode(text: string): string | null {
  let s = text.toUpperCase().replace(/[\s\-_.]/g, "");
  if (s.startsWith(ASSIGNMENT_CODE_PREFIX)) s = s.slice(ASSIGNMENT_CODE_PREFIX.length);
  if (s.length !== 8) return null;
  for (const ch of s) if (!ASSIGNMENT_CODE_ALPHABET.includes(ch)) return null;
  return `${ASSIGNMENT_CODE_PREFIX}-${s.slice(0, 4)}-${s.slice(4)}`;
}
