// The row a task list shows for an attempt: its status label, pill tone and
// action. Home lists the same tasks, so both screens take it from here.
import type { StatusTone } from "../components/basics";

export interface TaskRow {
  key: string;
  label: string;
  tone: StatusTone;
  action: string;
  open: boolean;
}

const ROWS = {
  accepted: { key: "accepted", label: "Setup not finished", tone: "pending", action: "Continue setup", open: true },
  preflight_passed: { key: "preflight_passed", label: "Ready to start", tone: "pending", action: "Start task", open: true },
  in_progress: { key: "in_progress", label: "Timer running", tone: "attention", action: "Return to task", open: true },
  submitted: { key: "submitted", label: "Being reviewed", tone: "pending", action: "View submission", open: false },
  released: { key: "released", label: "Report ready", tone: "success", action: "Open report", open: false },
  withdrawn: { key: "withdrawn", label: "Withdrawn", tone: "neutral", action: "View", open: false },
  expired: { key: "expired", label: "Expired", tone: "neutral", action: "View", open: false },
} satisfies Record<string, TaskRow>;

export const TASK_ROW_STATUS: Readonly<Record<string, TaskRow>> & typeof ROWS = ROWS;

const RUNNING = new Set(["accepted", "preflight_passed", "in_progress"]);

export function taskRowStatus(
  status: string,
  reportReleased: boolean | undefined,
  dueAt: string | null | undefined,
  now: number = Date.now(),
): TaskRow {
  if (status === "submitted" && reportReleased) return TASK_ROW_STATUS.released;
  if (RUNNING.has(status) && dueAt) {
    const due = Date.parse(dueAt);
    // The platform may not have marked it yet; a passed deadline is final.
    if (Number.isFinite(due) && due <= now) return TASK_ROW_STATUS.expired;
  }
  return Object.hasOwn(ROWS, status) ? (ROWS as Record<string, TaskRow>)[status]! : ROWS.submitted;
}
