// What the DOM tests share. The test DOM lays nothing out, so an element
// counts as drawn while it is in the page and no hidden view holds it, as in
// the window; and a change is settled once its observers, and the microtasks
// they queue, have run.
const rects = Element.prototype.getClientRects;

export function drawnUnlessHidden(): () => void {
  Element.prototype.getClientRects = function (this: Element) {
    return this.isConnected && !this.closest("[hidden]") ? rects.call(this) : ([] as unknown as DOMRectList);
  };
  return () => {
    Element.prototype.getClientRects = rects;
  };
}

export const settled = () => new Promise<void>((done) => setTimeout(done, 0));
