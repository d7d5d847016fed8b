"""What the candidate's tools leave in a simulation workspace (a program
built in a terminal, git's folder, a virtual environment's link, a name with
a backslash) never stops the sync: the saved edit reaches the platform
without them, the top bar names them, and so does the submit review. The
road joins a session of its own and signs out at its end, leaving no session
to the roads after it."""

import glob
import json
import os
import subprocess

from roads.road_simulation import join_own_session, own_session, session_routes, type_in_editor, without_a_session
from road import wait_for

SESSION_ID = "sim-road-left-out"
SESSION_PATH = f"/api/sim/sessions/{SESSION_ID}"
STATE = f"{SESSION_PATH}/state"
TYPED = "# saved beside a build"
NAMED = ("files are not synced: ", ".git/ — it is a tool's own folder", "app — it is not text",
         "env/bin/python3 — it is a link, and links are not followed")


def ok(body, status=200):
    return {"status": status, "json": body}


OWN_SESSION, JOIN = own_session(SESSION_ID, "Build leftovers")
ROUTES = [JOIN.route, ("PATCH", STATE, [ok({"revision": 4})]), *session_routes(SESSION_PATH, OWN_SESSION, 3)]


def workspace(road):
    found = [p for p in glob.glob(os.path.join(road.data_home, "**", SESSION_ID), recursive=True) if os.path.isdir(p)]
    road.expect(found, f"no workspace of the session under {road.data_home}")
    return found[0]


def leave_what_tools_leave(root):
    with open(os.path.join(root, "app"), "wb") as f:
        f.write(b"\x7fELF\x02\x01\x01\x00\xff\xfe")
    subprocess.run(["git", "init", "-q"], cwd=root, check=True)
    os.makedirs(os.path.join(root, "env", "bin"), exist_ok=True)
    os.symlink("/usr/bin/python3", os.path.join(root, "env", "bin", "python3"))
    with open(os.path.join(root, "a\\b.txt"), "w") as f:
        f.write("backslash")


def the_indicator_and_the_review_name_what_is_left_out(road):
    join_own_session(road, JOIN, "inv-road-left-out", "Build leftovers")
    road.click_text("Accept and start")
    road.s.wait_until("return !!document.querySelector('.sim-topbar');", timeout=60)
    try:
        leave_what_tools_leave(workspace(road))
        road.click_text("🐍 app.py", css=".sim-file")
        type_in_editor(road, TYPED + "\ue007")
        sent = wait_for(lambda: [r for r in road.requests()
                                 if r["method"] == "PATCH" and r["path"] == STATE and TYPED in (r.get("body") or "")],
                        60, "a sync with the edit")
        files = json.loads(sent[-1]["body"])["workspace"]["files"]
        road.expect(not ({"app", "env/bin/python3", "a\\b.txt", "a/b.txt"} & set(files))
                    and not any(p.startswith(".git/") for p in files), f"the sync sent {sorted(files)}")
        road.s.wait_until("return !!document.querySelector('.sim-topbar .sim-leftout');", timeout=30)
        shown = road.s.execute("return document.querySelector('.sim-topbar .sim-leftout').getAttribute('title');")
        road.expect(shown.startswith("4 ") and all(n in shown for n in NAMED) and "a\\b.txt" in shown,
                    f"the top bar says {shown!r}")
        road.screenshot("road-sim-left-out")

        road.click_text("Review submission")
        road.click_text("Review & submit")
        road.s.wait_until("return !!document.querySelector('[role=dialog] .sim-leftout-note');", timeout=30)
        review = road.s.execute("return document.querySelector('[role=dialog] .sim-leftout-note').innerText;")
        road.expect(review == shown, f"the review says {review!r}")
        road.screenshot("road-sim-left-out-review")
        road.click_text("Keep working")
    finally:
        # Home from the workspace, then out of the session, as the roads after it expect.
        if road.s.execute("return !!document.querySelector('.sim-topbar');"):
            road.click_text("← Home")
        without_a_session(road)


CHECKS = [
    ("What tools leave in the workspace is left out of the sync and named in the top bar and the submit review, "
     "while the saved edit reaches the platform",
     the_indicator_and_the_review_name_what_is_left_out),
]
