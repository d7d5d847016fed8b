"""While a session's work is on its way to the platform, the editor takes no
edits: the note says so, keys typed on X change neither the editor nor the
file nor any later sync, and a save through the window's channel is refused.
The platform holds the hand-in's answer long enough for the keys; the road
waits on the note, not on the clock. It joins a session of its own and signs
out at its end, leaving no session to the roads after it."""

import glob
import json
import os

from keyboard import press
from roads.road_simulation import APP_PY, join_own_session, own_session, session_routes, without_a_session
from road import wait_for

SESSION_ID = "sim-road-handing-in"
SESSION_PATH = f"/api/sim/sessions/{SESSION_ID}"
SUBMIT = f"{SESSION_PATH}/submit"
STATE = f"{SESSION_PATH}/state"
NOTE = "Your work is being handed in. The editor is read-only until that is done."
# Held by the fake from the hand-in's arrival, so the keys below land while it is on the wire.
HOLD_MS = 20000


def ok(body, status=200):
    return {"status": status, "json": body}


OWN_SESSION, JOIN = own_session(SESSION_ID, "Handing in")
ROUTES = [
    JOIN.route,
    ("PATCH", STATE, [ok({"revision": 4})]),
    ("POST", SUBMIT, [dict(ok({"submissionId": "sub-road-handing-in", "alreadySubmitted": False,
                               "receiptHash": "hash-road-handing-in"}), delay_ms=HOLD_MS)]),
    *session_routes(SESSION_PATH, OWN_SESSION, 5),
]


def app_py_on_disk(road):
    found = [p for p in glob.glob(os.path.join(road.data_home, "**", SESSION_ID, "app.py"), recursive=True)]
    road.expect(found, f"no app.py of the session under {road.data_home}")
    with open(found[0]) as f:
        return f.read()


def editor_text(road):
    return road.s.execute("return document.querySelector('.sim-editor-host .view-lines')?.innerText ?? null;")


def the_editor_takes_no_keys_while_the_work_is_handed_in(road):
    join_own_session(road, JOIN, "inv-road-handing-in", "Handing in")
    road.click_text("Accept and start")
    road.s.wait_until("return !!document.querySelector('.sim-topbar');", timeout=60)
    try:
        road.click_text("🐍 app.py", css=".sim-file")
        road.s.wait_until("return !!document.querySelector('.sim-editor-host .view-lines');", timeout=30)
        before = editor_text(road)
        road.click_text("Review submission")
        road.s.wait_until("return !!document.querySelector('.sim-submit textarea');")
        road.type(".sim-submit textarea", "Handed in while the editor waits.")
        road.click_text("Review & submit")
        road.wait_text("Submit for review?")
        road.click_text("Submit work")
        road.wait_text(NOTE, timeout=30)
        wait_for(lambda: [r for r in road.requests() if r["method"] == "POST" and r["path"] == SUBMIT],
                 30, "the hand-in at the platform")
        road.screenshot("road-sim-handing-in")
        # Keys on X while the answer is held: Escape, then into the editor when
        # the question has let it go, else wherever the focus is.
        press("Escape")
        if not road.s.execute("return !!document.querySelector('[role=dialog]');"):
            road.s.click(".sim-editor-host .view-lines")
        press("x", "y", "Return")
        # A save through the window's channel meanwhile is refused by the core, so
        # nothing answered ok is missing from what is handed in.
        rev = road.call("read_file", {"path": "app.py"}).get("ok", {}).get("rev", 0)
        saved = road.call("write_file", {"req": {"path": "app.py", "content": "typed while handing in", "rev": rev}})
        road.expect("being handed in" in saved.get("err", {}).get("message", ""), f"a save while handing in: {saved}")
        road.expect(road.s.execute("return document.body.innerText.includes(arguments[0]);", NOTE),
                    "the hand-in ended before the keys were pressed")
        road.expect(editor_text(road) == before, f"the editor took the keys: {editor_text(road)!r}")
        road.wait_text("Received by Varnex", timeout=HOLD_MS // 1000 + 60)
        road.expect(app_py_on_disk(road) == APP_PY, f"app.py on disk: {app_py_on_disk(road)!r}")
        # Nothing typed during the hand-in reached the platform afterwards either.
        states = [json.loads(r["body"]) for r in road.requests() if r["method"] == "PATCH" and r["path"] == STATE]
        sent = [s["workspace"]["files"].get("app.py") for s in states if "workspace" in s]
        road.expect(all(text == APP_PY for text in sent), f"the syncs sent {sent!r}")
        road.click_text("Return home")
    finally:
        without_a_session(road)


CHECKS = [
    ("While the work is handed in the editor says it is read-only, keys typed on X change neither it nor the "
     "file, and a save through the window's channel is refused",
     the_editor_takes_no_keys_while_the_work_is_handed_in),
]
