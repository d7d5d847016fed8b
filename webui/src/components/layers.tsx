// What the frame draws over everything (the link's dialog, the bug report
// dialog, the report toast, the update prompt) and the one stack of modal
// layers that decides which of them has the keys.
import { type ReactNode, useLayoutEffect, useState } from "react";
import { createPortal } from "react-dom";

let host: HTMLElement | null = null;

/**
 * The layers' own element, beside the page's root in the body: never inside
 * a host the frame hides, and never under what a full-window surface makes
 * inert (`coverWindow` covers only what lies in the root).
 */
function layerHost(): HTMLElement {
  if (!host || !host.isConnected) {
    host = document.createElement("div");
    host.className = "layers";
    document.body.appendChild(host);
  }
  return host;
}

let corner: HTMLElement | null = null;

// The window's lower right corner, where the notices (the report toast, the
// update prompt) stand one above the other instead of over each other.
function cornerHost(): HTMLElement {
  if (!corner || !corner.isConnected) {
    corner = document.createElement("div");
    corner.className = "layers-corner";
    layerHost().appendChild(corner);
  }
  return corner;
}

/**
 * Draws its children over everything, each in a box of its own appended
 * when it appears, so what came last is drawn on top; a notice (`corner`)
 * goes into the corner's column instead.
 */
export function OverAll({ children, corner = false }: { children: ReactNode; corner?: boolean }) {
  const [box] = useState(() => document.createElement("div"));
  useLayoutEffect(() => {
    (corner ? cornerHost() : layerHost()).appendChild(box);
    return () => box.remove();
  }, [box, corner]);
  return createPortal(children, box);
}

export interface Layer {
  /** The element drawn over the page (a dialog's backdrop). */
  box: HTMLElement;
  /** The keys while this layer is on top. */
  onKey: (e: KeyboardEvent) => void;
  /** Takes the focus when the layer comes on top by its host being shown. */
  onShown?: () => void;
}

const stack: Layer[] = [];
// The lower layers the stack made inert, and only those are given back.
const madeInert = new Set<HTMLElement>();

const drawn = (el: HTMLElement) => el.isConnected && el.getClientRects().length > 0;

/**
 * The layer the candidate sees on top: the last one drawn in the page's
 * order (a layer over everything follows the root; among those, the one
 * that came last). A layer in a hidden host is not seen and has no keys.
 */
export function topLayer(): Layer | null {
  let top: Layer | null = null;
  for (const layer of stack) {
    if (!drawn(layer.box)) continue;
    if (!top || top.box.compareDocumentPosition(layer.box) & Node.DOCUMENT_POSITION_FOLLOWING) top = layer;
  }
  return top;
}

// The layer settled on top last, to tell when a host shown brings another up.
let settledTop: Layer | null = null;

// Only the top layer takes a press or a click; the ones under it wait.
function settle() {
  const top = topLayer();
  settledTop = top;
  for (const layer of stack) {
    if (layer === top) {
      if (madeInert.delete(layer.box)) layer.box.inert = false;
    } else if (!layer.box.inert) {
      layer.box.inert = true;
      madeInert.add(layer.box);
    }
  }
}

const onKeyDown = (e: KeyboardEvent) => topLayer()?.onKey(e);

/**
 * A layer opened while its host was hidden (a screen the frame keeps mounted
 * behind another) comes on top when the host is shown, and one shown before
 * goes under when its host is hidden: each time, the stack settles again and
 * a layer newly on top takes the focus unless it holds it already.
 */
function hostsChanged() {
  const before = settledTop;
  settle();
  const top = settledTop;
  if (top && top !== before && !top.box.contains(document.activeElement)) top.onShown?.();
}
let hosts: MutationObserver | null = null;

/** Whether a modal layer is open on top: the page's own shortcuts then wait. */
export function underModal(): boolean {
  return topLayer() !== null;
}

/** Puts a layer on the stack; answers the function that takes it off. */
export function pushLayer(layer: Layer): () => void {
  // A box over everything that opens now is drawn over those already open.
  let overAll: Element | null = layer.box;
  while (overAll && overAll.parentElement !== host) overAll = overAll.parentElement;
  if (host && overAll && overAll !== host.lastElementChild) host.appendChild(overAll);
  if (stack.length === 0) {
    document.addEventListener("keydown", onKeyDown);
    hosts = new MutationObserver(hostsChanged);
    hosts.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["hidden"] });
  }
  stack.push(layer);
  settle();
  return () => {
    const at = stack.indexOf(layer);
    if (at >= 0) stack.splice(at, 1);
    if (madeInert.delete(layer.box)) layer.box.inert = false;
    if (stack.length === 0) {
      document.removeEventListener("keydown", onKeyDown);
      hosts?.disconnect();
      hosts = null;
    }
    settle();
  };
}
