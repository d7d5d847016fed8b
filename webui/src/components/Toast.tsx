import { useEffect, useRef } from "react";

export const TOAST_MS = 12_000;

/** A status message that dismisses itself after twelve seconds. */
export function Toast({
  message,
  action,
  onDismiss,
  onTimeout,
}: {
  message: string;
  action?: { label: string; onClick: () => void };
  onDismiss: () => void;
  onTimeout?: () => void;
}) {
  const timeout = useRef(onTimeout ?? onDismiss);
  timeout.current = onTimeout ?? onDismiss;
  useEffect(() => {
    const t = window.setTimeout(() => timeout.current(), TOAST_MS);
    return () => window.clearTimeout(t);
  }, []);
  return (
    <div className="app-toast" role="status">
      <span className="spacer">{message}</span>
      {action ? (
        <button type="button" className="btn sm" onClick={action.onClick}>
          {action.label}
        </button>
      ) : null}
      <button type="button" className="btn quiet sm" aria-label="Dismiss" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}
