import { useEffect, useRef } from "react";

/**
 * Brings an element into view and gives it the focus each time `signal`
 * changes (not when it first appears): a failed action's message may stand
 * far from the button that started it, at the top of a scrolled page or
 * dialog. The element needs tabIndex -1. With `focus` false the focus stays
 * where it is (a field the candidate goes on typing in, whose message is
 * an alert that is read out anyway).
 */
export function useRevealOn<T extends HTMLElement>(signal: number, { focus = true }: { focus?: boolean } = {}) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (signal === 0) return;
    const el = ref.current;
    if (!el) return;
    el.scrollIntoView({ block: "nearest" });
    if (focus) el.focus({ preventScroll: true });
  }, [signal, focus]);
  return ref;
}
