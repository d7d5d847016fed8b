// Pure rules of the standard engineering task view: its stage, the timer
// label and the notice about the submission window.

export type StandardStage = "consent" | "setup" | "ready" | "working" | "submitted" | "withdrawn" | "expired";

export function standardTaskStage(status: string, consentedAt: string | null | undefined): StandardStage {
  if (status === "withdrawn" || status === "expired" || status === "submitted") return status;
  if (status === "in_progress") return "working";
  if (status === "preflight_passed") return "ready";
  return consentedAt ? "setup" : "consent";
}

export type TimeTone = "ok" | "low" | "over";

const pad = (n: number) => String(n).padStart(2, "0");

/** The timer label against the platform's clock (`now` already carries the offset). */
export function timeLeftLabel(dueAt: string | null | undefined, now: number): { label: string; tone: TimeTone } | null {
  if (!dueAt) return null;
  const due = Date.parse(dueAt);
  if (!Number.isFinite(due)) return null;
  const r = due - now;
  if (r <= 0) {
    const over = Math.floor(-r / 60_000);
    return { label: over < 1 ? "Time is up" : `${over} min over`, tone: "over" };
  }
  const s = Math.floor(r / 1000);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const label = h > 0 ? `${h}:${pad(m)}:${pad(s % 60)} left` : `${m}:${pad(s % 60)} left`;
  return { label, tone: r <= 600_000 ? "low" : "ok" };
}

/** The page clock's offset to the platform's, taken when a view arrives. */
export function serverOffset(serverNow: string | null | undefined, pageNow: number): number {
  const t = Date.parse(serverNow ?? "");
  return Number.isFinite(t) ? t - pageNow : 0;
}

export function windowNotice(window: string | null | undefined, graceMinutes: number): string | null {
  if (window === "late") {
    return `The time window has passed. You can still submit during the ${graceMinutes}-minute grace period; it will be marked late.`;
  }
  if (window === "closed") return "The submission window has closed. Contact the employer if you need an extension.";
  return null;
}

export interface UploadLike {
  id: string;
  status: string;
  sha256?: string | null;
}

/** The upload a submission sends: the first accepted one in the view's order. */
export function acceptedUpload<T extends UploadLike>(
  uploads: T[],
  lastPackage: { uploadId?: string | null; sha256?: string | null } | null | undefined,
): { upload: T; verified: boolean } | null {
  const upload = uploads.find((u) => u.status === "accepted");
  if (!upload) return null;
  const verified =
    !!lastPackage &&
    lastPackage.uploadId === upload.id &&
    !!upload.sha256 &&
    upload.sha256.toLowerCase() === (lastPackage.sha256 ?? "").toLowerCase();
  return { upload, verified };
}
