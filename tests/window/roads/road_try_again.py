"""Where the focus goes after "Try again" on a list the platform failed to
send and then sends (Simulations, Passport, Connections), pressed with Return
on X, and after "Sign out" on Settings; the road then signs in again."""

from keyboard import expect_focus_on, expect_heading_focused, return_on
from roads.road_page_views import Switch
from roads.road_task_report import OVERVIEW


def failing(what):
    return {"status": 500, "json": {"error": f"{what} is away"}}


def ok(body, status=200):
    return {"status": status, "json": body}


TASKS = Switch("tasks", "GET", "/api/eng/attempts", failing("the task list"),
               ok({"attempts": [], "invitations": [], "inboxVerified": True}))
PASSPORT = Switch("passport", "GET", "/api/profile/overview", failing("the passport"),
                  ok(OVERVIEW))
GITHUB = Switch("github", "GET", "/api/integrations/github/status", failing("the GitHub status"),
                ok({"connected": True, "account_login": "ana"}))

ROUTES = [TASKS.route, PASSPORT.route, GITHUB.route]


def fail_then_load(road, switch, screen, failed_text, button, result_css, what):
    """The screen opens with the list failing; Return on `button` after the
    platform answers again must leave the focus on the loaded result."""
    try:
        switch.on(road)
        road.click_text(screen, css=".nav-item .nav-label")
        road.wait_text(failed_text, timeout=30)
        switch.off(road)
        return_on(road, "button", button)
        road.s.wait_until("return !document.body.innerText.includes(arguments[0]);", failed_text, timeout=30)
        expect_focus_on(road, result_css, what, timeout=30)
    finally:
        switch.off(road)


def try_again_on_simulations_leads_to_the_loaded_list(road):
    fail_then_load(road, TASKS, "Simulations", "Your tasks could not be loaded", "Try again",
                   ".eng-tabpanel .empty-state", 'the loaded list ("No engineering tasks yet")')


def try_again_on_the_passport_leads_to_the_loaded_passport(road):
    fail_then_load(road, PASSPORT, "Passport", "Your Engineering Passport could not be loaded", "Try again",
                   ".ev-passport .ev-identity", "the loaded Passport's identity")


def refresh_on_connections_leads_to_the_github_status(road):
    fail_then_load(road, GITHUB, "Connections", "the GitHub status is away", "Refresh",
                   '[aria-labelledby="conn-github"] .ev-item', "the GitHub App's status")


def sign_out_with_return_leads_to_the_sign_in_screen(road):
    road.click_text("Privacy & settings", css=".nav-item .nav-label")
    road.wait_text("Signed in as ana@example.com")
    try:
        return_on(road, "button", "Sign out")
        expect_heading_focused(road, "Sign in to Varnex")
        road.expect(not road.call("auth_session").get("ok", {}).get("signed_in"), "still signed in")
    finally:
        road.sign_in_again()


CHECKS = [
    ("Return pressed on X on Simulations' \"Try again\" once the list loads leaves the focus on the list",
     try_again_on_simulations_leads_to_the_loaded_list),
    ("Return pressed on X on the Passport's \"Try again\" once it loads leaves the focus on its identity",
     try_again_on_the_passport_leads_to_the_loaded_passport),
    ("Return pressed on X on Connections' \"Refresh\" after a failed GitHub status leaves the focus on the status",
     refresh_on_connections_leads_to_the_github_status),
    ("Return pressed on X on Settings' \"Sign out\" leaves the focus on the sign-in screen's heading",
     sign_out_with_return_leads_to_the_sign_in_screen),
]
