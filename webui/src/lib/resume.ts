// Where the candidate was when the platform ended the sign-in: the sign-in
// screen replaces every screen, so the one that was working hands this to
// the frame, which leads back there once the same candidate has signed in.

/** An edit that could not be written to disk before the sign-in screen. */
export interface UnsavedEdit {
  content: string;
  // The disk copy the edit was based on; a different one on the way back is a conflict.
  baseSha256: string | null;
}

/** The files a screen had open, in tab order, with the one shown. */
export interface OpenFiles {
  tabs: string[];
  active: string | null;
  unsaved?: Readonly<Record<string, UnsavedEdit>>;
  // When the last save to disk ended, so the way back still says it was saved.
  savedAt?: number;
}

export type ResumeTarget =
  | { kind: "workspace"; sessionId: string; files: OpenFiles }
  | { kind: "task"; attemptId: string; taskKind: string; nav?: string; files?: OpenFiles; handoff?: boolean }
  // A screen of the signed-in frame, by its sidebar item.
  | { kind: "screen"; nav: string };

export interface ResumePoint {
  // Only the candidate who was signed in is led back.
  email: string | null;
  target: ResumeTarget;
}

/** What a screen reports when the sign-in ends under it; nothing to lead back to is undefined. */
export type SignInExpired = (target?: ResumeTarget) => void;

/** The target to lead back to after `email` signed in, if it is that candidate's. */
export function resumeFor(point: ResumePoint | null, email: string | null): ResumeTarget | null {
  if (!point || !email || point.email !== email) return null;
  return point.target;
}
