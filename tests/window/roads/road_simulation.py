"""Simulation: the sample workspace, then a timed session from its invitation to
the receipt: consent, provisioning, editing with autosave and sync, tests, the
close guard and the submission."""

import copy
import datetime
import glob
import json
import os
import time

from keyboard import expect_heading_focused, expect_heading_was_focused, start_focus_log, wait_focus
from roads.road_page_views import Choice

SESSION_ID = "sim-road-1"
SESSION_PATH = f"/api/sim/sessions/{SESSION_ID}"
APP_PY = "def charge(amount):\n    return amount\n"
RUN_SH = "echo 'test_charge ok'\necho '2 passed'\n"


NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)


# The page waits this long after the last key before it writes.
AUTOSAVE_MS = 1200


def ok(body, status=200):
    return {"status": status, "json": body}


SESSION = {
    "session": {"id": SESSION_ID, "status": "not_started", "durationMinutes": 90, "startedAt": None,
                "endsAt": None, "submittedAt": None, "curveballPresentedAt": None,
                "curveballAcknowledgedAt": None},
    "content": {"title": "Billing retries", "scenarioSummary": "Make charges safe to retry.",
                "stakeholders": [{"id": "st-maya", "name": "Maya", "role": "Payments lead", "simulated": True}]},
    "workbench": {},
    "gate": {"consentPolicyVersion": "v1", "consentAccepted": False, "preflightOk": True,
             "preflightLimitations": [], "desktopRequired": True},
    "state": {"revision": 3, "currentTaskId": None, "notes": "", "deliverable": None, "completedTaskIds": [],
              "workspace": {"files": {"app.py": APP_PY, "run_tests.sh": RUN_SH},
                            "testCommand": ["sh", "run_tests.sh"]}},
    "messages": [],
    "file_package": None,
}

# The invitation route other session roads share, answering with this road's session once chosen.
JOIN = Choice("POST", "/api/sim/invitations/accept", ok({"sessionId": SESSION_ID}))

ROUTES = [
    JOIN.route,
    ("GET", SESSION_PATH, [ok(SESSION)]),
    ("POST", f"{SESSION_PATH}/consent", [ok({"consentId": "c-1", "policyVersion": "v1"})]),
    ("POST", f"{SESSION_PATH}/preflight", [ok({"ok": True, "canStart": True, "preflightId": "p-1"})]),
    ("POST", f"{SESSION_PATH}/start", [ok({"startedAt": NOW.isoformat(), "endsAt": (NOW + datetime.timedelta(minutes=90)).isoformat()})]),
    ("GET", f"{SESSION_PATH}/messages", [ok({"messages": [
        {"id": "m-1", "thread": "team", "sender": "stakeholder", "stakeholderId": "st-maya",
         "body": "Welcome aboard. Ask me anything.", "createdAt": "2026-12-15T09:01:00Z"}]})]),
    ("POST", f"{SESSION_PATH}/messages", [ok({"ok": True})]),
    ("POST", f"{SESSION_PATH}/events", [ok({"id": "e-1", "duplicate": False})]),
    ("PATCH", f"{SESSION_PATH}/state", [ok({"revision": 4}), ok({"revision": 5}), ok({"revision": 6}),
                                        ok({"revision": 7}), ok({"revision": 8})]),
    ("POST", f"{SESSION_PATH}/submit", [ok({"submissionId": "sub-road-1", "alreadySubmitted": False,
                                            "receiptHash": "hash-road-1"})]),
]


def type_in_editor(road, text):
    road.s.wait_until("return !!document.querySelector('.monaco-editor textarea');", timeout=20)
    road.s.click(".monaco-editor .view-lines")
    road.type(".monaco-editor textarea", text)


def without_a_session(road):
    """A session handed in stays the client's until the candidate signs out, and
    a join is refused till then: a road that joins a session of its own signs
    out on Settings first, when one is there, and signs in again."""
    if not road.call("session_status").get("ok"):
        return
    road.click_text("Privacy & settings", css=".nav-item .nav-label")
    road.click_text("Sign out")
    road.s.wait_until("return !!document.querySelector('.signin-primary');", timeout=30)
    road.sign_in_again()


def workspace_file(road, name):
    found = glob.glob(os.path.join(road.data_home, "**", SESSION_ID, name), recursive=True)
    road.expect(found, f"no {name} of the session under {road.data_home}")
    with open(found[0]) as f:
        return f.read()


def wait_for(what, fn, timeout=15):
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.2)


def sample_runs_its_checks_and_tests(road):
    # Home's sample entry is the window event the sign-in screen's link sends.
    road.s.execute("window.dispatchEvent(new Event('varnex-sample-open'));")
    road.wait_text("Ready when you are.")
    road.click_text("Check environment")
    road.wait_text("Passed · Sample directory is writable", timeout=30)
    road.wait_text("Passed · v")
    road.screenshot("road-sim-sample-setup")
    road.click_text("Open sample workspace →")
    road.click_text("📄 retry.mjs", css=".sim-file")
    road.s.wait_until("return !!document.querySelector('.monaco-editor .view-lines');", timeout=30)
    road.click_text("Run tests", css=".sim-topbar button")
    road.wait_text("All 6 passed", timeout=60)
    road.screenshot("road-sim-sample-tests")
    road.click_text("Exit sample")
    road.s.wait_until("return !!document.querySelector('nav.sidebar');", timeout=30)


def invitation_consent_and_provisioning(road):
    JOIN.choose(road)
    joined = road.call("accept_invitation_by_id", {"invitationId": "inv-road-1", "organizationName": "Acme Payments",
                                                   "simulationTitle": "Billing retries"})
    road.expect("ok" in joined and joined["ok"]["status"] == "joined", f"join: {joined}")
    # A joined session boots into its consent card.
    road.reload()
    road.wait_text("Before you start", timeout=30)
    road.wait_text("This is a hiring simulation: Billing retries from Acme Payments · about 90 minutes.")
    road.screenshot("road-sim-consent")
    expect_heading_focused(road, "Before you start")
    start_focus_log(road)
    road.click_text("Accept and start")
    road.s.wait_until("return [...document.querySelectorAll('button')].some((b) => b.innerText === 'Review submission'"
                      "  && b.getClientRects().length > 0);", timeout=60)
    # Provisioning against the fake may be over before a look at the focus.
    expect_heading_was_focused(road, "Prepare your workspace")
    seen = road.s.execute("return window.__windowTest.events.filter((e) => e.event === 'provision-progress');")
    steps = [(e["payload"]["step"], e["payload"]["state"]) for e in seen]
    order = ["version", "preflight", "fetch", "runtime", "start", "materialize"]
    road.expect(steps == [(s, st) for s in order for st in ("started", "ok")], f"progress: {steps}")
    starts = [r for r in road.requests() if r["method"] == "POST" and r["path"] == f"{SESSION_PATH}/start"]
    road.expect(len(starts) == 1, f"{len(starts)} session starts")
    # The workspace has no heading: its scenario name at the top takes the focus.
    wait_focus(road, lambda f: f["name"] == "Billing retries · Acme Payments", "the scenario name")
    for name in ("📝 BRIEF.md", "🐍 app.py", "📄 run_tests.sh"):
        road.s.wait_until("return [...document.querySelectorAll('.sim-file')].some((b) => b.innerText === arguments[0]);",
                          name, timeout=15)
    road.screenshot("road-sim-workspace")


def typed_text_reaches_the_disk_and_the_platform(road):
    road.click_text("🐍 app.py", css=".sim-file")
    road.s.execute("window.__lastKey = 0;"
                   "document.addEventListener('keydown', () => { window.__lastKey = Date.now(); }, true);")
    type_in_editor(road, "# idempotent charges")
    wait_for("the edit on disk", lambda: "# idempotent charges" in workspace_file(road, "app.py"))
    # The write waits for a pause in the typing: read off the page's own
    # times, the last key and the first write of the edit.
    last_key, written = road.s.execute(
        "const w = window.__windowTest.posts.find((c) => c.name === 'write_file'"
        "  && JSON.stringify(c.args).includes('# idempotent'));"
        "return [window.__lastKey, w ? w.at : null];")
    road.expect(written is not None and last_key > 0 and written - last_key >= AUTOSAVE_MS,
                f"written {None if written is None else written - last_key} ms after the last key")
    pushed = wait_for("the sync of the edit", lambda: [
        r for r in road.requests() if r["method"] == "PATCH" and r["path"] == f"{SESSION_PATH}/state"
        and "# idempotent charges" in (r.get("body") or "")], timeout=20)
    road.expect(len(pushed) == 1, f"{len(pushed)} pushes of one edit")
    road.wait_text("Saved remotely", timeout=15)
    road.screenshot("road-sim-saved")


def tests_run_against_the_saved_files(road):
    road.click_text("Run tests", css=".sim-topbar button")
    road.wait_text("All 2 passed", timeout=60)
    road.wait_text("Tests: passed")
    road.screenshot("road-sim-tests")


def closing_with_an_unsynced_file_asks_first(road):
    import sys
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from x11 import request_close

    road.click_text("🐍 app.py", css=".sim-file")
    type_in_editor(road, "\n# one more line")
    road.expect(request_close("Varnex") == 1, "no window titled Varnex")
    road.wait_text("Quit with unpersisted work?")
    road.wait_text("1 file is saved on this device")
    road.expect("# one more line" in workspace_file(road, "app.py"), "the guard saved the open tab first")
    # The top bar's sync label and the status line's sync button say what the dialog says.
    read_states = ("const [top, status] = [...document.querySelectorAll('.sim-state')].slice(-1)"
                   "  .concat([...document.querySelectorAll('.sim-statusbtn')].slice(0, 1));"
                   "return [top && top.innerText.trim(), status && status.innerText.trim()];")
    road.expect(road.s.execute(read_states) == ["Saved on this device · 1 file not yet synced"] * 2,
                f"the indicators under the quit dialog read {road.s.execute(read_states)}")
    road.screenshot("road-sim-quit-dialog")
    road.expect(road.s.execute(read_states) == ["Saved on this device · 1 file not yet synced"] * 2
                and "1 file is saved on this device" in road.s.execute("return document.body.innerText;"),
                f"after the screenshot the indicators read {road.s.execute(read_states)}")
    road.click_text("Keep working")
    road.s.wait_until("return !document.querySelector('[role=dialog]');")


def submit_work(road, handoff):
    """From the workspace to the receipt: the handoff typed, reviewed and submitted."""
    road.click_text("Review submission")
    road.s.wait_until("return !!document.querySelector('.sim-submit textarea');")
    road.type(".sim-submit textarea", handoff)
    road.click_text("Review & submit")
    road.wait_text("Submit for review?")
    road.click_text("Submit work")
    road.wait_text("Received by Varnex", timeout=60)


def own_session(session_id, title):
    """A session of a road's own, from the one these roads share: its record,
    and the invitation route's reply that leads to it."""
    own = copy.deepcopy(SESSION)
    own["session"]["id"] = session_id
    own["content"]["title"] = title
    return own, Choice("POST", "/api/sim/invitations/accept", ok({"sessionId": session_id}))


def join_own_session(road, join, invitation_id, title, organization="Acme Payments"):
    """Joins a road's own session by its invitation (out of a handed-in one
    first) and opens it on its consent card."""
    without_a_session(road)
    join.choose(road)
    joined = road.call("accept_invitation_by_id", {"invitationId": invitation_id, "organizationName": organization,
                                                   "simulationTitle": title})
    road.expect("ok" in joined and joined["ok"]["status"] == "joined", f"join: {joined}")
    road.reload()
    road.wait_text("Before you start", timeout=30)


def session_routes(session_path, session, mark):
    """What a session of a road's own answers from its join to the workspace;
    `mark` tells its ids from the other roads'."""
    return [
        ("GET", session_path, [ok(session)]),
        ("POST", f"{session_path}/consent", [ok({"consentId": f"c-{mark}", "policyVersion": "v1"})]),
        ("POST", f"{session_path}/preflight", [ok({"ok": True, "canStart": True, "preflightId": f"p-{mark}"})]),
        ("POST", f"{session_path}/start", [ok({"startedAt": NOW.isoformat(),
                                               "endsAt": (NOW + datetime.timedelta(minutes=90)).isoformat()})]),
        ("GET", f"{session_path}/messages", [ok({"messages": []})]),
        ("POST", f"{session_path}/events", [ok({"id": f"e-{mark}", "duplicate": False})]),
    ]


def submission_and_receipt(road):
    submit_work(road, "Charges carry an idempotency key.")
    expect_heading_focused(road, "Billing retries", "Your submitted work")
    road.wait_text("sub-road-1")
    submits = [r for r in road.requests() if r["method"] == "POST" and r["path"] == f"{SESSION_PATH}/submit"]
    road.expect(len(submits) == 1, f"{len(submits)} submissions")
    body = json.loads(submits[0]["body"])
    road.expect("Charges carry an idempotency key." in json.dumps(body), f"handoff not sent: {body}")
    receipt = road.call("get_receipt")
    road.expect(receipt.get("ok", {}).get("platform_receipt_id") == "sub-road-1", f"receipt: {receipt}")
    road.screenshot("road-sim-receipt")
    road.click_text("Return home")


CHECKS = [
    ("The sample workspace checks Node.js, opens the workbench and runs its tests for real",
     sample_runs_its_checks_and_tests),
    ("An accepted invitation leads through consent and six provisioning steps to the workspace with its files",
     invitation_consent_and_provisioning),
    ("Typed text reaches the file on disk after the pause and the platform receives the sync",
     typed_text_reaches_the_disk_and_the_platform),
    ("Tests run against the saved files and pass", tests_run_against_the_saved_files),
    ("Closing the window with an unsynced file shows the quit dialog", closing_with_an_unsynced_file_asks_first),
    ("The submission ends on the receipt the platform acknowledged", submission_and_receipt),
]
