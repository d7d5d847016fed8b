import { useEffect, useRef } from "react";

/**
 * Brings an element into view and gives it the focus each time `signal`
 * changes (not when it first appears): a failed action's message may stand
 * far from the button that started it, at the top of a scrolled page or
 * dialog. The element needs tabIndex -1.
 */
export function useRevealOn<T extends HTMLElement>(signal: number) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (signal === 0) return;
    const el = ref.current;
    if (!el) return;
    el.scrollIntoView({ block: "nearest" });
    el.focus({ preventScroll: true });
  }, [signal]);
  return ref;
}
