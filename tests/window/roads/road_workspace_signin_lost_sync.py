"""After the sign-in is lost in a simulation session and the candidate signs
in again: the work saved on this device is synced at once, as the banner
promised, and the file that was open is open again.

It runs after road_workspace_signin_lost (roads run in the order of their
file names), in that road's session, which stays active to the end, and
signs in again at its end all the same. Run alone, it joins the session the
same way first. The switches are that road's (one route of the fake each;
each road leaves them off)."""

import json

from keyboard import return_on
from road import wait_for
from roads.road_simulation import type_in_editor
from roads.road_workspace_signin_lost import (EXPIRED, REFRESH, ROUTES as LOST_ROUTES, SESSION_PATH, SYNC,
                                               start_the_session)

TYPED = "# kept for the sync"
STATE = f"{SESSION_PATH}/state"

ROUTES = list(LOST_ROUTES)


def syncs(road):
    return [r for r in road.requests() if r["method"] == "PATCH" and r["path"] == STATE]


def open_tab_names(road):
    return road.s.execute("return [...document.querySelectorAll('.sim-tabstrip .sim-tab-name')]"
                          "  .map((b) => b.innerText.trim());")


def signing_in_again_syncs_at_once_and_opens_the_file_again(road):
    if not road.s.execute("return !!document.querySelector('.sim-topbar');"):
        start_the_session(road)
    try:
        SYNC.on(road)
        REFRESH.on(road)
        road.click_text("🐍 app.py", css=".sim-file")
        type_in_editor(road, TYPED + "\ue007")
        # The sync that follows the save is refused, and so is its refresh.
        road.wait_text(EXPIRED, timeout=60)
        road.wait_text("Your work is saved on this device and syncs once you are signed in.")
        SYNC.off(road)
        REFRESH.off(road)
        before = len(syncs(road))
        return_on(road, ".sim-banner button", "Sign in again")
        road.s.wait_until("return !!document.querySelector('.signin-primary');", timeout=30)
        road.sign_in()
        road.s.wait_until("return !!document.querySelector('.sim-topbar');", timeout=30)

        # The edit reaches the platform without another key or a timed sync's wait for a save.
        sent = wait_for(lambda: [r for r in syncs(road)[before:] if TYPED in (r.get("body") or "")], 30,
                        "a sync with the edit after signing in again")
        road.expect(json.loads(sent[-1]["body"]), "the sync's body")
        road.s.wait_until("return [...document.querySelectorAll('.sim-tabstrip .sim-tab-name')]"
                          "  .some((b) => b.innerText.includes('app.py'));", timeout=20)
        road.wait_text("Saved remotely", timeout=30)
        top = road.s.execute("return document.querySelector('.sim-topbar').innerText;")
        road.expect("not yet synced" not in top, f"the top bar reads {top!r}")
        road.expect(EXPIRED not in road.s.execute("return document.body.innerText;"), "the banner stayed")
        # Back to where the candidate typed, below the edit.
        road.s.click(".monaco-editor .view-lines")
        road.screenshot("road-sim-signed-in-again")
        road.expect(any("app.py" in n for n in open_tab_names(road)), f"open tabs: {open_tab_names(road)}")
    finally:
        SYNC.off(road)
        REFRESH.off(road)
        road.sign_in_again()


CHECKS = [
    ("After the sign-in is lost in a session and the candidate signs in again, the work saved on this device is "
     "synced at once and the file that was open is open again",
     signing_in_again_syncs_at_once_and_opens_the_file_again),
]
