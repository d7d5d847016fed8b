"""Real key presses in the client's window, and where they leave the focus.

The keys are X key events sent by xdotool under the stage's display, as a
keyboard sends them: WebDriver's key actions are made inside WebKit and never
meet X's keymap, where Shift+Tab becomes the keysym ISO_Left_Tab."""

import shutil
import subprocess
import time

# Where the focus is, in words a failure can show: the element's tag and its name.
FOCUSED = r"""
const e = document.activeElement;
if (!e || e === document.body) return {where: "body"};
const name = (e.getAttribute("aria-label") || e.innerText || e.placeholder || e.id || "").trim().slice(0, 80);
return {where: `${e.tagName.toLowerCase()} "${name}"`, heading: /^H[1-6]$/.test(e.tagName) ? e.innerText.trim() : null,
        inDialog: !!e.closest('[role="dialog"]'), name};
"""


def _xdotool():
    tool = shutil.which("xdotool")
    if tool is None:
        raise AssertionError("xdotool is not installed (scripts/install-deps.sh installs it)")
    return tool


def press(*keys):
    """Presses each key (xdotool names: "Tab", "shift+Tab", "ctrl+k", "Escape")
    in the window titled Varnex, which first takes the X input focus."""
    tool = _xdotool()
    found = subprocess.run([tool, "search", "--onlyvisible", "--name", "^Varnex$"],
                           capture_output=True, text=True, timeout=30).stdout.split()
    if len(found) != 1:
        raise AssertionError(f"{len(found)} visible windows titled Varnex")
    for key in keys:
        subprocess.run([tool, "windowfocus", "--sync", found[0], "key", "--clearmodifiers", key],
                       check=True, capture_output=True, timeout=30)


def focused(road):
    return road.s.execute(FOCUSED)


def wait_focus(road, test, what, timeout=15):
    """Until `test(focused(road))` holds; a failure says where the focus is."""
    deadline = time.monotonic() + timeout
    while True:
        now = focused(road)
        if test(now):
            return now
        if time.monotonic() > deadline:
            raise AssertionError(f"the focus is on {now['where']}, not on {what}")
        time.sleep(0.1)


def expect_heading_focused(road, *texts, timeout=15):
    """The focus lands on a heading whose text is one of `texts`."""
    names = " or ".join(f'"{t}"' for t in texts)
    return wait_focus(road, lambda f: f.get("heading") in texts, f"the heading {names}", timeout)


# Keeps the text of every heading that takes the focus from now on, so a
# step the page passes through quickly (provisioning against the fake) can be
# checked after it has gone, without racing it.
FOCUS_LOG = r"""
window.__focusLog = [];
if (!window.__focusLogOn) {
  window.__focusLogOn = true;
  document.addEventListener("focusin", (e) => {
    const t = e.target;
    if (/^H[1-6]$/.test(t.tagName)) window.__focusLog.push(t.innerText.trim());
  }, true);
}
"""


def start_focus_log(road):
    road.s.execute(FOCUS_LOG)


def expect_heading_was_focused(road, text):
    """Since start_focus_log, the heading `text` has taken the focus."""
    seen = road.s.execute("return window.__focusLog || [];")
    if text not in seen:
        raise AssertionError(f'the heading "{text}" never took the focus (headings focused: {seen})')


# Counts the key releases the page hears and keeps the last key pressed as
# the page saw it (key and code), so a press is known to have been handled.
KEY_PROBE = r"""
if (!window.__keyProbe) {
  window.__keyProbe = {ups: 0, last: null};
  window.addEventListener("keydown", (e) => { window.__keyProbe.last = `${e.key}/${e.code}`; }, true);
  window.addEventListener("keyup", () => { window.__keyProbe.ups++; }, true);
}
return window.__keyProbe.ups;
"""


def key_lands(road, key, test, what):
    """Presses `key`, waits until the page has heard it released (its
    keydown, and the focus move that follows, are then done) and checks the
    focus with `test`."""
    before = road.s.execute(KEY_PROBE)
    press(key)
    road.s.wait_until("return window.__keyProbe.ups > arguments[0];", before, timeout=15)
    now = focused(road)
    if not test(now):
        seen = road.s.execute("return window.__keyProbe.last;")
        raise AssertionError(f"after {key} (seen as {seen}) the focus is on {now['where']}, not on {what}")
    return now
