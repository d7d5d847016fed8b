"""A sign-in lost inside a simulation session: the platform refuses the token
on a sync and on its refresh, the workspace says so with "Sign in again",
pressed with Return on X, and the road signs in again.

A refused refresh clears the stored sign-in, so this road runs last (roads run
in the order of their file names) and signs in again all the same. Its session
is its own, joined through the invitation route the session roads share."""


from keyboard import expect_heading_focused, return_on, wait_focus
from roads.road_page_views import Switch
from roads.road_simulation import join_own_session, own_session, session_routes, type_in_editor, without_a_session

SESSION_ID = "sim-road-lost"
SESSION_PATH = f"/api/sim/sessions/{SESSION_ID}"
EXPIRED = "Your sign-in expired. Please sign in again."


def ok(body, status=200):
    return {"status": status, "json": body}


REFUSED = {"status": 401, "json": {"error": "invalid token"}}

OWN_SESSION, JOIN = own_session(SESSION_ID, "Ledger export")
SYNC = Switch("sync-lost", "PATCH", f"{SESSION_PATH}/state", REFUSED, ok({"revision": 4}))
REFRESH = Switch("refresh-lost", "POST", "/auth/v1/token?grant_type=refresh_token", REFUSED, None)

ROUTES = [JOIN.route, SYNC.route, REFRESH.route, *session_routes(SESSION_PATH, OWN_SESSION, 2)]


def start_the_session(road):
    # The invitation route the session roads share answers with this road's session once chosen.
    join_own_session(road, JOIN, "inv-road-lost", "Ledger export")
    road.click_text("Accept and start")
    road.s.wait_until("return !!document.querySelector('.sim-topbar');", timeout=60)
    wait_focus(road, lambda f: f["name"].startswith("Ledger export"), "the scenario name")


def a_refused_token_shows_sign_in_again_which_leads_to_the_sign_in(road):
    start_the_session(road)
    try:
        SYNC.on(road)
        REFRESH.on(road)
        road.click_text("🐍 app.py", css=".sim-file")
        type_in_editor(road, "# exported ledger")
        road.wait_text(EXPIRED, timeout=60)
        road.wait_text("Your work is saved on this device and syncs once you are signed in.")
        road.expect(not road.call("auth_session").get("ok", {}).get("signed_in"), "still signed in after the refusal")
        refreshes = [r for r in road.requests() if r["method"] == "POST" and r["target"].startswith("/auth/v1/token")]
        road.expect(refreshes, "the client never tried to refresh the token")
        road.screenshot("road-sim-signin-lost")
        SYNC.off(road)
        REFRESH.off(road)
        return_on(road, ".sim-banner button", "Sign in again")
        expect_heading_focused(road, "Sign in to Varnex", timeout=30)
        road.wait_text(EXPIRED)
    finally:
        SYNC.off(road)
        REFRESH.off(road)
        road.sign_in_again()


CHECKS = [
    ("A token refused on a sync and on its refresh shows \"Sign in again\" in the workspace; Return on X on it "
     "leads to the sign-in screen's heading, and the candidate signs in again",
     a_refused_token_shows_sign_in_again_which_leads_to_the_sign_in),
]
