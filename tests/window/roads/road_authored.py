"""Authored work sample: an invitation link opens the task, then consent,
the starter written into the project folder, this computer's check and the
runner's environment check, Start; in the workbench a file is edited and
saved with Ctrl+S, changed on disk under unsaved edits (the conflict
callout), backed up, tested on the runner and used by a terminal command;
the hand-in's manifest matches the files on disk, the seal is accepted and
the receipt and the released report are shown."""

import datetime
import hashlib
import json
import os
import subprocess
import sys
import time

from keyboard import expect_focus_on, expect_heading_focused, press_heard, return_on, tab_cycle
from roads.road_page_views import Choice

TASK = "3e9a6c41-7d2b-4f58-9a0c-5b1e2d3f4a60"
INVITATION = "8b4d2f6e-1a3c-4e5f-9d7b-0c2a4e6f8b13"
BASE = f"/api/eng/attempts/{TASK}/authored"

# The platform's clock runs two minutes behind this computer's.
SERVER_NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0) - datetime.timedelta(minutes=2)
DUE = SERVER_NOW + datetime.timedelta(minutes=90)
EARLIER = (SERVER_NOW - datetime.timedelta(minutes=5)).isoformat()

CHECKOUT = "def total(cents):\n    return round(cents)\n"
STARTER = [
    {"path": "README.md", "content": "# Checkout\n"},
    {"path": "src/checkout.py", "content": CHECKOUT},
    {"path": "tests/test_checkout.py", "content": "import unittest\n\nfrom src.checkout import total\n"},
]
# What the candidate types at the end of the file, and what another tool then writes there.
TYPED = "MAX_RETRIES = 3"
SAVED = CHECKOUT + TYPED
OUTSIDE = SAVED + "\n# reviewed in another editor\n"
FINAL = {"README.md": STARTER[0]["content"], "src/checkout.py": OUTSIDE, "tests/test_checkout.py": STARTER[2]["content"]}


def sha256(text):
    return hashlib.sha256(text.encode()).hexdigest()


def ok(body, status=200):
    return {"status": status, "json": body}


ENV_RUN = {"purpose": "environment_check", "status": "ran", "runnerLabel": "Varnex runner", "isolated": True,
           "durationMs": 2100, "createdAt": EARLIER,
           "tests": [{"name": "test_rounds_half_even", "outcome": "failed"}], "output": "FAILED (failures=1)"}
WORK_RUN = {"purpose": "workspace", "status": "ran", "runnerLabel": "Varnex runner", "isolated": True,
            "durationMs": 1800, "createdAt": SERVER_NOW.isoformat(),
            "tests": [{"name": "test_rounds_half_even", "outcome": "passed"}], "output": "OK"}
TERMINAL = {"outcome": "completed", "stdout": "Compiling 'src/checkout.py'...\n", "stderr": "", "exitCode": 0,
            "durationMs": 900, "isolated": True, "truncated": False}
RECEIPT = {"submissionId": "sub-authored-1", "scenarioVersion": 3, "submittedAt": SERVER_NOW.isoformat(),
           "archiveSha256": "ab" * 32, "archiveBytes": 2048, "late": False,
           "files": [{"path": p, "bytes": len(c.encode()), "sha256": sha256(c)} for p, c in sorted(FINAL.items())],
           "proves": ["Which files Varnex received and their hashes"],
           "doesNotProve": ["Who wrote the code"]}
COLLABORATION = {"open": True,
                 "teammates": [{"id": "tm-1", "name": "Priya", "title": "Tech lead",
                                "responsibilities": "Owns checkout", "topics": ["rounding"]}],
                 "messages": [{"id": "m1", "seq": 1, "sender": "teammate", "kind": "message", "teammateId": "tm-1",
                               "answeredFrom": "model", "body": "Totals must match the ledger.",
                               "createdAt": SERVER_NOW.isoformat()}]}
REPORT = {"summary": "Totals now round half to even and match the ledger.",
          "acceptance": [{"id": "AC-1", "text": "Half cents round to even", "state": "confirmed"}],
          "criteria": [{"id": "c1", "label": "Correctness", "stateLabel": "Strong",
                        "rationale": "The public test passes on the runner."}],
          "limitations": ["Only the public tests ran"]}


def view(status, consented=True, runs_used=0, latest=None, **more):
    return {"view": {
        "serverNow": SERVER_NOW.isoformat(),
        "attempt": {"id": TASK, "status": status, "consentedAt": SERVER_NOW.isoformat() if consented else None,
                    "preflightRuntime": "Python 3" if status not in ("invited", "accepted") else None,
                    "startedAt": SERVER_NOW.isoformat() if status in ("in_progress", "submitted") else None,
                    "dueAt": DUE.isoformat() if status in ("in_progress", "submitted") else None,
                    "window": "open", "allowedMinutes": 90, "extensionMinutes": 0},
        "role": {"title": "Billing engineer", "organizationName": "Acme Payments"},
        "task": {
            "title": "Fix the invoice rounding", "summary": "Invoices round the wrong way.",
            "specialtyTrack": "backend", "scenarioKey": "invoice-rounding-road",
            "context": "Acme bills in cents.", "task": "Make totals round half to even.",
            "outcomes": ["Totals match the ledger"],
            "acceptanceCriteria": [{"id": "AC-1", "text": "Half cents round to even"}],
            "constraints": ["Standard library only"], "outOfScope": [],
            "aiPolicy": "AI tools are allowed; say which.", "interface": None,
            "howReviewed": [{"label": "Correctness", "explanation": "Hidden tests run on the submitted files."}],
            "accommodations": [], "setupInstructions": "Python 3 with its standard library is enough.",
            "environment": {"label": "Python 3", "runtime": "python", "testCommand": "python -m unittest",
                            "publicTestCommand": "python -m unittest discover -s tests",
                            "setupCommands": ["python -m venv .venv"], "setupMinutes": 10, "taskMinutes": 60},
            "submission": {"handoffPrompts": [{"id": "changes", "label": "What did you change?",
                                               "help": "A few sentences."}], "requirements": []},
            "starterFiles": STARTER,
        },
        # The platform's own copy of the project files, the starter until a backup replaces it.
        "workspace": {"revision": 1, "files": STARTER, "filesSha256": "w1"},
        "publicRuns": {"used": runs_used, "limit": 3, "minGapSeconds": 30, "latest": latest},
        **more,
    }}


# The task as the platform has it after each POST under it, in the order the candidate makes them:
# consent, the environment check, finishing setup, Start, a public test run, a terminal command, the hand-in.
AFTER_POSTS = [
    view("invited", consented=False),
    view("accepted"),
    view("accepted", latest=ENV_RUN),
    view("preflight_passed", latest=ENV_RUN),
    view("in_progress", latest=ENV_RUN),
    view("in_progress", runs_used=1, latest=WORK_RUN),
    view("in_progress", runs_used=1, latest=WORK_RUN),
    view("submitted", runs_used=1, latest=WORK_RUN, receipt=RECEIPT, evaluation="released"),
]

# The invitation route other roads share, answering with this road's task once chosen.
ACCEPT = Choice("POST", "/api/eng/invitations/accept", ok({"attemptId": TASK}))

ROUTES = [
    ("GET", "/api/health", [ok({"status": "ok"})]),
    ACCEPT.route,
    ("GET", BASE, [ok(v) for v in AFTER_POSTS], {"advance_on": f"POST {BASE}*"}),
    # consent, environment_ready, start
    ("POST", BASE, [ok(AFTER_POSTS[1]), ok(AFTER_POSTS[3]), ok(AFTER_POSTS[4])]),
    ("POST", f"{BASE}/public-tests", [ok({"run": ENV_RUN}), ok({"run": WORK_RUN})]),
    ("POST", f"{BASE}/terminal", [ok({"run": TERMINAL})]),
    ("PUT", f"{BASE}/files", [ok({"revision": n, "filesSha256": f"w{n}"}) for n in range(2, 9)]),
    ("GET", f"{BASE}/collaboration", [ok({"collaboration": COLLABORATION})]),
    ("POST", f"{BASE}/submit", [ok({"receipt": RECEIPT})]),
    ("GET", f"{BASE}/report", [ok({"report": REPORT})]),
]


def requests_to(road, method, path):
    return [r for r in road.requests() if r["method"] == method and r["path"] == path]


def bodies(road, method, path):
    return [json.loads(r["body"]) for r in requests_to(road, method, path) if r.get("body")]


def keys(road, *strokes):
    """Keyboard input to whatever has the focus: text, or ("ctrl", key) chords."""
    actions = []
    for stroke in strokes:
        if isinstance(stroke, tuple):
            modifier = {"ctrl": "\ue009"}[stroke[0]]
            actions += [{"type": "keyDown", "value": modifier}, {"type": "keyDown", "value": stroke[1]},
                        {"type": "keyUp", "value": stroke[1]}, {"type": "keyUp", "value": modifier}]
        else:
            for ch in stroke:
                actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
    road.s._call("POST", f"/session/{road.s.id}/actions",
                 {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    road.s._call("DELETE", f"/session/{road.s.id}/actions")


def resize(road, width, height):
    road.s._call("POST", f"/session/{road.s.id}/window/rect", {"width": width, "height": height})
    # The page's viewport is the window less any frame the window manager draws.
    road.s.wait_until("const [w, h] = arguments; return window.innerWidth <= w && window.innerWidth > w - 100"
                      "  && window.innerHeight <= h && window.innerHeight > h - 100;", width, height, timeout=10)


def body_text(road):
    return road.s.execute("return document.body.innerText;")


def on_disk(folder):
    """Every file under the folder with its `sha256sum`, by relative path."""
    listed = subprocess.run(["find", ".", "-type", "f", "-exec", "sha256sum", "{}", "+"], cwd=folder,
                            capture_output=True, text=True, check=True).stdout
    return {line.split("  ", 1)[1][2:]: line.split("  ", 1)[0] for line in listed.splitlines()}


def the_invitation_link_opens_the_task_and_consent_leads_to_setup(road):
    # The candidate follows the invitation's link from the e-mail: a second launch hands it over.
    ACCEPT.choose(road)
    binary = os.path.abspath(sys.argv[1])
    handed = subprocess.run([binary, f"varnex://assignment/{INVITATION}"], timeout=30, capture_output=True)
    road.expect(handed.returncode == 0, f"the link's launch ended with {handed.returncode}")
    road.wait_text("Open this assignment?")
    road.click_text("Accept and open", css="[role=dialog] button")
    road.wait_text("Prepare for the task")
    accepted = bodies(road, "POST", "/api/eng/invitations/accept")
    road.expect(len(accepted) == 1 and INVITATION in json.dumps(accepted[0]), f"accepted: {accepted}")
    road.s.click(".eng-panel input[type=checkbox]")
    road.click_text("Continue to setup")
    road.wait_text("Set up on your computer")
    sent = bodies(road, "POST", BASE)
    road.expect([b.get("action") for b in sent] == ["consent"], f"actions: {sent}")


def the_planned_folder(road):
    return road.s.wait_until("const c = document.querySelector('.eng-folder p.mono'); return c && c.innerText;",
                             timeout=15)


def create_project_writes_the_starter_into_the_planned_folder(road, planned):
    return_on(road, "button", "Create project")
    road.wait_text("3 starter files from the published task")
    expect_focus_on(road, '[aria-label="Project folder path"] button', "the project folder's Copy button")
    shown = road.s.execute("return document.querySelector('[aria-label=\"Project folder path\"] code').innerText;")
    road.expect(shown == planned, f"the folder box planned {planned} and shows {shown}")
    road.expect(on_disk(shown) == {f["path"]: sha256(f["content"]) for f in STARTER},
                f"the project folder holds {on_disk(shown)}")


def the_checks_run_and_setup_finishes_and_the_task_starts(road):
    # This computer's check runs by itself; the runner's check on the button.
    road.s.wait_until("return [...document.querySelectorAll('.authored-checks li')].length >= 4;", timeout=30)
    checks = road.s.execute("return document.querySelector('.authored-checks').innerText;")
    road.expect("Python" in checks and "Pass" in checks, f"the computer check shows {checks}")
    road.click_text("Run environment check")
    road.wait_text("0 of 1 public tests passed")
    road.wait_text("Setup is complete. Finishing it does not start the timer.")
    road.screenshot("road-authored-setup")
    runs = bodies(road, "POST", f"{BASE}/public-tests")
    road.expect([b.get("purpose") for b in runs] == ["environment_check"], f"test runs: {runs}")
    road.click_text("Finish setup")
    road.wait_text("Ready to start")
    return_on(road, "button", "Start the 90-minute task")
    road.s.wait_until("return !!document.querySelector('main.wb-frame');", timeout=20)
    expect_focus_on(road, "#wb-title", "the workbench's task title")
    sent = [b.get("action") for b in bodies(road, "POST", BASE)]
    road.expect(sent == ["consent", "environment_ready", "start"], f"actions: {sent}")


def editor_text(road):
    return road.s.execute("return document.querySelector('.monaco-editor .view-lines').innerText;")


def an_edit_saved_with_ctrl_s_reaches_the_disk(road, folder):
    road.click_text("checkout.py", css="[role=tree] button")
    road.s.wait_until("const v = document.querySelector('.monaco-editor .view-lines');"
                      "return v && v.innerText.includes('total(cents)');", timeout=20)
    road.s.click(".monaco-editor .view-lines")
    keys(road, ("ctrl", "\ue010"), TYPED)
    road.wait_text("Unsaved · Ctrl+S to save")
    keys(road, ("ctrl", "s"))
    road.wait_text("Saved to disk")
    path = os.path.join(folder, "src", "checkout.py")
    with open(path) as f:
        road.expect(f.read() == SAVED, "the saved file on disk")
    road.screenshot("road-authored-workbench")
    for width, height in ((1440, 900), (1100, 700)):
        resize(road, width, height)
        road.screenshot(f"road-authored-workbench-{width}x{height}")
    resize(road, 1440, 900)
    return path


def a_change_on_disk_under_unsaved_edits_raises_the_conflict(road, path):
    keys(road, " # not saved")
    road.wait_text("Unsaved · Ctrl+S to save")
    the_shell_under_the_workbench_is_out_of_reach(road)
    with open(path, "w") as f:
        f.write(OUTSIDE)
    started = time.monotonic()
    road.wait_text("src/checkout.py changed outside Varnex", timeout=10)
    waited = time.monotonic() - started
    road.expect(waited < 5, f"the conflict showed after {waited:.1f} s")
    road.wait_text("Read-only until you choose a version")
    road.screenshot("road-authored-conflict")
    return_on(road, "button", "Load disk version")
    road.s.wait_until("return document.querySelector('.monaco-editor .view-lines').innerText"
                      "  .includes('reviewed');", timeout=10)
    road.wait_text("Saved to disk")
    expect_focus_on(road, ".wb-editor-host", "the editor")
    with open(path) as f:
        road.expect(f.read() == OUTSIDE, "the other tool's file was overwritten")


def the_shell_under_the_workbench_is_out_of_reach(road):
    """With an unsaved edit: a whole Tab cycle stays on the workbench (the
    editor let go with Escape, then Tab), and one Tab from the message box
    and Return never leave the task without asking."""
    road.s.execute("document.querySelector('.wb-top button').focus();")
    stops = tab_cycle(road, ".wb-frame")
    road.expect(any(s["inEditor"] for s in stops) or len(stops) > 5, f"the cycle: {[s['where'] for s in stops]}")
    road.s.execute("document.querySelector('textarea[aria-label=\"Message to a coworker\"]').focus();")
    press_heard(road, "Tab")
    press_heard(road, "Return")
    asked = road.s.wait_until(
        "if (!document.querySelector('main.wb-frame')) return 'left';"
        "const d = document.querySelector('[role=dialog]');"
        "return d ? d.innerText : (document.activeElement !== document.body ? 'stayed' : null);", timeout=15)
    road.expect(asked != "left", "Return left the workbench with an unsaved edit")
    if asked != "stayed":
        road.expect("Discard unsaved changes?" in asked, f"the dialog asks {asked!r}")
        road.click_text("Keep editing", css="[role=dialog] button")
    road.wait_text("Unsaved · Ctrl+S to save")
    road.s.click(".monaco-editor .view-lines")


def the_runner_tests_the_folder_and_a_terminal_command_runs(road, folder):
    return_on(road, "button", "Run public tests")
    road.wait_text("1 of 1 public tests passed")
    expect_focus_on(road, ".wb-tests .wb-run", "the run's result")
    runs = bodies(road, "POST", f"{BASE}/public-tests")
    road.expect(len(runs) == 2 and runs[1].get("purpose") == "workspace", f"test runs: {runs}")
    sent = {f["path"]: f["content"] for f in runs[1].get("files", [])}
    road.expect(sent == FINAL, f"the run was given {sent}")
    road.click_text("Terminal", css="[role=tab]")
    road.type("input[aria-label='Terminal command']", "python -m compileall src\ue007")
    road.wait_text("Exit code 0")
    road.wait_text("in Varnex's sandbox")
    ran = bodies(road, "POST", f"{BASE}/terminal")
    road.expect(len(ran) == 1 and ran[0].get("input") == "python -m compileall src", f"terminal: {ran}")
    road.expect({f["path"]: f["content"] for f in ran[0].get("files", [])} == FINAL, "the terminal's files")
    road.screenshot("road-authored-terminal")
    # The workbench's own log on this computer: the save, the outside change, the choice, the command.
    log = os.path.join(road.data_home, "ai.varnex.desktop", "eng", f"{TASK}.activity.jsonl")
    with open(log) as f:
        entries = [json.loads(line) for line in f if line.strip()]
    kinds = [e["kind"] for e in entries]
    road.expect({"file_saved", "file_change", "conflict_resolved", "terminal_command"} <= set(kinds),
                f"the activity log holds {kinds}")
    road.expect(any(e["kind"] == "file_change" and e.get("source") == "external" and e.get("path") == "src/checkout.py"
                    for e in entries), f"the outside change is not logged: {entries}")


def the_backup_carries_the_folder_as_it_is(road):
    def latest_put():
        puts = bodies(road, "PUT", f"{BASE}/files")
        return puts[-1] if puts and {f["path"]: f["content"] for f in puts[-1].get("files", [])} == FINAL else None
    # A backup pass runs every 20 seconds and only when the folder changed.
    deadline = time.monotonic() + 30
    while not latest_put():
        road.expect(time.monotonic() < deadline, f"no backup of the folder: {bodies(road, 'PUT', f'{BASE}/files')}")
        time.sleep(0.5)
    road.wait_text("Synced")


def the_hand_in_manifest_matches_the_disk_and_the_seal_is_accepted(road, folder):
    road.click_text("Submit", css=".wb-frame button")
    road.wait_text("Hand off your work")
    # The answers open once the ones saved on this computer have been read.
    road.s.wait_until("const t = document.querySelector('.wb-handoff textarea'); return t && !t.disabled;", timeout=10)
    road.type(".wb-handoff textarea", "Rounded half to even; the public test passes.")
    tab_cycle(road, ".wb-frame")
    road.click_text("Manifest: 3 files with SHA-256", css="summary")
    shown = road.s.execute(
        "return Object.fromEntries([...document.querySelectorAll('.wb-manifest li')].map((li) =>"
        "  [li.querySelector('.mono').innerText, li.querySelector('code').innerText]));")
    road.expect(shown == on_disk(folder), f"the manifest shows {shown}, the disk holds {on_disk(folder)}")
    road.screenshot("road-authored-handoff")
    road.click_text("Submit work")
    road.click_text("Confirm and submit", css="[role=dialog] button")
    road.wait_text("Submission receipt", timeout=30)
    expect_heading_focused(road, "Submission receipt")
    sent = bodies(road, "POST", f"{BASE}/submit")
    road.expect(len(sent) == 1, f"{len(sent)} submit requests")
    hashes = {f["path"]: f["sha256"] for f in sent[0].get("client_files", [])}
    road.expect(hashes == on_disk(folder), f"the hand-in named {hashes}")
    road.expect(sent[0].get("handoff", {}).get("changes") == "Rounded half to even; the public test passes.",
                f"the handoff sent: {sent[0].get('handoff')}")


def the_receipt_and_the_report_are_shown(road):
    road.wait_text("Received by Varnex")
    road.wait_text("sub-authored-1")
    road.wait_text("Report released")
    road.wait_text("Your report")
    text = body_text(road)
    for shown in ("Totals now round half to even and match the ledger.", "Half cents round to even", "Confirmed",
                  "Correctness · Strong", "Fix the invoice rounding · version 3"):
        road.expect(shown in text, f"the receipt page lacks {shown!r}: {text}")
    road.screenshot("road-authored-receipt")


def an_authored_task_from_its_invitation_to_the_report(road):
    # One road: the project folder lies in the run's data folder, which the roads remove at the end.
    the_invitation_link_opens_the_task_and_consent_leads_to_setup(road)
    folder = the_planned_folder(road)
    create_project_writes_the_starter_into_the_planned_folder(road, folder)
    the_checks_run_and_setup_finishes_and_the_task_starts(road)
    path = an_edit_saved_with_ctrl_s_reaches_the_disk(road, folder)
    a_change_on_disk_under_unsaved_edits_raises_the_conflict(road, path)
    the_runner_tests_the_folder_and_a_terminal_command_runs(road, folder)
    the_backup_carries_the_folder_as_it_is(road)
    the_hand_in_manifest_matches_the_disk_and_the_seal_is_accepted(road, folder)
    the_receipt_and_the_report_are_shown(road)


CHECKS = [
    ("Authored work sample: an invitation link opens the task; consent, the starter written into the project "
     "folder, this computer's check and the runner's, Start; an edit saved with Ctrl+S on disk, a change on disk "
     "under unsaved edits shown as a conflict, the runner's tests and a terminal command on the folder's files, the "
     "backup; the manifest's hashes equal the disk's, the seal accepted, the receipt and the released report",
     an_authored_task_from_its_invitation_to_the_report),
]
