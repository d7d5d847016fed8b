"""An update's restart inside a simulation session: "Install and restart" on
Home, then into the session, a line typed, and the download ends before the
autosave's pause is over. The line is on disk before the quit question shows,
the restart waits for its answer, and "Quit without syncing" lets it go.

The updater's three calls are answered by the authored endings road's
stand-in. The session is this road's own, joined through the invitation route
the session roads share; it leaves it at its end, signed out and in again, so
the roads after it start on Home with no session."""

import glob
import os

from keyboard import press_heard, wait_focus
from roads.road_authored_endings import VERSION, install_update_stand_in, start_the_install
from roads.road_simulation import join_own_session, own_session, session_routes, without_a_session

SESSION_ID = "sim-road-restart"
SESSION_PATH = f"/api/sim/sessions/{SESSION_ID}"


def ok(body, status=200):
    return {"status": status, "json": body}


OWN_SESSION, JOIN = own_session(SESSION_ID, "Payout batching")

ROUTES = [JOIN.route, ("PATCH", f"{SESSION_PATH}/state", [ok({"revision": n}) for n in range(2, 20)]),
          *session_routes(SESSION_PATH, OWN_SESSION, 3)]


def on_disk(road, name):
    found = glob.glob(os.path.join(road.data_home, "**", SESSION_ID, name), recursive=True)
    road.expect(found, f"no {name} of the session under {road.data_home}")
    with open(found[0]) as f:
        return f.read()


def an_update_restart_in_a_session_writes_the_line_and_asks_the_quit_question(road):
    join_own_session(road, JOIN, "inv-road-restart", "Payout batching", organization="Acme")
    # The install starts on the consent card (the sample's exit boots back to it).
    install_update_stand_in(road, back_to="Before you start")
    start_the_install(road)
    road.click_text("Accept and start")
    road.s.wait_until("return !!document.querySelector('.sim-topbar');", timeout=60)
    wait_focus(road, lambda f: f["name"].startswith("Payout batching"), "the scenario name")
    road.wait_text(f"Installing Varnex {VERSION}")
    road.click_text("🐍 app.py", css=".sim-file")
    road.s.wait_until("return !!document.querySelector('.monaco-editor textarea');", timeout=20)
    road.s.click(".monaco-editor .view-lines")
    typed = "restartline"
    for key in ("ctrl+End", "Return", *typed):
        press_heard(road, key)
    # Within the autosave's pause: the download ends now.
    road.s.execute("window.__update.finish();")
    asked = road.s.wait_until("const d = document.querySelector('[role=dialog]'); return d ? d.innerText : null;",
                              timeout=30)
    road.expect("Quit with unpersisted work?" in asked, f"the restart asks {asked!r}")
    road.expect(on_disk(road, "app.py").rstrip().endswith(typed), "the typed line is not on disk at the question")
    road.expect(road.s.execute("return window.__update.restarts;") == 0, "the restart went before the answer")
    road.screenshot("road-endings-session-restart-asks")
    road.click_text("Quit without syncing", css="[role=dialog] button")
    road.s.wait_until("return window.__update.restarts > 0;", timeout=30)


def leave_the_session(road):
    """The roads after this one start on Home with no session: back Home, then signed out and in again."""
    if road.s.execute("return !!document.querySelector('.sim-topbar') && !document.querySelector('.sim-topbar')"
                      "  .closest('[hidden]');"):
        road.click_text("← Home", css=".sim-workspace button")
        road.s.wait_until("const n = document.querySelector('nav.sidebar'); return !!n && !n.closest('[hidden]');",
                          timeout=30)
    without_a_session(road)


def an_update_restart_in_a_session(road):
    try:
        an_update_restart_in_a_session_writes_the_line_and_asks_the_quit_question(road)
    finally:
        leave_the_session(road)


CHECKS = [
    ("Simulation session: an update's download ending within the autosave's pause writes the typed line, asks the "
     "quit question and restarts once it is answered",
     an_update_restart_in_a_session),
]
