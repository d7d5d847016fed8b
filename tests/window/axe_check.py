"""axe-core in the real window: the WCAG 2.1 A and AA rules over the page as
WebKitGTK draws it, run at every state a road stops to photograph, at a large window
(1920 × 1080) and at the smallest it allows (1100 × 700). The
screen tests run the same rules in Chromium; this catches what only the
real window shows (its fonts, its sizes, the real core's answers).

The script is the page project's own copy (webui/node_modules, installed by
the page stage); it is put into the page once per document and never ships
with the client.
"""

import os

AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "webui", "node_modules", "axe-core",
                   "axe.min.js")
TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]
SMALLEST = (1100, 700)
LARGE = (1920, 1080)
# Once the window has its new size, a frame has run its resize work and painted.
LAID_OUT = r"""
const [width, height, done] = arguments;
const ready = () => innerWidth === width && innerHeight === height
  ? requestAnimationFrame(() => requestAnimationFrame(() => done(true)))
  : setTimeout(ready, 50);
ready();
"""

# Entrances are waited for, so colours are read as they settle; endless
# motion is read where it stands. Then one line per violation.
RUN = r"""
const [tags, done] = arguments;
Promise.all(document.getAnimations()
    .filter((a) => a.effect && a.effect.getComputedTiming().iterations !== Infinity)
    .map((a) => a.finished.catch(() => {})))
  .then(() => axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] }))
  .then((r) => done(r.violations.map((v) => `${v.id}: ${v.help} at ` + v.nodes.slice(0, 4)
      .map((n) => n.target.join(" ") + (n.failureSummary ? ` (${n.failureSummary.replace(/\s+/g, " ").slice(0, 160)})` : ""))
      .join("; "))),
        (e) => done([`axe-core did not run: ${e}`]));
"""


def resize_page(session, width, height):
    """Gives the page `width` × `height` (the window that much larger as it adds
    around the page) once a frame has laid it out; returns the page's size before."""
    rect = session.window_rect()
    shown = session.execute("return [innerWidth, innerHeight];")
    extra = (rect["width"] - shown[0], rect["height"] - shown[1])
    session.set_window_rect(width + extra[0], height + extra[1])
    session.execute_async(LAID_OUT, width, height)
    return tuple(shown)


class AxeStates:
    """The violations found at each state checked, by state name."""

    def __init__(self):
        self.checked = 0
        self.found = {}
        self.missing = not os.path.exists(AXE)
        self._source = None

    def check(self, session, state):
        """The state at a large window and at the smallest, the window put back after."""
        if self.missing:
            return
        shown = tuple(session.execute("return [innerWidth, innerHeight];"))
        try:
            for size in (LARGE, SMALLEST):
                if size != shown:
                    resize_page(session, *size)
                self._check_here(session, f"{state} at {size[0]}×{size[1]}")
        finally:
            if tuple(session.execute("return [innerWidth, innerHeight];")) != shown:
                resize_page(session, *shown)

    def _check_here(self, session, state):
        if not session.execute("return typeof window.axe === 'object' && typeof window.axe.run === 'function';"):
            if self._source is None:
                with open(AXE) as f:
                    self._source = f.read()
            session.execute(self._source + "\nreturn typeof window.axe;")
        found = session.execute_async(RUN, TAGS)
        self.checked += 1
        if found:
            self.found[state] = found

    def report(self, expect):
        """Fails with every violation found, state by state."""
        if self.missing:
            expect(os.environ.get("CI") != "true", f"axe-core is not installed ({AXE}): run npm ci in webui/")
            print(f"skip  axe-core is not installed ({AXE})", flush=True)
            return
        expect(self.checked > 0, "no state was checked")
        lines = [f"{state}: {v}" for state, found in self.found.items() for v in found]
        expect(not lines, f"{len(lines)} violation(s) in {self.checked} states:\n  " + "\n  ".join(lines))
