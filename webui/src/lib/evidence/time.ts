// Relative and comparable times of the evidence screens.

/** Milliseconds of an RFC 3339 stamp, or NaN when it cannot be read. */
export function instant(when: string | null | undefined): number {
  if (!when) return NaN;
  const t = Date.parse(when);
  return Number.isFinite(t) ? t : NaN;
}

/** Newest first by instant; unreadable times sort last. */
export function newestFirst(a: string | null | undefined, b: string | null | undefined): number {
  const x = instant(a);
  const y = instant(b);
  if (Number.isNaN(x)) return Number.isNaN(y) ? 0 : 1;
  if (Number.isNaN(y)) return -1;
  return y - x;
}

export function relativeTime(when: string | null | undefined, now: number = Date.now()): string {
  const t = instant(when);
  if (Number.isNaN(t)) return "";
  const age = Math.round((now - t) / 1000);
  if (age < 60) return "just now";
  if (age < 3600) return `${Math.floor(age / 60)} min ago`;
  if (age < 86400) return `${Math.floor(age / 3600)} h ago`;
  if (age < 7 * 86400) return `${Math.floor(age / 86400)} d ago`;
  return new Date(t).toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
}

export function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}
