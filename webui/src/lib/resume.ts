// Where the candidate was when the platform ended the sign-in: the sign-in
// screen replaces every screen, so the one that was working hands this to
// the frame, which leads back there once the same candidate has signed in.
// The place is kept in local storage and an edit that could not be written
// beside the task, so a restart at the sign-in screen leads back as well.
import type { HeldEdit } from "../api/types";
import { type KeyValueStore, pageStorage, readText, removeText, writeText } from "./storage";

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

/** The edits of `files` that could not be written, in the form they are held beside the task. */
export function heldOf(files: OpenFiles): HeldEdit[] {
  return Object.entries(files.unsaved ?? {}).map(([path, e]) => ({ path, content: e.content, baseSha256: e.baseSha256 }));
}

/**
 * What the workbench opens again: the place it was left at (if any) with the
 * edits held beside the task on top; an edit the place still carries wins,
 * as it is the later. Null when there is nothing to open.
 */
export function withHeld(place: OpenFiles | undefined, held: readonly HeldEdit[]): OpenFiles | null {
  if (!place && held.length === 0) return null;
  const tabs = [...(place?.tabs ?? [])];
  const unsaved: Record<string, UnsavedEdit> = {};
  for (const h of held) {
    if (!tabs.includes(h.path)) tabs.push(h.path);
    unsaved[h.path] = { content: h.content, baseSha256: h.baseSha256 };
  }
  Object.assign(unsaved, place?.unsaved ?? {});
  const active = place?.active ?? held[0]?.path ?? null;
  return { ...place, tabs, active, unsaved };
}

export const RESUME_KEY = "varnex-resume-point";

/** The place kept across a restart, without the edits' text (that is held beside the task). */
export function storeResumePoint(point: ResumePoint | null, store: KeyValueStore | null = pageStorage()): void {
  if (!point) return removeText(RESUME_KEY, store);
  const { target } = point;
  const files = "files" in target && target.files ? { ...target.files, unsaved: undefined } : undefined;
  writeText(RESUME_KEY, JSON.stringify({ email: point.email, target: { ...target, ...(files ? { files } : {}) } }), store);
}

const isText = (v: unknown): v is string => typeof v === "string";

/** The place a restart finds; anything not of its shape is none. */
export function storedResumePoint(store: KeyValueStore | null = pageStorage()): ResumePoint | null {
  const text = readText(RESUME_KEY, store);
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as { email?: unknown; target?: Record<string, unknown> };
    const t = value?.target;
    if (!t || !isText(value.email)) return null;
    const f = t.files as Partial<OpenFiles> | undefined;
    const files =
      f && Array.isArray(f.tabs) && f.tabs.every(isText)
        ? { tabs: f.tabs, active: isText(f.active) ? f.active : null, ...(typeof f.savedAt === "number" ? { savedAt: f.savedAt } : {}) }
        : undefined;
    if (t.kind === "task" && isText(t.attemptId) && isText(t.taskKind)) {
      return { email: value.email, target: { kind: "task", attemptId: t.attemptId, taskKind: t.taskKind, ...(isText(t.nav) ? { nav: t.nav } : {}), ...(files ? { files } : {}), ...(t.handoff === true ? { handoff: true } : {}) } };
    }
    if (t.kind === "screen" && isText(t.nav)) return { email: value.email, target: { kind: "screen", nav: t.nav } };
    if (t.kind === "workspace" && isText(t.sessionId) && files) {
      return { email: value.email, target: { kind: "workspace", sessionId: t.sessionId, files } };
    }
  } catch {
    // Unreadable: nothing to lead back to.
  }
  return null;
}
