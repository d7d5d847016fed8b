// Modal dialog: keeps keyboard focus inside while open and gives it back to
// whatever had it when the dialog closes.
import { type ReactNode, useEffect, useId, useRef } from "react";
import { isTabKey } from "./keys";
import { pushLayer, topLayer } from "./layers";

export interface DialogAction {
  label: string;
  kind?: "primary" | "ghost" | "danger";
  onClick: () => void;
  disabled?: boolean;
  busyLabel?: string;
  autoFocus?: boolean;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Whether the last thing the candidate did was a key press: a dialog opened
// from the keyboard shows the ring on the control it focuses (WebKit draws
// none on a focus moved by the page after a click earlier on).
let openedByKey = false;
if (typeof document !== "undefined") {
  document.addEventListener("keydown", () => (openedByKey = true), true);
  document.addEventListener("pointerdown", () => (openedByKey = false), true);
}

/**
 * Moves the focus to the control marked for autofocus (or the dialog); a
 * dialog taller than the window opens at its top, where its title is, its
 * actions stay in view at its foot, and a focused control elsewhere is
 * scrolled to.
 */
function focusInto(box: HTMLElement, ring: boolean) {
  const target = box.querySelector<HTMLElement>("[data-autofocus]") ?? box;
  if (ring && target !== box) {
    target.setAttribute("data-focus-ring", "");
    target.addEventListener("blur", () => target.removeAttribute("data-focus-ring"), { once: true });
  }
  target.focus({ preventScroll: true });
  box.scrollTop = 0;
  if (target !== box) {
    const t = target.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    if (t.top < b.top || t.bottom > b.bottom) target.scrollIntoView({ block: "nearest" });
  }
}

export function Dialog({
  title,
  children,
  actions = [],
  onClose,
  className,
}: {
  title: string;
  children?: ReactNode;
  actions?: DialogAction[];
  onClose: () => void;
  className?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const box = ref.current!;
    const overlay = box.parentElement!;
    const off = pushLayer({ box: overlay, onKey: (e) => onKeyDown(e), onShown: () => focusInto(box, openedByKey) });
    // A dialog that opens under another (drawn earlier) waits for it to close.
    if (topLayer()?.box === overlay) focusInto(box, openedByKey);
    return () => {
      off();
      const top = topLayer();
      // A control of a host hidden since cannot take it back.
      const back =
        previous && typeof previous.focus === "function" && previous.isConnected && previous.getClientRects().length > 0
          ? previous
          : null;
      if (back && (!top || top.box.contains(back))) back.focus();
      else if (top) focusInto(top.box.querySelector<HTMLElement>('[role="dialog"]') ?? top.box, false);
    };
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      closeRef.current();
      return;
    }
    if (!isTabKey(e)) return;
    const items = [...ref.current!.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hasAttribute("hidden"));
    if (items.length === 0) {
      e.preventDefault();
      return;
    }
    const first = items[0]!;
    const last = items[items.length - 1]!;
    const active = document.activeElement;
    if (e.shiftKey && (active === first || active === ref.current)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (active === last || !ref.current!.contains(active))) {
      e.preventDefault();
      first.focus();
    }
  };

  const hasExplicitFocus = actions.some((a) => a.autoFocus);
  return (
    <div
      className="dialog-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) closeRef.current();
      }}
    >
      <div
        ref={ref}
        className={className ? `dialog ${className}` : "dialog"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <h2 className="dialog-title" id={titleId}>
          {title}
        </h2>
        {children}
        {actions.length > 0 ? (
          <div className="dialog-footer">
            {actions.map((a, i) => {
              const focus = hasExplicitFocus ? a.autoFocus : i === actions.length - 1;
              return (
                <button
                  key={a.label + i}
                  type="button"
                  className={a.kind === "ghost" ? "btn ghost" : a.kind === "danger" ? "btn danger" : "btn"}
                  onClick={a.onClick}
                  disabled={a.disabled}
                  aria-busy={a.disabled && a.busyLabel ? true : undefined}
                  {...(focus ? { "data-autofocus": "" } : {})}
                >
                  {a.disabled && a.busyLabel ? a.busyLabel : a.label}
                </button>
              );
            })}
          </div>
        ) : null}
      </div>
    </div>
  );
}
