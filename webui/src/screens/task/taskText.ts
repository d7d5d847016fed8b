// Lines both kinds of task word the same way.

/** The role as a line: the title, and the organization after `joiner` when there is one. */
export function roleLine(role: { title: string; organizationName?: string | null }, joiner: string): string {
  return role.organizationName ? `${role.title}${joiner}${role.organizationName}` : role.title;
}

/** The time limit from Start, with any extension, and how long the task is designed to take. */
export function timeLimitText(attempt: { allowedMinutes: number; extensionMinutes?: number | null }, designedMinutes: number): string {
  const ext = attempt.extensionMinutes ?? 0;
  return `${attempt.allowedMinutes + ext} minutes from the moment you press Start${ext > 0 ? ` (including a ${ext}-minute extension)` : ""}. The task is designed for about ${designedMinutes} minutes of work.`;
}
