"""Engineering task: a code typed loosely opens a standard task, then consent,
the starter download, the setup code, Start, the timer on the platform's
clock, the requirement update and a team message."""

import base64
import datetime
import glob
import hashlib
import io
import json
import os
import zipfile

TASK = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10"
INVITATION = "7f3c2a10-1b2c-4d3e-8f90-a1b2c3d4e5f6"
BASE = f"/api/eng/attempts/{TASK}"

# The platform's clock runs ten minutes behind this computer's.
SERVER_NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0) - datetime.timedelta(minutes=10)
DUE = SERVER_NOW + datetime.timedelta(minutes=90)


def ok(body, status=200):
    return {"status": status, "json": body}


def starter_zip():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("shop-api/", "")
        z.writestr("shop-api/README.md", "# Shop\n")
        z.writestr("shop-api/preflight.py", "print('Setup code: AB12')\n")
    return out.getvalue()


STARTER = starter_zip()
COMMANDS = {"windows": "py preflight.py", "unix": "python3 preflight.py"}


def view(status, **attempt):
    return {"view": {
        "serverNow": SERVER_NOW.isoformat(),
        "attempt": {"id": TASK, "status": status, "consentedAt": None, "preflightPassedAt": None,
                    "preflightRuntime": None, "startedAt": None, "dueAt": None, "extensionMinutes": 0,
                    "allowedMinutes": 90, "submittedAt": None, "updateReleasedAt": None,
                    "updateAcknowledgedAt": None, "window": "open", **attempt},
        "role": {"title": "Backend engineer", "organizationName": "Acme Payments"},
        "scenario": {"title": "Fix the retry storm", "summary": "Charges are retried without limits.",
                     "candidateBrief": ["Stop the storm."], "initialRequirements": ["Retries back off."],
                     "testCommands": {"windows": "py -m pytest", "unix": "python3 -m pytest"},
                     "setupCommands": COMMANDS, "updateAfterMinutes": 30, "kickoffFrom": "Maya",
                     "stack": ["Python"], "targetMinutes": 60, "submissionGraceMinutes": 10,
                     "starterRoot": "shop-api",
                     "teammates": [{"id": "tm-1", "name": "Maya", "title": "Lead"}],
                     "handoffPrompts": [{"field": "testing", "label": "Testing", "help": ""}]},
        "update": {"from": "Maya", "title": "Cap retries at 3", "body": "Three tries, then stop."}
        if status == "in_progress" else None,
        "messages": [{"id": "m1", "seq": 1, "sender": "teammate", "teammate_id": "tm-1",
                      "body": "Welcome. Start with the retry loop.", "created_at": SERVER_NOW.isoformat()}]
        if status == "in_progress" else [],
    }}


CONSENTED = {"consentedAt": SERVER_NOW.isoformat()}
WORKING = {**CONSENTED, "preflightRuntime": "python 3.12", "startedAt": SERVER_NOW.isoformat(),
           "dueAt": DUE.isoformat()}
SENT = [{"id": "m1", "seq": 1, "sender": "teammate", "teammate_id": "tm-1",
         "body": "Welcome. Start with the retry loop.", "created_at": SERVER_NOW.isoformat()},
        {"id": "m2", "seq": 2, "sender": "candidate", "teammate_id": None, "body": "On it: capping retries.",
         "created_at": SERVER_NOW.isoformat()}]

ROUTES = [
    ("GET", "/api/eng/attempts", [ok({"attempts": [], "invitations": [], "inboxVerified": True})]),
    ("POST", "/api/eng/assignments/redeem", [ok({"attemptId": TASK, "invitationId": INVITATION,
                                                 "kind": "standard", "alreadyRedeemed": False})]),
    ("GET", BASE, [ok(view("invited")), ok(view("in_progress", **WORKING)),
                   ok(view("in_progress", **WORKING, updateAcknowledgedAt=SERVER_NOW.isoformat()))]),
    ("POST", f"{BASE}/consent", [ok(view("accepted", **CONSENTED))]),
    ("GET", f"{BASE}/starter", [{"status": 200, "headers": {"Content-Type": "application/zip",
                                                          "x-content-sha256": hashlib.sha256(STARTER).hexdigest()},
                                 "body_base64": base64.b64encode(STARTER).decode()}]),
    ("POST", f"{BASE}/preflight", [ok(view("preflight_passed", **CONSENTED, preflightRuntime="python 3.12"))]),
    ("POST", f"{BASE}/start", [ok(view("in_progress", **WORKING))]),
    ("POST", f"{BASE}/acknowledge-update", [ok({"acknowledgedAt": SERVER_NOW.isoformat()})]),
    ("POST", f"{BASE}/messages", [ok({"messages": SENT})]),
    ("PUT", f"{BASE}/drafts", [ok({"revision": 1})]),
]


def posted(road, path):
    return [json.loads(r["body"]) if r.get("body") else None
            for r in road.requests() if r["method"] == "POST" and r["path"] == path]


def a_typed_code_opens_the_task_and_consent_leads_to_setup(road):
    road.click_text("Simulations", css="nav .nav-item")
    road.wait_text("No engineering tasks yet")
    road.screenshot("road-eng-task-list")
    road.click_text("Simulation invitations", css="[role=tab]")
    road.wait_text("Have an assignment code?")
    road.type("input[aria-label='Assignment code']", "vrx abcd 2345")
    road.click_text("Open task")
    road.wait_text("Prepare for the task")
    redeemed = posted(road, "/api/eng/assignments/redeem")
    road.expect(redeemed and redeemed[-1].get("code") == "VRX-ABCD-2345", f"redeemed: {redeemed}")
    road.screenshot("road-eng-consent")
    road.s.click(".eng-panel input[type=checkbox]")
    road.click_text("Continue to setup")
    road.wait_text("Set up on your computer")
    road.expect(len(posted(road, f"{BASE}/consent")) == 1, "consent was not recorded once")


def the_starter_lands_on_disk_and_the_setup_code_starts_the_task(road):
    road.click_text("Download starter")
    shown = road.s.wait_until("const f = document.querySelector('.eng-folder');"
                              "return f && !f.innerText.includes('Preparing') && f.querySelector('code, .error')"
                              "  ? f.innerText : null;", timeout=30)
    road.expect("2 starter files" in shown, f"the folder box shows: {shown}")
    folder = road.s.execute("return document.querySelector('.eng-folder code').innerText;")
    road.expect(os.path.isfile(os.path.join(folder, "preflight.py")), f"no starter in {folder}")
    road.type("input[aria-label='Setup result']", "  Setup code: AB12 ")
    road.click_text("Confirm setup")
    road.wait_text("Setup confirmed on Python 3.12.")
    sent = posted(road, f"{BASE}/preflight")
    road.expect(sent and "AB12" in json.dumps(sent[-1]), f"preflight bodies: {sent}")
    road.click_text("Start the task")
    road.wait_text("Requirement update from Maya: Cap retries at 3")
    # The platform's clock is ten minutes behind: 90 minutes from its now, not this computer's.
    label = road.s.wait_until("const t = document.querySelector('[role=timer]'); return t && t.innerText;")
    road.expect(label.startswith("1:29:") or label.startswith("1:30:"), f"timer reads {label}")
    road.screenshot("road-eng-working")


def the_update_is_read_and_a_team_message_is_sent(road):
    road.click_text("Mark as read")
    road.s.wait_until("return [...document.querySelectorAll('.eng-update .muted')].some((e) => e.innerText === 'Read');",
                      timeout=30)
    road.expect(len(posted(road, f"{BASE}/acknowledge-update")) == 1, "the update was not acknowledged")
    road.click_text("Team (1)", css="[role=tab]")
    road.type("textarea[aria-label='Message to the team']", "On it: capping retries.")
    road.click_text("Send")
    road.wait_text("Team (2)")
    sent = posted(road, f"{BASE}/messages")
    road.expect(sent and sent[-1].get("body") == "On it: capping retries.", f"messages: {sent}")
    road.screenshot("road-eng-team")


def an_answer_reaches_the_journal_on_disk_and_the_platform(road):
    road.click_text("Package & submit", css="[role=tab]")
    road.wait_text("Saved on this computer as you type")
    road.type("#eng-answer-testing", "Ran the public tests.")
    road.s.wait_until("return [...document.querySelectorAll('.eng-answer')].some((e) => e.innerText.includes('Testing')"
                      "  && e.innerText.includes('Accepted by Varnex'));", timeout=20)
    journals = glob.glob(os.path.join(road.data_home, "**", f"{TASK}.drafts.json"), recursive=True)
    road.expect(len(journals) == 1, f"journals: {journals}")
    with open(journals[0]) as f:
        stored = json.load(f)
    road.expect(stored.get("fields", {}).get("testing", {}).get("body") == "Ran the public tests.", f"journal: {stored}")
    puts = [json.loads(r["body"]) for r in road.requests() if r["method"] == "PUT" and r["path"] == f"{BASE}/drafts"]
    road.expect(any(p.get("field") == "testing" and p.get("body") == "Ran the public tests." for p in puts),
                f"draft requests: {puts}")
    road.screenshot("road-eng-handoff")


def the_package_check_lists_the_project_folder(road):
    road.click_text("Check package")
    road.wait_text("2 files (")
    road.wait_text("none changed from the starter")
    road.screenshot("road-eng-package")


def a_standard_task_from_its_code_to_the_team_thread(road):
    # One road: each check starts again from Home, and the platform's view moves on with every step.
    a_typed_code_opens_the_task_and_consent_leads_to_setup(road)
    the_starter_lands_on_disk_and_the_setup_code_starts_the_task(road)
    the_update_is_read_and_a_team_message_is_sent(road)
    an_answer_reaches_the_journal_on_disk_and_the_platform(road)
    the_package_check_lists_the_project_folder(road)


CHECKS = [
    ("Engineering task: a code typed loosely opens the task; consent, the starter on disk, the setup code and Start; "
     "the timer on the platform's clock; the update marked read, a team message sent, an answer in the journal and on "
     "the platform; the package check of the real folder",
     a_standard_task_from_its_code_to_the_team_thread),
]
