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


# The focused element, numbered on first sight so a walk knows when it is
# back where it began, and whether it stands under the full-window surface
# `arguments[0]` (inert, or outside it and outside what the frame draws over
# everything, such as the report toast) or in the code editor.
STOP = r"""
const e = document.activeElement;
window.__roadStops = window.__roadStops || 0;
if (!e || e === document.body) return {id: "body", where: "body"};
if (!e.dataset.roadStop) e.dataset.roadStop = String(++window.__roadStops);
const surface = document.querySelector(arguments[0]);
const name = (e.getAttribute("aria-label") || e.innerText || e.placeholder || e.id || "").trim().slice(0, 60);
return {id: e.dataset.roadStop, where: `${e.tagName.toLowerCase()} "${name}"`,
        covered: !!e.closest("[inert]") || ((!surface || !surface.contains(e)) && !e.closest(".layers")),
        inEditor: !!e.closest(".monaco-editor")};
"""


def _stop(road, surface):
    return road.s.execute(STOP, surface)


def press_heard(road, key):
    before = road.s.execute(KEY_PROBE)
    press(key)
    road.s.wait_until("return window.__keyProbe.ups > arguments[0];", before, timeout=15)


def tab_cycle(road, surface, limit=80):
    """Tab from the focused control all the way round, back to it: no stop
    may be a control the full-window surface `surface` covers. In the code
    editor Escape, then Tab, must take the focus on. Answers the stops."""
    first = _stop(road, surface)
    stops = [first]
    for _ in range(limit):
        press_heard(road, "Tab")
        now = _stop(road, surface)
        if now["inEditor"]:
            press_heard(road, "Escape")
            press_heard(road, "Tab")
            left = _stop(road, surface)
            if left["id"] == now["id"]:
                raise AssertionError(f"Escape, then Tab, left the focus in the code editor ({now['where']})")
            now = left
        if now["id"] == first["id"]:
            return stops
        if now["id"] != "body" and now["covered"]:
            walked = ", ".join(s["where"] for s in stops)
            raise AssertionError(f"Tab stop {len(stops) + 1} is {now['where']}, covered by {surface} (after {walked})")
        stops.append(now)
    raise AssertionError(f"Tab did not come back to {first['where']} in {limit} stops")


def return_on(road, css, text):
    """Focuses the button `css` whose text is `text`, presses Return on X and
    waits until the page has answered it (the button went, was disabled or
    the focus moved); the focus must then not be on the body."""
    road.s.wait_until(
        "const [css, text] = arguments;"
        "document.querySelectorAll('[data-road-pressed]').forEach((e) => e.removeAttribute('data-road-pressed'));"
        "const b = [...document.querySelectorAll(css)].find((e) => e.innerText.trim() === text && !e.disabled"
        "  && e.getClientRects().length > 0);"
        "if (b) { b.setAttribute('data-road-pressed', '1'); b.focus(); } return !!b && document.activeElement === b;",
        css, text, timeout=15)
    press_heard(road, "Return")
    road.s.wait_until("const b = document.querySelector('[data-road-pressed]'); const a = document.activeElement;"
                      "return !b || b.disabled || (!!a && a !== document.body);", timeout=30)
    wait_focus(road, lambda f: f["where"] != "body", f'a control or heading after "{text}", not the body', timeout=30)


def expect_focus_on(road, css, what, timeout=15):
    """The focus lands on (or inside) the element `css`, never on the body."""
    deadline = time.monotonic() + timeout
    while True:
        if road.s.execute("const t = document.querySelector(arguments[0]);"
                          "return !!t && !!document.activeElement && t.contains(document.activeElement);", css):
            return
        if time.monotonic() > deadline:
            raise AssertionError(f"the focus is on {focused(road)['where']}, not on {what}")
        time.sleep(0.1)
