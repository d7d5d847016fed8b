"""Engineering task: a code typed loosely opens a standard task, then consent,
the starter download, the setup code, Start, the timer on the platform's
clock, the requirement update, a team message, an answer, the package upload
to the storage, the submission's receipt and the released report."""

import base64
import datetime
import glob
import hashlib
import io
import json
import os
import zipfile

from keyboard import expect_heading_focused, press_heard, return_on

TASK = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10"
INVITATION = "7f3c2a10-1b2c-4d3e-8f90-a1b2c3d4e5f6"
UPLOAD = "5d2c9a7e-8b41-4c3f-9e1a-2f6b7c8d9e01"
SUBMISSION = "c4e8b2a6-1f3d-4a5b-8c7e-9d0f1a2b3c4d"
BASE = f"/api/eng/attempts/{TASK}"
STORAGE = f"/storage/v1/object/upload/sign/eng-submissions/{TASK}/{UPLOAD}.zip"
# What the platform reports of an object that arrived in its storage.
STORED_SHA = "{last_put_sha256}"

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


def view(status, messages=None, uploads=(), receipt=None, **attempt):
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
        "messages": messages if messages is not None else [
            {"id": "m1", "seq": 1, "sender": "teammate", "teammate_id": "tm-1",
             "body": "Welcome. Start with the retry loop.", "created_at": SERVER_NOW.isoformat()}]
        if status in ("in_progress", "submitted") else [],
        "uploads": list(uploads),
        **({"receipt": receipt} if receipt else {}),
    }}


CONSENTED = {"consentedAt": SERVER_NOW.isoformat()}
WORKING = {**CONSENTED, "preflightRuntime": "python 3.12", "startedAt": SERVER_NOW.isoformat(),
           "dueAt": DUE.isoformat()}
SENT = [{"id": "m1", "seq": 1, "sender": "teammate", "teammate_id": "tm-1",
         "body": "Welcome. Start with the retry loop.", "created_at": SERVER_NOW.isoformat()},
        {"id": "m2", "seq": 2, "sender": "candidate", "teammate_id": None, "body": "On it: capping retries.",
         "created_at": SERVER_NOW.isoformat()}]

UPLOADED = {"id": UPLOAD, "status": "accepted", "original_filename": "shop-api.zip", "byte_size": 512,
            "sha256": STORED_SHA, "file_list": [{"path": "README.md", "size": 7}, {"path": "preflight.py", "size": 27}],
            "rejection_code": None, "rejection_detail": None, "created_at": SERVER_NOW.isoformat()}
RECEIPT = {"attemptId": TASK, "submissionId": SUBMISSION, "archiveSha256": STORED_SHA, "archiveBytes": 512,
           "submittedAt": SERVER_NOW.isoformat(), "late": False, "processing": "evaluated", "alreadySubmitted": False}
ACKED = {**WORKING, "updateAcknowledgedAt": SERVER_NOW.isoformat()}
REPORT = {"report": {
    "version": 2, "releasedAt": SERVER_NOW.isoformat(), "rubricVersion": "retry-v1", "changeReason": None,
    "summary": "Retries now back off and stop after three tries.",
    "dimensions": [{"label": "Correctness", "level": "Strong", "rationale": "The cap holds under the public tests."}],
    "criteria": [{"id": "c1", "label": "Retries back off", "requirement": "Each retry waits longer.", "state": "Met",
                  "stateKey": "met", "observed": "Exponential delay in retry.py", "rationale": "Seen in the code."}],
    "strengths": ["Small, focused change"], "gaps": ["No test for the third try"],
    "limitations": ["Only the public tests ran"], "notAssessed": ["Performance under load"],
    "findings": [{"id": "f1", "dimension": "Correctness", "kind": "strength", "basis": "observed",
                  "statement": "The loop stops after three tries.",
                  "citations": [{"kind": "file", "path": "shop-api/retry.py", "lineStart": 12, "lineEnd": 20}]}],
    "publicChecks": [{"id": "p1", "title": "test_retry_cap", "outcome": "passed"}],
    "hiddenChecks": {"passed": 4, "total": 5},
    "improvements": [{"criterionId": "c1", "label": "Test the cap", "observation": "No test covers the third try.",
                      "whyItMatters": "A later change could lift the cap unnoticed.",
                      "nextStep": "Add a test that fails on a fourth try.", "recheck": None,
                      "limit": "Judged from the public tests only."}],
    "versions": [{"version": 1, "releasedAt": SERVER_NOW.isoformat(), "changeReason": None, "current": False},
                 {"version": 2, "releasedAt": SERVER_NOW.isoformat(), "changeReason": "Rubric fix", "current": True}],
    "responses": [],
}}

# The task as the platform has it after each of the candidate's steps (each a POST under the task): open,
# consent, setup, Start, the update read, the team message, the upload slot, its check, the submission.
STEPS = [view("invited"), view("accepted", **CONSENTED),
         view("preflight_passed", **CONSENTED, preflightRuntime="python 3.12"), view("in_progress", **WORKING),
         view("in_progress", **ACKED), view("in_progress", messages=SENT, **ACKED),
         view("in_progress", messages=SENT, **ACKED),
         view("in_progress", messages=SENT, uploads=[UPLOADED], **ACKED),
         view("submitted", messages=SENT, uploads=[UPLOADED], receipt=RECEIPT, **ACKED,
              submittedAt=SERVER_NOW.isoformat())]

ROUTES = [
    ("GET", "/api/eng/attempts", [ok({"attempts": [], "invitations": [], "inboxVerified": True})]),
    ("POST", "/api/eng/assignments/redeem", [ok({"attemptId": TASK, "invitationId": INVITATION,
                                                 "kind": "standard", "alreadyRedeemed": False})]),
    ("GET", BASE, [ok(step) for step in STEPS], {"advance_on": f"POST {BASE}/*"}),
    ("POST", f"{BASE}/consent", [ok(view("accepted", **CONSENTED))]),
    ("GET", f"{BASE}/starter", [{"status": 200, "headers": {"Content-Type": "application/zip",
                                                          "x-content-sha256": hashlib.sha256(STARTER).hexdigest()},
                                 "body_base64": base64.b64encode(STARTER).decode()}]),
    ("POST", f"{BASE}/preflight", [ok(view("preflight_passed", **CONSENTED, preflightRuntime="python 3.12"))]),
    ("POST", f"{BASE}/start", [ok(view("in_progress", **WORKING))]),
    ("POST", f"{BASE}/acknowledge-update", [ok({"acknowledgedAt": SERVER_NOW.isoformat()})]),
    ("POST", f"{BASE}/messages", [ok({"messages": SENT})]),
    ("PUT", f"{BASE}/drafts", [ok({"revision": 1})]),
    # Slow enough answers that each phase of the upload stays on screen for a moment.
    ("POST", f"{BASE}/uploads", [{**ok({"uploadId": UPLOAD, "signedUrl": "{fake}" + STORAGE + "?token=t0k"}),
                                  "delay_ms": 600}]),
    ("PUT", STORAGE, [{**ok({"Key": f"eng-submissions/{TASK}/{UPLOAD}.zip"}), "delay_ms": 600}]),
    ("POST", f"{BASE}/uploads/{UPLOAD}/finalize", [{**ok({"upload": UPLOADED}), "delay_ms": 600}]),
    ("POST", f"{BASE}/submit", [ok({"receipt": RECEIPT})]),
    ("GET", f"{BASE}/report", [ok(REPORT)]),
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
    return_on(road, "button", "Download starter")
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
    expect_heading_focused(road, "Fix the retry storm")
    # The platform's clock is ten minutes behind: 90 minutes from its now, not this computer's.
    label = road.s.wait_until("const t = document.querySelector('[role=timer]'); return t && t.innerText;")
    road.expect(label.startswith("1:29:") or label.startswith("1:30:"), f"timer reads {label}")
    road.screenshot("road-eng-working")


def the_update_is_read_and_a_team_message_is_sent(road):
    return_on(road, "button", "Mark as read")
    road.s.wait_until("return [...document.querySelectorAll('.eng-update .muted')].some((e) => e.innerText === 'Read');",
                      timeout=30)
    road.expect(len(posted(road, f"{BASE}/acknowledge-update")) == 1, "the update was not acknowledged")
    road.click_text("Team (1)", css="[role=tab]")
    road.type("textarea[aria-label='Message to the team']", "On it: capping retries.")
    return_on(road, "button", "Send")
    road.wait_text("Team (2)")
    sent = posted(road, f"{BASE}/messages")
    road.expect(sent and sent[-1].get("body") == "On it: capping retries.", f"messages: {sent}")
    road.screenshot("road-eng-team")


def a_message_typed_to_the_team_outlasts_a_change_of_tab(road):
    road.s.click("textarea[aria-label='Message to the team']")
    for key in "followup":
        press_heard(road, key)
    road.click_text("Package & submit", css="[role=tab]")
    road.wait_text("Saved on this computer as you type")
    road.click_text("Team (2)", css="[role=tab]")
    kept = road.s.wait_until("const t = document.querySelector(\"textarea[aria-label='Message to the team']\");"
                             "return t ? t.value : null;")
    road.expect(kept == "followup", f"back on the team tab the composer holds {kept!r}")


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


def stored_archive(road):
    """The archive's bytes as the storage received them."""
    puts = [r for r in road.requests() if r["method"] == "PUT" and r["path"] == STORAGE]
    road.expect(len(puts) == 1, f"storage uploads: {len(puts)}")
    put = puts[0]
    return base64.b64decode(put["body_base64"]) if "body_base64" in put else put["body"].encode()


def the_package_goes_up_in_three_phases_and_is_submitted(road):
    # Every label the upload button shows, in order, as the page renders them.
    road.s.execute(
        "const b = [...document.querySelectorAll('button')].find((e) => e.innerText.trim() === 'Upload package');"
        "window.__uploadLabels = [];"
        "new MutationObserver(() => { const t = b.innerText.trim();"
        "  if (window.__uploadLabels.at(-1) !== t) window.__uploadLabels.push(t); })"
        "  .observe(b, {subtree: true, childList: true, characterData: true});")
    return_on(road, "button", "Upload package")
    road.wait_text("Accepted by Varnex's checks", timeout=30)
    # The button is back once the task has been read again after the check.
    labels = road.s.wait_until("const l = window.__uploadLabels; return l.at(-1) === 'Upload package' ? l : null;",
                               timeout=30)
    phases = ["Packaging…", "Uploading…", "Varnex is checking the ZIP…"]
    road.expect([t for t in labels if t in phases] == phases, f"the upload button showed {labels}")
    archive = stored_archive(road)
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        names = sorted(z.namelist())
    road.expect(any(n.endswith("preflight.py") for n in names), f"the stored archive holds {names}")
    road.expect("Varnex’s copy has a different SHA-256" not in road.s.execute("return document.body.innerText;"),
                "the platform's digest of the stored archive was not taken as the one built here")
    road.screenshot("road-eng-uploaded")
    road.click_text("Review and submit")
    road.wait_text("Submit this work?")
    road.click_text("Submit", css="[role=dialog] button")
    road.wait_text("Submission receipt", timeout=30)
    expect_heading_focused(road, "Submission receipt")
    sent = posted(road, f"{BASE}/submit")
    road.expect(sent and sent[-1].get("uploadId") == UPLOAD and sent[-1].get("testing") == "Ran the public tests.",
                f"submitted: {sent}")


def the_receipt_matches_the_archive_and_the_report_shows_its_sections(road):
    digest = hashlib.sha256(stored_archive(road)).hexdigest()
    road.wait_text(f"sha256 {digest}")
    road.wait_text("This fingerprint matches the archive this app built and uploaded from your project folder.")
    records = glob.glob(os.path.join(road.data_home, "**", f"{TASK}.json"), recursive=True)
    road.expect(len(records) == 1, f"task records: {records}")
    with open(records[0]) as f:
        local = json.load(f)
    road.expect((local.get("lastPackage") or {}).get("sha256") == digest, f"the task's record: {local}")
    road.expect((local.get("receipt") or {}).get("submissionId") == SUBMISSION, f"the task's record: {local}")
    road.wait_text("Your report")
    text = road.s.execute("return document.querySelector('.eng-report').innerText;")
    for shown in ("Retries now back off and stop after three tries.", "Dimensions", "Criteria", "Strengths", "Gaps",
                  "Findings", "shop-api/retry.py:12–20", "Checks", "Hidden checks: 4 of 5 passed", "What to improve",
                  "Limitations", "Not assessed", "2 versions of this report exist; this is version 2."):
        road.expect(shown in text, f"the report lacks {shown!r}: {text}")
    road.screenshot("road-eng-receipt-report")


def a_standard_task_from_its_code_to_the_report(road):
    # One road: each check starts again from Home, and the platform's view moves on with every step.
    a_typed_code_opens_the_task_and_consent_leads_to_setup(road)
    the_starter_lands_on_disk_and_the_setup_code_starts_the_task(road)
    the_update_is_read_and_a_team_message_is_sent(road)
    a_message_typed_to_the_team_outlasts_a_change_of_tab(road)
    an_answer_reaches_the_journal_on_disk_and_the_platform(road)
    the_package_check_lists_the_project_folder(road)
    the_package_goes_up_in_three_phases_and_is_submitted(road)
    the_receipt_matches_the_archive_and_the_report_shows_its_sections(road)


CHECKS = [
    ("Engineering task: a code typed loosely opens the task; consent, the starter on disk, the setup code and Start; "
     "the timer on the platform's clock; the update marked read, a team message sent, one typed on X kept across the "
     "tabs, an answer in the journal and on "
     "the platform; the package check of the real folder; the upload to the storage in three phases, the submission, "
     "the receipt's fingerprint of the stored archive and the released report's sections",
     a_standard_task_from_its_code_to_the_report),
]
