import type { ReactNode } from "react";
import { Icon } from "./Icon";

export const TASK_STEPS = ["Prepare", "Set up", "Start", "Work", "Submitted"] as const;

export function TaskHeader({
  title,
  role,
  summary,
  timer,
  step,
  onBack,
}: {
  title: string;
  role?: string | null;
  summary?: ReactNode;
  timer?: ReactNode;
  step?: number;
  onBack: () => void;
}) {
  return (
    <header className="task-header">
      <div className="row">
        <button type="button" className="btn quiet sm" onClick={onBack}>
          <Icon name="arrow-left" />
          Engineering tasks
        </button>
        <span className="spacer" />
        {timer}
      </div>
      <h1 className="page-title mt-3" id="task-title">
        {title}
      </h1>
      {role ? <p className="page-sub">{role}</p> : null}
      {summary ? <div className="page-sub">{summary}</div> : null}
      {step !== undefined ? (
        <ol className="task-steps" aria-label="Task progress">
          {TASK_STEPS.map((label, i) => (
            <li
              key={label}
              className={i < step ? "done" : i === step ? "current" : "next"}
              aria-current={i === step ? "step" : undefined}
            >
              {i < step ? <Icon name="check" /> : null}
              {label}
              {i < step ? <span className="sr-only"> (done)</span> : null}
            </li>
          ))}
        </ol>
      ) : null}
    </header>
  );
}
