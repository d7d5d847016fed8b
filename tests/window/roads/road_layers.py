"""What the frame draws over everything, in the real window with keys pressed
on X: an assignment link's dialog (a second launch with the link) over the
bug report dialog and over the authored workbench, answered by keys and by
pointer; the focus after the sample opens and after its workspace's Home; the
ring on a dialog's control the keyboard opened; and Ctrl+F, Escape, Tab in
the code editor."""

import copy
import os
import subprocess
import sys

from keyboard import expect_focus_on, expect_heading_focused, focused, key_lands, press, press_heard, wait_focus
from roads.road_authored import COLLABORATION, keys, view
from roads.road_keyboard import exit_sample_workspace, open_sample_workspace
from roads.road_page_views import Choice


def ok(body, status=200):
    return {"status": status, "json": body}


TASK = "5c2e8a17-3b4d-4f6e-8a9b-1d2c3e4f5a61"
INVITATION = "9e1f3a5b-7c2d-4e6f-8a1b-3c5d7e9f1a24"
BASE = f"/api/eng/attempts/{TASK}/authored"
# The links the road hands over while a dialog or the workbench is shown (never accepted).
OVER_BUG = "2f6a8c1e-4b3d-4a5f-9e7c-6d8b0a2c4e91"
OVER_WORKBENCH = "7d3b5f9a-1c2e-4d6f-8b0a-9e1c3a5b7d82"


def own(status, **more):
    """This road's task as the platform has it, at `status`."""
    shaped = copy.deepcopy(view(status, **more))
    shaped["view"]["attempt"]["id"] = TASK
    shaped["view"]["task"]["title"] = "Fix the refund rounding"
    return shaped


READY, WORKING = own("preflight_passed"), own("in_progress")

# The invitation route other roads share, answering with this road's task once chosen.
ACCEPT = Choice("POST", "/api/eng/invitations/accept", ok({"attemptId": TASK}))

ROUTES = [
    ACCEPT.route,
    ("GET", BASE, [ok(READY), ok(WORKING)], {"advance_on": f"POST {BASE}"}),
    ("POST", BASE, [ok(WORKING)]),
    ("GET", f"{BASE}/collaboration", [ok({"collaboration": COLLABORATION})]),
    ("PUT", f"{BASE}/files", [ok({"revision": n, "filesSha256": f"w{n}"}) for n in range(2, 9)]),
]


def hand_over_link(road, invitation):
    """The candidate follows an invitation e-mail's link: a second launch hands it over."""
    binary = os.path.abspath(sys.argv[1])
    handed = subprocess.run([binary, f"varnex://assignment/{invitation}"], timeout=30, capture_output=True)
    road.expect(handed.returncode == 0, f"the link's launch ended with {handed.returncode}")
    road.s.wait_until("const d = [...document.querySelectorAll('[role=dialog]')].find((e) =>"
                      "  e.innerText.includes(arguments[0])); return !!d && d.getClientRects().length > 0;",
                      invitation, timeout=30)


def in_link_dialog(name):
    return lambda f: f.get("inDialog") and f["name"] == name and f.get("linkDialog")


LINK_FOCUS = r"""
const e = document.activeElement;
const d = e && e.closest('[role="dialog"]');
return {name: e ? (e.innerText || "").trim() : "", inert: !!(e && e.closest("[inert]")),
        linkDialog: !!d && d.innerText.includes("Open this assignment?"),
        // Drawn on top: what the window shows at the middle of the focused control is that control.
        onTop: !!e && (() => { const r = e.getBoundingClientRect();
                               const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
                               return hit === e || e.contains(hit); })()};
"""


def expect_link_focus(road, name, what):
    now = road.s.execute(LINK_FOCUS)
    road.expect(now["linkDialog"] and now["name"] == name and not now["inert"] and now["onTop"],
                f"{what}: the focus is {now}, not on the link dialog's live, visible \"{name}\"")


def link_key(road, key, name):
    press_heard(road, key)
    expect_link_focus(road, name, f"after {key}")


def answer_link_by_keys_and_pointer(road, invitation, shot, back_css, back_what, then=lambda: None):
    """The link's dialog, shown and live: Tab and Shift+Tab go round inside it,
    Return on "Not now" closes it, then again by a click; the focus goes back
    (and `then` checks what follows, after each answer)."""
    for answer in ("keys", "pointer"):
        hand_over_link(road, invitation)
        wait_focus(road, lambda f: f.get("inDialog") and f["name"] == "Not now", 'the dialog\'s "Not now"')
        expect_link_focus(road, "Not now", "when the dialog opened")
        if answer == "keys":
            link_key(road, "Tab", "Accept and open")
            link_key(road, "Tab", "Not now")
            link_key(road, "shift+Tab", "Accept and open")
            link_key(road, "shift+Tab", "Not now")
            road.screenshot(shot)
            press_heard(road, "Return")
        else:
            road.click_text("Not now", css="[role=dialog] button")
        road.s.wait_until("return ![...document.querySelectorAll('[role=dialog]')].some((d) =>"
                          "  d.innerText.includes('Open this assignment?'));", timeout=15)
        expect_focus_on(road, back_css, back_what)
        then()


def a_link_over_the_bug_dialog_opens_on_top_and_one_escape_closes_it_alone(road):
    road.click_text("Report a bug", css=".nav-item")
    road.s.wait_until("return !!document.querySelector('[role=dialog] #bug-what');")
    road.type("#bug-what", "The timer froze at 12:00.")
    hand_over_link(road, OVER_BUG)
    wait_focus(road, lambda f: f["name"] == "Not now", 'the link dialog\'s "Not now"')
    expect_link_focus(road, "Not now", "over the bug dialog")
    link_key(road, "Tab", "Accept and open")
    link_key(road, "Tab", "Not now")
    road.screenshot("road-layers-link-over-bug")
    press_heard(road, "Escape")
    road.s.wait_until("return !document.body.innerText.includes('Open this assignment?');", timeout=15)
    kept = road.s.execute("const t = document.querySelector('#bug-what'); return t ? t.value : null;")
    road.expect(kept == "The timer froze at 12:00.", f"the bug dialog after one Escape holds {kept!r}")
    expect_focus_on(road, "#bug-what", "the report's field")
    press_heard(road, "Escape")
    road.s.wait_until("return !document.querySelector('[role=dialog]');", timeout=15)


def the_sample_leaves_the_focus_on_its_headings(road):
    open_sample_workspace(road)
    try:
        home = "[...document.querySelectorAll('.sim-workspace button')].find((b) => b.innerText.trim() === '← Home')"
        road.s.execute(f"{home}.focus();")
        press_heard(road, "Return")
        now = wait_focus(road, lambda f: f.get("heading"), "a heading of the sample's Home")
        road.expect(not road.s.execute("return !!document.activeElement.closest('[hidden]');"),
                    f"the focused heading {now['heading']!r} is in a hidden view")
        road.screenshot("road-layers-sample-home")
    finally:
        exit_sample_workspace(road)


def opening_the_sample_focuses_its_heading(road):
    # With nothing focused (the window's event, as Home's entry sends it), and
    # from a control of the frame that goes with it.
    for before, where in (("document.activeElement.blur();", "body"),
                          ("[...document.querySelectorAll('.nav-item')].find((b) => b.innerText.trim() === 'Home')"
                           ".focus();", 'button "Home"')):
        road.s.execute(before)
        road.expect(focused(road)["where"] == where, f"before the sample opens the focus is on {focused(road)['where']}")
        road.s.execute("window.dispatchEvent(new Event('varnex-sample-open'));")
        try:
            expect_heading_focused(road, "Ready when you are.", timeout=30)
        finally:
            exit_sample_workspace(road)


def ctrl_f_escape_then_tab_leaves_the_editor(road):
    open_sample_workspace(road)
    try:
        road.s.execute("[...document.querySelectorAll('.sim-file')].find((b) => b.innerText.trim().endsWith('retry.mjs')).click();")
        road.s.wait_until("return !!document.querySelector('.monaco-editor .view-lines');", timeout=30)
        road.s.click(".monaco-editor .view-lines")
        described = road.s.wait_until(
            "const e = document.activeElement; if (!e || !e.closest('.monaco-editor')) return null;"
            "const n = document.getElementById(e.getAttribute('aria-describedby') || '');"
            "return n ? n.textContent : e.tagName.toLowerCase() + ' with no description';", timeout=15)
        road.expect(described == "Tab indents · Esc, then Tab, leaves the editor",
                    f"the editor's text area is described by {described!r}")
        key_lands(road, "ctrl+f", lambda f: road.s.execute("return !!document.activeElement.closest('.find-widget');"),
                  "the find widget")
        key_lands(road, "Escape", lambda f: road.s.execute(
            "const e = document.activeElement; return !!e.closest('.monaco-editor') && !e.closest('.find-widget');"),
            "the editor's text")
        road.wait_text("Tab now moves the focus out of the editor")
        key_lands(road, "Tab", lambda f: not road.s.execute("return !!document.activeElement.closest('.monaco-editor');"),
                  "a control after the editor")
    finally:
        exit_sample_workspace(road)


def start_own_task(road):
    """This road's authored task from its link to the workbench: accepted, the
    project created, started."""
    ACCEPT.choose(road)
    hand_over_link(road, INVITATION)
    road.click_text("Accept and open", css="[role=dialog] button")
    road.wait_text("Ready to start", timeout=30)
    road.click_text("Create project")
    road.wait_text("3 starter files from the published task", timeout=30)
    road.click_text("Start the 90-minute task")
    road.s.wait_until("return !!document.querySelector('main.wb-frame');", timeout=30)
    expect_focus_on(road, "#wb-title", "the workbench's task title")


def the_workbench_shows_a_links_dialog_live_and_rings_its_discard_question(road):
    start_own_task(road)
    answer_link_by_keys_and_pointer(road, OVER_WORKBENCH, "road-layers-link-over-workbench",
                                    "#wb-title", "the workbench's task title")
    # An unsaved edit, then Return on X on "Tasks": the question's safe choice is focused and ringed.
    road.click_text("checkout.py", css="[role=tree] button")
    road.s.wait_until("const v = document.querySelector('.monaco-editor .view-lines');"
                      "return v && v.innerText.includes('total(cents)');", timeout=20)
    road.s.click(".monaco-editor .view-lines")
    keys(road, ("ctrl", "\ue010"), "# not saved")
    road.wait_text("Unsaved · Ctrl+S to save")
    road.s.execute("[...document.querySelectorAll('.wb-top button')].find((b) => b.innerText.includes('Tasks')).focus();")
    press_heard(road, "Return")
    wait_focus(road, lambda f: f.get("inDialog") and f["name"] == "Keep editing", 'the dialog\'s "Keep editing"')
    ring = road.s.execute("const s = getComputedStyle(document.activeElement);"
                          "return {style: s.outlineStyle, width: parseFloat(s.outlineWidth), shadow: s.boxShadow};")
    road.expect((ring["style"] != "none" and ring["width"] >= 2) or ring["shadow"] not in ("", "none"),
                f"the focused \"Keep editing\" draws no ring: {ring}")
    road.screenshot("road-layers-discard-ring")
    road.click_text("Discard and close", css="[role=dialog] button")
    road.s.wait_until("return !document.querySelector('main.wb-frame');", timeout=15)


CHECKS = [
    ("An assignment link's dialog that arrives over the bug dialog is drawn on top with the focus; Tab stays in it; "
     "one Escape closes it alone and the typed report stays",
     a_link_over_the_bug_dialog_opens_on_top_and_one_escape_closes_it_alone),
    ("Opening the sample focuses its heading", opening_the_sample_focuses_its_heading),
    ("Return on X on the sample workspace's \"← Home\" leaves the focus on a heading of Home",
     the_sample_leaves_the_focus_on_its_headings),
    ("In the code editor Ctrl+F, Escape, then Tab leaves the editor; the note describes its text area",
     ctrl_f_escape_then_tab_leaves_the_editor),
    ("In the workbench an assignment link's dialog is shown and live over the cover, answered by Return on \"Not now\" "
     "and by a click, the focus back on the title; the discard question opened by Return on Tasks rings \"Keep editing\"",
     the_workbench_shows_a_links_dialog_live_and_rings_its_discard_question),
]
