"""A sign-in the platform ended under each screen of the signed-in frame: the
platform refuses the token and its refresh (the stored sign-in is then gone),
the candidate opens the screen from the sidebar, its loads are refused, and
the client shows the sign-in screen with "Your sign-in expired. Please sign
in again."; signing in again leads back to that screen, its heading focused.

The refusal comes on a request of the road's own, so the page learns of it
from the screen's loads alone. The refresh route is the workspace road's
switch (one route of the fake; each road leaves it off)."""

from keyboard import expect_heading_focused
from roads.road_simulation import without_a_session
from roads.road_workspace_signin_lost import EXPIRED, REFRESH, REFUSED
from webdriver import WebDriverError

# A task only this road asks for, which the platform refuses.
LOST = "0d1e2f3a-4b5c-4d6e-8f7a-9b0c1d2e3f4a"

ROUTES = [REFRESH.route, ("GET", f"/api/eng/attempts/{LOST}/authored", [REFUSED])]

# Each screen, and the one the road starts from (Home itself is opened from another).
SCREENS = [
    ("Home", "Privacy & settings"),
    ("Projects", "Home"),
    ("Simulations", "Home"),
    ("Passport", "Home"),
    ("Reports", "Home"),
    ("Agent sessions", "Home"),
    ("Analytics", "Home"),
    ("Connections", "Home"),
    ("Privacy & settings", "Home"),
]

HEADING = ("const h = [...document.querySelectorAll('.shell-main h1')].find((e) => e.getClientRects().length > 0);"
           "return h ? h.innerText.trim() : null;")


def open_screen(road, label):
    road.click_text(label, css=".nav-item .nav-label")


def end_the_sign_in(road):
    REFRESH.on(road)
    try:
        refused = road.call("eng_authored_view", {"attemptId": LOST})
        road.expect(refused.get("err", {}).get("code") == "auth_required", f"the refused view answered {refused}")
    finally:
        REFRESH.off(road)
    road.expect(not road.call("auth_session").get("ok", {}).get("signed_in"), "still signed in after the refusal")


def each_screen_leads_to_the_sign_in_and_back(road):
    # A session handed in would lead a sign-in to its receipt instead of the frame.
    without_a_session(road)
    for label, start in SCREENS:
        try:
            open_screen(road, label)
            heading = road.s.wait_until(HEADING, timeout=30)
            open_screen(road, start)
            road.s.wait_until(f"return (() => {{ {HEADING} }})() !== arguments[0];", heading, timeout=30)
            end_the_sign_in(road)
            open_screen(road, label)
            road.s.wait_until("return !!document.querySelector('.signin-primary');", timeout=30)
            road.wait_text(EXPIRED)
            if label == "Passport":
                road.screenshot("road-screens-signin-lost")
            road.sign_in()
            expect_heading_focused(road, heading, timeout=30)
            road.expect(road.s.execute(HEADING) == heading, f"after signing in again {road.s.execute(HEADING)!r} is shown")
        except (AssertionError, WebDriverError) as e:
            raise AssertionError(f"{label}: {e}") from e
        finally:
            REFRESH.off(road)
            road.sign_in_again()


CHECKS = [
    ("On every screen of the frame (Home, Projects, Simulations, Passport, Reports, Agent sessions, Analytics, "
     "Connections, Privacy & settings) loads refused for an ended sign-in lead to the sign-in screen, and signing "
     "in again leads back to that screen", each_screen_leads_to_the_sign_in_and_back),
]
