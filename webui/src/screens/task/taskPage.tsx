// The frame of a task view of either kind: the page before its view has
// come, and the callout when a later read fails.
import type { ReactNode } from "react";
import { Skeleton } from "../../components/basics";
import { Icon } from "../../components/Icon";

/**
 * The task page before its view has come: the way back, then placeholders
 * while it loads, or the failure with its retry and what the kind adds under
 * it; `instead` takes the place of both.
 */
export function TaskOpening({
  error,
  onBack,
  onRetry,
  instead,
  children,
}: {
  error: string | null;
  onBack: () => void;
  onRetry: () => void;
  instead?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="page eng-task">
      <button type="button" className="btn quiet sm" onClick={onBack}>
        <Icon name="arrow-left" />
        Engineering tasks
      </button>
      {instead ??
        (error ? (
          <>
            <div className="eng-state mt-3" role="alert">
              <h1 className="strong">This task could not be opened</h1>
              <p>{error}</p>
              <button type="button" className="btn" onClick={onRetry}>
                Try again
              </button>
            </div>
            {children}
          </>
        ) : (
          <div className="eng-rows mt-3" role="status" aria-label="Loading task">
            <Skeleton width="50%" height={28} />
            <Skeleton width="80%" height={14} />
            <Skeleton width="70%" height={14} />
          </div>
        ))}
    </div>
  );
}

/** A later read of the task failed: what is shown stays, with the failure and a retry. */
export function RefreshCallout({ error, onRetry, children }: { error: string | null; onRetry: () => void; children?: ReactNode }) {
  if (!error) return null;
  return (
    <div className="error eng-callout" role="alert">
      <p className="strong">Varnex could not refresh this task</p>
      <p>{error}</p>
      {children}
      <button type="button" className="btn sm ghost" onClick={onRetry}>
        Try again
      </button>
    </div>
  );
}
