import { type RefObject, useEffect } from "react";

/**
 * A surface drawn over the whole window (the authored workbench) leaves what
 * it covers out of the focus order and the accessibility tree: every sibling
 * of the surface and of each of its ancestors below the page's root is made
 * `inert` while it is shown, and so is one added later (a banner, a toast of
 * the frame below). What the body holds beside the root (the code editor's
 * menus and its announcements) stays live. Only what this made inert is given
 * back.
 */
export function coverWindow(surface: HTMLElement): () => void {
  const made = new Set<Element>();
  const cover = (el: Element) => {
    if (el instanceof HTMLElement && !el.inert && !el.contains(surface)) {
      el.inert = true;
      made.add(el);
    }
  };
  const watches: MutationObserver[] = [];
  for (let node: Element = surface; node.parentElement && node.parentElement !== document.body; node = node.parentElement) {
    const parent = node.parentElement;
    for (const sibling of parent.children) if (sibling !== node) cover(sibling);
    const keep = node;
    const watch = new MutationObserver((changes) => {
      for (const c of changes) for (const added of c.addedNodes) if (added instanceof Element && added !== keep) cover(added);
    });
    watch.observe(parent, { childList: true });
    watches.push(watch);
  }
  return () => {
    for (const w of watches) w.disconnect();
    for (const el of made) if (el instanceof HTMLElement) el.inert = false;
  };
}

export function useCoverWindow(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => (ref.current ? coverWindow(ref.current) : undefined), [ref]);
}
