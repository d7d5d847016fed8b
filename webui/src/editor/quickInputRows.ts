// The code editor's quick input (its command list on F1, go to symbol) is a
// tree whose rows are list options, and it gives each row the tree's
// `aria-level`, which an option may not carry: assistive technology is told
// of a level it cannot place. The rows lose that attribute as they are drawn.

const ROWS = '[role="option"][aria-level], [role="checkbox"][aria-level]';
const WIDGET = ".quick-input-widget";

function mend(el: Element) {
  if (el.matches(ROWS) && el.closest(WIDGET)) el.removeAttribute("aria-level");
  for (const row of el.querySelectorAll(ROWS)) if (row.closest(WIDGET)) row.removeAttribute("aria-level");
}

/** Watches the page for quick input rows; answers the function that stops. */
export function mendQuickInputRows(root: Node = document.body): () => void {
  const watch = new MutationObserver((changes) => {
    for (const c of changes) {
      if (c.type === "attributes") {
        if (c.target instanceof Element) mend(c.target);
      } else {
        for (const added of c.addedNodes) if (added instanceof Element) mend(added);
      }
    }
  });
  watch.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-level"] });
  return () => watch.disconnect();
}
