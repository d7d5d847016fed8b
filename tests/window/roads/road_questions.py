"""Questions drawn where they can be answered, in the real window with keys
pressed on X: the session's quit question asked on the window's close while
the session is hidden behind Home; Ctrl+K under an assignment link's dialog
over the session, and one Escape with the palette under a link; the link of
the authored task already open over an unsaved edit; the code editor's
command list on F1 (axe-core checks it); and the report toast holding still
while it has the keyboard focus.

The session and the task are this road's own (the invitation routes the roads
share answer with them once chosen); the session is handed in at the end."""

import copy
import datetime
import os
import sys

from keyboard import expect_focus_on, focused, key_lands, press_heard, return_on, wait_focus
from roads.road_authored import COLLABORATION, keys, view
from roads.road_layers import hand_over_link
from roads.road_page_views import Choice, Switch
from roads.road_simulation import SESSION, session_routes, submit_work, type_in_editor, without_a_session

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from x11 import request_close  # noqa: E402


def ok(body, status=200):
    return {"status": status, "json": body}


SESSION_ID = "sim-road-ask"
SESSION_PATH = f"/api/sim/sessions/{SESSION_ID}"
TITLE = "Refund ledger"
OWN_SESSION = copy.deepcopy(SESSION)
OWN_SESSION["session"]["id"] = SESSION_ID
OWN_SESSION["content"]["title"] = TITLE
JOIN = Choice("POST", "/api/sim/invitations/accept", ok({"sessionId": SESSION_ID}))
# The platform refuses the session's syncs while this is on: the quit question is then certain.
SYNC = Switch("ask-sync", "PATCH", f"{SESSION_PATH}/state", {"status": 500, "json": {"error": "the sync is away"}},
              ok({"revision": 4}))
# A link followed during the session (answered "Not now", never accepted).
LINK = "6a2c4e8f-1b3d-4f5a-9c7e-0d2f4a6c8e15"

TASK = "1f3b5d7e-9a2c-4e6f-8b1d-3c5e7a9b1d24"
INVITATION = "4e6a8c0b-2d4f-4a1c-9e3b-5f7d9b1c3e46"
BASE = f"/api/eng/attempts/{TASK}/authored"


def own_task(status):
    shaped = copy.deepcopy(view(status))
    shaped["view"]["attempt"]["id"] = TASK
    shaped["view"]["task"]["title"] = "Fix the payout rounding"
    shaped["view"]["task"]["scenarioKey"] = "payout-rounding-road"
    return shaped


ACCEPT = Choice("POST", "/api/eng/invitations/accept", ok({"attemptId": TASK}))

# A report analysed an hour ago, not yet opened: the toast announces it.
READY_AT = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=1)).replace(microsecond=0)
READY = Choice("GET", "/api/passport/projects", ok({"projects": [{
    "id": "p-road-toast", "repoFullName": "road/ledger", "sourceKind": "github", "commitSha": "feed1234abc",
    "status": "complete", "analysisStatus": "complete", "analyzedAt": READY_AT.isoformat(),
    "coverage": {"analyzedFiles": 4, "totalFiles": 4}, "findings": 0,
    "latestReport": {"id": "r-road-toast", "version": 1, "createdAt": READY_AT.isoformat()}}]}))

ROUTES = [
    JOIN.route, SYNC.route, ACCEPT.route, READY.route,
    *session_routes(SESSION_PATH, OWN_SESSION, 5),
    ("POST", f"{SESSION_PATH}/submit", [ok({"submissionId": "sub-road-ask", "alreadySubmitted": False,
                                            "receiptHash": "hash-road-ask"})]),
    ("GET", BASE, [ok(own_task("preflight_passed")), ok(own_task("in_progress"))], {"advance_on": f"POST {BASE}"}),
    ("POST", BASE, [ok(own_task("in_progress"))]),
    ("GET", f"{BASE}/collaboration", [ok({"collaboration": COLLABORATION})]),
    ("PUT", f"{BASE}/files", [ok({"revision": n, "filesSha256": f"a{n}"}) for n in range(2, 12)]),
]

# The focused control: inside a dialog titled `arguments[0]`, live, and drawn on top of everything.
LIVE_IN = r"""
const e = document.activeElement;
const d = e && e.closest('[role="dialog"]');
return {name: e ? (e.innerText || e.getAttribute("aria-label") || "").trim() : "",
        inDialog: !!d && d.innerText.includes(arguments[0]), inert: !!(e && e.closest("[inert]")),
        onTop: !!e && (() => { const r = e.getBoundingClientRect();
                               const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
                               return hit === e || e.contains(hit); })()};
"""


def expect_live_in(road, title, what, name=None):
    now = road.s.execute(LIVE_IN, title)
    road.expect(now["inDialog"] and not now["inert"] and now["onTop"] and (name is None or now["name"] == name),
                f"{what}: the focus is {now}, not on a live control drawn on top in \"{title}\"")
    return now


def in_session(road):
    """This road's session shown: joined and started unless it is already under way."""
    status = road.call("session_status").get("ok") or {}
    if status.get("platform_session_id") != SESSION_ID or status.get("status") != "active":
        without_a_session(road)
        JOIN.choose(road)
        joined = road.call("accept_invitation_by_id", {"invitationId": "inv-road-ask", "organizationName": "Acme",
                                                       "simulationTitle": TITLE})
        road.expect("ok" in joined and joined["ok"]["status"] == "joined", f"join: {joined}")
        road.reload()
        road.wait_text("Before you start", timeout=30)
        road.click_text("Accept and start")
    elif not road.s.execute("const t = document.querySelector('.sim-topbar'); return !!t && t.getClientRects().length > 0;"):
        road.click_text("Continue", css=".sidebar button")
    road.s.wait_until("const t = document.querySelector('.sim-topbar'); return !!t && t.getClientRects().length > 0;",
                      timeout=60)


def the_quit_question_of_a_session_behind_home_is_drawn_live_over_home(road):
    in_session(road)
    SYNC.on(road)
    try:
        road.click_text("🐍 app.py", css=".sim-file")
        type_in_editor(road, "\n# refunds round down")
        return_on(road, ".sim-workspace button", "← Home")
        road.s.wait_until("const n = document.querySelector('nav.sidebar'); return !!n && n.getClientRects().length > 0;",
                          timeout=15)
        road.expect(request_close("Varnex") == 1, "no window titled Varnex")
        title = "Quit with unpersisted work?"
        wait_focus(road, lambda f: road.s.execute(LIVE_IN, title)["inDialog"], f'a control of "{title}"', timeout=30)
        first = expect_live_in(road, title, "when the question opened")
        key_lands(road, "Tab", lambda f: road.s.execute(LIVE_IN, title)["name"] not in ("", first["name"]),
                  "the question's next action")
        expect_live_in(road, title, "after Tab")
        road.screenshot("road-questions-quit-over-home")
        # The question answered by keys; Home stays, the window with it.
        road.s.execute("[...document.querySelectorAll('[role=dialog] button')]"
                       "  .find((b) => b.innerText.trim() === 'Keep working').focus();")
        press_heard(road, "Return")
        road.s.wait_until("return !document.body.innerText.includes(arguments[0]);", title, timeout=15)
        road.expect(road.s.execute("return !!document.querySelector('nav.sidebar').getClientRects().length;"),
                    "Home is no longer shown")
        wait_focus(road, lambda f: f["where"] != "body", "a control or heading after \"Keep working\"")
    finally:
        SYNC.off(road)


def ctrl_k_under_a_link_does_nothing_and_escape_closes_one_layer(road):
    in_session(road)
    road.s.execute("const b = [...document.querySelectorAll('.sim-workspace button')]"
                   "  .find((e) => e.innerText.trim() === 'Review submission');"
                   "b.setAttribute('data-road-back', '1'); b.focus();")
    palette = "return !!document.querySelector('.sim-palette');"
    # Under the link's dialog the page's shortcut is not heard.
    hand_over_link(road, LINK)
    wait_focus(road, lambda f: f.get("inDialog") and f["name"] == "Not now", 'the link dialog\'s "Not now"')
    key_lands(road, "ctrl+k", lambda f: f.get("inDialog") and f["name"] == "Not now", 'the link dialog\'s "Not now"')
    road.expect(not road.s.execute(palette), "Ctrl+K opened the palette under the link's dialog")
    expect_live_in(road, "Open this assignment?", "after Ctrl+K", "Not now")
    press_heard(road, "Escape")
    road.s.wait_until("return !document.body.innerText.includes('Open this assignment?');", timeout=15)
    expect_focus_on(road, "[data-road-back]", '"Review submission"')
    # The palette open, a link over it: one Escape closes the link's dialog alone.
    key_lands(road, "ctrl+k", lambda f: road.s.execute("return !!document.activeElement.closest('.sim-palette');"),
              "the palette's field")
    hand_over_link(road, LINK)
    wait_focus(road, lambda f: f.get("inDialog") and f["name"] == "Not now", 'the link dialog\'s "Not now"')
    road.screenshot("road-questions-link-over-palette")
    press_heard(road, "Escape")
    road.s.wait_until("return !document.body.innerText.includes('Open this assignment?');", timeout=15)
    road.expect(road.s.execute(palette), "one Escape closed the palette under the link's dialog too")
    expect_focus_on(road, ".sim-palette", "the palette's field")
    press_heard(road, "Escape")
    road.s.wait_until("return !document.querySelector('.sim-palette');", timeout=15)
    expect_focus_on(road, "[data-road-back]", '"Review submission"')


def hand_in_the_session(road):
    in_session(road)
    submit_work(road, "Refunds round half to even.")
    road.click_text("Return home")


def open_own_task(road):
    """This road's authored task from its link to the workbench."""
    ACCEPT.choose(road)
    hand_over_link(road, INVITATION)
    road.click_text("Accept and open", css="[role=dialog] button")
    started = road.s.wait_until("return document.querySelector('main.wb-frame') ? 'working'"
                                "  : document.body.innerText.includes('Ready to start') ? 'ready' : null;", timeout=30)
    if started == "ready":
        road.click_text("Create project")
        road.wait_text("3 starter files from the published task", timeout=30)
        road.click_text("Start the 90-minute task")
    road.s.wait_until("return !!document.querySelector('main.wb-frame');", timeout=30)
    expect_focus_on(road, "#wb-title", "the workbench's task title")


def type_unsaved(road):
    road.click_text("checkout.py", css="[role=tree] button")
    road.s.wait_until("const v = document.querySelector('.monaco-editor .view-lines');"
                      "return v && v.innerText.includes('total(cents)');", timeout=20)
    road.s.click(".monaco-editor .view-lines")
    keys(road, ("ctrl", "\ue010"), "# payouts")
    road.wait_text("Unsaved · Ctrl+S to save")


def leave_the_workbench(road):
    road.click_text("Tasks", css=".wb-top button")
    road.click_text("Discard and close", css="[role=dialog] button")
    road.s.wait_until("return !document.querySelector('main.wb-frame');", timeout=15)


def the_link_of_the_task_already_open_asks_nothing_and_keeps_the_edit(road):
    open_own_task(road)
    try:
        type_unsaved(road)
        ACCEPT.choose(road)
        hand_over_link(road, INVITATION)
        return_on(road, "[role=dialog] button", "Accept and open")
        road.s.wait_until("return !document.body.innerText.includes('Open this assignment?');", timeout=30)
        # The link's dialog goes in the same change that would have asked.
        road.expect(not road.s.execute("return document.body.innerText.includes('Discard unsaved changes?');"),
                    "the link of the task already open asked to discard its edit")
        road.expect("Unsaved · Ctrl+S to save" in road.s.execute("return document.querySelector('main.wb-frame').innerText;"),
                    "the edit is no longer shown as unsaved")
        road.expect(road.s.execute("return document.querySelector('.monaco-editor .view-lines').innerText"
                                   "  .replace(/\\u00a0/g, ' ').includes('# payouts');"), "the edit is gone from the editor")
        now = focused(road)
        road.expect(now["where"] != "body" and not road.s.execute("return !!document.activeElement.closest('[inert]');"),
                    f"after the link the focus is on {now['where']}")
        road.screenshot("road-questions-link-of-the-open-task")
    finally:
        # A question left open would hide what failed; the next road starts from a fresh page.
        if road.s.execute("return !!document.querySelector('main.wb-frame') && !document.querySelector('[role=dialog]');"):
            leave_the_workbench(road)


def f1_in_the_editor_opens_a_command_list_axe_core_accepts(road):
    open_own_task(road)
    try:
        road.click_text("checkout.py", css="[role=tree] button")
        road.s.wait_until("return !!document.querySelector('.monaco-editor .view-lines');", timeout=20)
        road.s.click(".monaco-editor .view-lines")
        key_lands(road, "F1", lambda f: road.s.execute("return !!document.activeElement.closest('.quick-input-widget');"),
                  "the command list's field")
        road.s.wait_until("return document.querySelectorAll('.quick-input-widget [role=option]').length > 0;", timeout=15)
        road.screenshot("road-questions-editor-command-list")
        key_lands(road, "Escape", lambda f: road.s.execute("return !!document.activeElement.closest('.monaco-editor');"),
                  "the editor's text")
    finally:
        if road.s.execute("return !!document.querySelector('main.wb-frame');"):
            road.click_text("Tasks", css=".wb-top button")
            road.s.wait_until("return !document.querySelector('main.wb-frame');", timeout=15)


# Set after the focus reached the toast, so it comes due after the toast's own
# twelve seconds, which began earlier: it reads, once whatever those seconds set
# going has run, whether the toast is still shown.
OUTLAST = r"""
window.__toastOutlasted = null;
setTimeout(() => setTimeout(() => {
  window.__toastOutlasted = !!document.querySelector('.app-toast');
}), 13000);
"""


def the_report_toast_stays_while_it_has_the_focus(road):
    READY.choose(road)
    try:
        # Home as the page starts (a session handed in boots into its receipt first).
        road.home(road._install_probe)
        road.s.wait_until("const t = document.querySelector('.app-toast');"
                          "return !!t && t.innerText.includes('1 report ready to review');", timeout=30)
        road.s.execute("[...document.querySelectorAll('.app-toast button')]"
                       "  .find((b) => b.innerText.trim() === 'Open reports').focus();")
        road.s.execute(OUTLAST)
        road.s.wait_until("return window.__toastOutlasted !== null;", timeout=60)
        road.expect(road.s.execute("return window.__toastOutlasted;"),
                    "the toast went after twelve seconds while its \"Open reports\" had the focus")
        road.screenshot("road-questions-toast-focused")
        return_on(road, ".app-toast button", "Open reports")
        road.s.wait_until("return [...document.querySelectorAll('h1')].some((h) => h.innerText.trim() === 'Reports'"
                          "  && h.getClientRects().length > 0);", timeout=30)
        road.expect(not road.s.execute("return !!document.querySelector('.app-toast');"), "the toast stays after Open reports")
    finally:
        READY.choose_reply(road, road.replies_of("GET", "/api/passport/projects")[0])


CHECKS = [
    ("The session's quit question, asked on the window's close while the session is hidden behind Home, is drawn "
     "over Home with the focus, live: Tab moves inside it and Return on \"Keep working\" answers it",
     the_quit_question_of_a_session_behind_home_is_drawn_live_over_home),
    ("Ctrl+K pressed on X under an assignment link's dialog over the session opens nothing; with the palette open, "
     "one Escape closes the link's dialog over it alone",
     ctrl_k_under_a_link_does_nothing_and_escape_closes_one_layer),
    ("The session is handed in", hand_in_the_session),
    ("Return on \"Accept and open\" of the link of the authored task already open over an unsaved edit asks nothing "
     "and leaves the workbench with its edit",
     the_link_of_the_task_already_open_asks_nothing_and_keeps_the_edit),
    ("F1 in the workbench's editor opens its command list, which axe-core checks",
     f1_in_the_editor_opens_a_command_list_axe_core_accepts),
    ("The report toast stays past its twelve seconds while its \"Open reports\" has the focus, and Return on it opens "
     "Reports", the_report_toast_stays_while_it_has_the_focus),
]
