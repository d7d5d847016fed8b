import { useEffect, useRef } from "react";

export const TOAST_MS = 12_000;

/**
 * A status message that dismisses itself after twelve seconds. The time
 * stands still while the toast holds the keyboard focus or the pointer, and
 * starts again from twelve seconds once it has neither, so it never goes
 * from under the candidate about to use it.
 */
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
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = box.current!;
    let timer: number | null = null;
    let focused = el.contains(document.activeElement);
    let pointed = false;
    const update = () => {
      if (focused || pointed) {
        if (timer !== null) window.clearTimeout(timer);
        timer = null;
      } else if (timer === null) {
        timer = window.setTimeout(() => timeout.current(), TOAST_MS);
      }
    };
    const on = (type: string, fn: (e: Event) => void) => {
      el.addEventListener(type, fn);
      return () => el.removeEventListener(type, fn);
    };
    const offs = [
      on("focusin", () => {
        focused = true;
        update();
      }),
      on("focusout", (e) => {
        focused = el.contains((e as FocusEvent).relatedTarget as Node | null);
        update();
      }),
      on("pointerenter", () => {
        pointed = true;
        update();
      }),
      on("pointerleave", () => {
        pointed = false;
        update();
      }),
    ];
    update();
    return () => {
      for (const off of offs) off();
      if (timer !== null) window.clearTimeout(timer);
    };
  }, []);
  return (
    <div ref={box} className="app-toast" role="status">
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
