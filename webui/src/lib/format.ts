// Shared formatting of sizes, dates and expiry times.

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(2)} MB`;
}

function toDate(when: unknown): Date | null {
  if (when === null || when === undefined || when === "") return null;
  const d = when instanceof Date ? when : new Date(when as string | number);
  return Number.isFinite(d.getTime()) ? d : null;
}

export function formatDate(when: unknown): string {
  const d = toDate(when);
  return d ? d.toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" }) : "";
}

export function formatDateTime(when: unknown): string {
  const d = toDate(when);
  return d
    ? d.toLocaleString(undefined, {
        month: "short",
        day: "numeric",
        year: "numeric",
        hour: "2-digit",
        minute: "2-digit",
      })
    : "";
}

export function formatClock(when: unknown): string {
  const d = toDate(when);
  return d ? d.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" }) : "";
}

const HOUR = 3600_000;

function msUntil(when: unknown, now: number): number {
  const d = toDate(when);
  return d ? d.getTime() - now : NaN;
}

export function expiryLabel(when: unknown, now: number = Date.now()): string {
  const d = msUntil(when, now);
  if (!Number.isFinite(d) || d <= 0) return "Expired";
  const h = Math.floor(d / HOUR);
  if (h < 1) return "Expires within the hour";
  if (h < 24) return `Expires in ${h} ${h === 1 ? "hour" : "hours"}`;
  const n = Math.floor(h / 24);
  if (n === 1) return "Expires tomorrow";
  if (n < 30) return `Expires in ${n} days`;
  return `Expires ${formatDate(when)}`;
}

export function expiryTone(when: unknown, now: number = Date.now()): "soon" | "normal" {
  const d = msUntil(when, now);
  return Number.isFinite(d) && d > 0 && d < 48 * HOUR ? "soon" : "normal";
}

/** Two-digit hour and minute, as list load times and message times show. */
export function formatHourMinute(when: unknown): string {
  const d = toDate(when);
  return d ? d.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" }) : "";
}
