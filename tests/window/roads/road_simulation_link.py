"""An assignment link followed during a simulation session, in the real window
with keys pressed on X: a second launch with the link shows its dialog over the
workspace, with the focus, live and drawn on top; Tab and Shift+Tab stay in it;
Return on "Not now" closes it, then a click does; each time the focus is back
on the workspace's control and Tab and Shift+Tab go on through the workspace.
The session is this road's own (joined through the invitation route the
session roads share) and is handed in at the end, so the roads after it start
from Home."""

import copy

from keyboard import expect_focus_on, key_lands, wait_focus
from roads.road_layers import answer_link_by_keys_and_pointer
from roads.road_page_views import Choice
from roads.road_simulation import SESSION, session_routes, submit_work, without_a_session

SESSION_ID = "sim-road-link"
SESSION_PATH = f"/api/sim/sessions/{SESSION_ID}"
TITLE = "Payout batching"
# The link the candidate follows mid-session (answered "Not now", never accepted).
LINK = "3b7d9f1a-5c2e-4a6b-8d0f-2e4a6c8b0d13"


def ok(body, status=200):
    return {"status": status, "json": body}


OWN_SESSION = copy.deepcopy(SESSION)
OWN_SESSION["session"]["id"] = SESSION_ID
OWN_SESSION["content"]["title"] = TITLE

JOIN = Choice("POST", "/api/sim/invitations/accept", ok({"sessionId": SESSION_ID}))

ROUTES = [
    JOIN.route,
    *session_routes(SESSION_PATH, OWN_SESSION, 3),
    ("PATCH", f"{SESSION_PATH}/state", [ok({"revision": n}) for n in range(4, 12)]),
    ("POST", f"{SESSION_PATH}/submit", [ok({"submissionId": "sub-road-link", "alreadySubmitted": False,
                                            "receiptHash": "hash-road-link"})]),
]

# The workspace's control that had the focus when the link came.
BACK = "[data-road-back]"
# Where the focus is: in the workspace, live, and whether on that control.
IN_WORKSPACE = r"""
const e = document.activeElement;
return {live: !!e && !!e.closest(".sim-workspace") && !e.closest("[inert]") && !e.closest('[role="dialog"]'),
        back: !!e && e.matches(arguments[0])};
"""


def join_and_start(road):
    without_a_session(road)
    JOIN.choose(road)
    joined = road.call("accept_invitation_by_id", {"invitationId": "inv-road-link", "organizationName": "Acme Payments",
                                                   "simulationTitle": TITLE})
    road.expect("ok" in joined and joined["ok"]["status"] == "joined", f"join: {joined}")
    road.reload()
    road.wait_text("Before you start", timeout=30)
    road.click_text("Accept and start")
    road.s.wait_until("return !!document.querySelector('.sim-topbar');", timeout=60)
    wait_focus(road, lambda f: f["name"].startswith(TITLE), "the scenario name")


def hand_in(road):
    submit_work(road, "Batched the payouts.")
    road.click_text("Return home")


def a_link_during_a_session_is_answered_by_keys_and_pointer_and_tab_goes_on_in_the_workspace(road):
    join_and_start(road)
    try:
        road.s.execute("const b = [...document.querySelectorAll('.sim-workspace button')]"
                       "  .find((e) => e.innerText.trim() === 'Review submission');"
                       "b.setAttribute('data-road-back', '1'); b.focus();")
        expect_focus_on(road, BACK, '"Review submission"')

        def tab_goes_on_in_the_workspace():
            where = lambda: road.s.execute(IN_WORKSPACE, BACK)  # noqa: E731
            key_lands(road, "Tab", lambda f: where()["live"] and not where()["back"],
                      "the workspace's next control after \"Review submission\"")
            key_lands(road, "shift+Tab", lambda f: where()["back"], '"Review submission" again')

        answer_link_by_keys_and_pointer(road, LINK, "road-sim-link-dialog", BACK, '"Review submission"',
                                        then=tab_goes_on_in_the_workspace)
        road.expect(not [r for r in road.requests() if r["path"] == "/api/eng/invitations/accept"
                         and LINK in (r.get("body") or "")], "the link was accepted")
    finally:
        if road.s.execute("return !!document.querySelector('.sim-topbar');"):
            hand_in(road)


CHECKS = [
    ("During a session an assignment link's dialog is shown over the workspace with the focus, Tab and Shift+Tab "
     "stay in it, Return on \"Not now\" and a click close it, and the focus is back in the workspace's Tab order",
     a_link_during_a_session_is_answered_by_keys_and_pointer_and_tab_goes_on_in_the_workspace),
]
