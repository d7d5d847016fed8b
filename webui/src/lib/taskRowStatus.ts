// The row of an engineering task's status, shared by the task list and Home.
import type { StatusTone } from "../components/basics";

export interface TaskRow {
  key: string;
  label: string;
  tone: StatusTone;
  action: string;
  open: boolean;
}

export const TASK_ROW_STATUS: Record<string, TaskRow> = {
  accepted: { key: "accepted", label: "Setup not finished", tone: "pending", action: "Continue setup", open: true },
  preflight_passed: { key: "preflight_passed", label: "Ready to start", tone: "pending", action: "Start task", open: true },
  in_progress: { key: "in_progress", label: "Timer running", tone: "attention", action: "Return to task", open: true },
  submitted: { key: "submitted", label: "Being reviewed", tone: "pending", action: "View submission", open: false },
  released: { key: "released", label: "Report ready", tone: "success", action: "Open report", open: false },
  withdrawn: { key: "withdrawn", label: "Withdrawn", tone: "neutral", action: "View", open: false },
  expired: { key: "expired", label: "Expired", tone: "neutral", action: "View", open: false },
};

const TIMED = new Set(["accepted", "preflight_passed", "in_progress"]);

export function taskRowStatus(
  status: string,
  reportReleased: boolean | undefined,
  dueAt: string | null | undefined,
  now: number = Date.now(),
): TaskRow {
  if (status === "submitted" && reportReleased === true) return TASK_ROW_STATUS.released!;
  if (TIMED.has(status) && dueAt) {
    const due = Date.parse(dueAt);
    if (Number.isFinite(due) && due <= now) return TASK_ROW_STATUS.expired!;
  }
  return Object.hasOwn(TASK_ROW_STATUS, status) ? TASK_ROW_STATUS[status]! : TASK_ROW_STATUS.submitted!;
}
