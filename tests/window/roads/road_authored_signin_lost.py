"""A sign-in lost in the authored workbench: with an edit typed on X and not
saved, the platform refuses the task view's reload and the token's refresh.
The edit is on disk before the sign-in screen shows, and signing in again
leads back into the task with the file open and its edit.

A refused refresh clears the stored sign-in, so this road signs in again at
its end (the roads after it start signed in). Its task is its own: the
invitation route the roads share answers with it once chosen, and the refresh
route is the workspace road's switch (one route of the fake; each road leaves
it off)."""

import json
import os
import subprocess
import sys

from keyboard import press_heard
from roads.road_authored import CHECKOUT, STARTER, requests_to, view
from roads.road_page_views import Choice, Switch
from roads.road_workspace_signin_lost import EXPIRED, REFRESH, REFUSED

TASK = "5c7e1a92-3b4d-4e6f-8a1b-2c3d4e5f6a71"
INVITATION = "9d2e4f61-7b3c-4a5d-8e9f-1a2b3c4d5e6f"
BASE = f"/api/eng/attempts/{TASK}/authored"
# Typed at the end of the file with real keys, and never saved by the candidate.
TYPED = "kept"


def ok(body, status=200):
    return {"status": status, "json": body}


def own_view():
    v = view("in_progress")
    v["view"]["attempt"]["id"] = TASK
    v["view"]["task"]["title"] = "Fix the refund rounding"
    v["view"]["task"]["scenarioKey"] = "refund-rounding-road"
    return v


ACCEPT = Choice("POST", "/api/eng/invitations/accept", ok({"attemptId": TASK}))
VIEW = Switch("authored-view-lost", "GET", BASE, REFUSED, ok(own_view()))

ROUTES = [
    ACCEPT.route, VIEW.route, REFRESH.route,
    ("PUT", f"{BASE}/files", [ok({"revision": n, "filesSha256": f"r{n}"}) for n in range(2, 9)]),
    ("GET", f"{BASE}/collaboration", [ok({"collaboration": {"open": True, "teammates": [], "messages": []}})]),
]


def open_task_by_link(road, task, invitation, accept):
    """The project folder first (the task is under way), then the invitation's
    link from the e-mail, accepted: the workbench's project folder."""
    prepared = road.call("eng_authored_prepare", {"attemptId": task})
    road.expect("ok" in prepared, f"prepare: {prepared}")
    accept.choose(road)
    binary = os.path.abspath(sys.argv[1])
    handed = subprocess.run([binary, f"varnex://assignment/{invitation}"], timeout=30, capture_output=True)
    road.expect(handed.returncode == 0, f"the link's launch ended with {handed.returncode}")
    road.click_text("Accept and open", css="[role=dialog] button")
    road.s.wait_until("return !!document.querySelector('main.wb-frame');", timeout=30)
    return prepared["ok"]["projectDir"]


def open_the_task(road):
    return open_task_by_link(road, TASK, INVITATION, ACCEPT)


def editor_text(road):
    return road.s.execute("const v = document.querySelector('.monaco-editor .view-lines');"
                          "return v ? v.innerText.replace(/\\u00a0/g, ' ') : '';")


def type_unsaved(road):
    road.click_text("checkout.py", css="[role=tree] button")
    road.s.wait_until("const v = document.querySelector('.monaco-editor .view-lines');"
                      "return v && v.innerText.includes('total(cents)');", timeout=20)
    road.s.click(".monaco-editor .view-lines")
    for key in ("ctrl+End", *TYPED):
        press_heard(road, key)
    road.wait_text("Unsaved · Ctrl+S to save")
    road.expect(editor_text(road).rstrip().endswith(TYPED), f"the editor shows {editor_text(road)!r}")


def an_edit_is_on_disk_before_the_sign_in_and_the_task_opens_again_with_it(road):
    folder = open_the_task(road)
    path = os.path.join(folder, "src", "checkout.py")
    try:
        type_unsaved(road)
        with open(path) as f:
            road.expect(f.read() == CHECKOUT, "the edit was written before the sign-in ended")
        VIEW.on(road)
        REFRESH.on(road)
        # The view is read again every 30 seconds.
        road.s.wait_until("return !!document.querySelector('.signin-primary');", timeout=60)
        road.wait_text(EXPIRED)
        with open(path) as f:
            road.expect(f.read() == CHECKOUT + TYPED, "the unsaved edit is not on disk after the sign-in ended")
        road.expect(not road.call("auth_session").get("ok", {}).get("signed_in"), "still signed in after the refusal")
        road.screenshot("road-authored-signin-lost")
        VIEW.off(road)
        REFRESH.off(road)
        reads = len(requests_to(road, "GET", BASE))
        road.sign_in()
        # Back in the task, not on Home: the workbench with the file and its edit.
        road.s.wait_until("return !!document.querySelector('main.wb-frame');", timeout=30)
        road.expect(len(requests_to(road, "GET", BASE)) > reads, "the task was not read again after signing in")
        road.s.wait_until("return [...document.querySelectorAll('.wb-tabs [role=tab], .wb-tabs button')]"
                          "  .some((t) => t.innerText.trim() === 'checkout.py');", timeout=20)
        road.s.wait_until("const v = document.querySelector('.monaco-editor .view-lines');"
                          "return !!v && v.innerText.replace(/\\u00a0/g, ' ').includes(arguments[0]);", TYPED, timeout=20)
        road.wait_text("Saved to disk")
        road.expect("Unsaved" not in road.s.execute("return document.querySelector('.wb-top').innerText;"),
                    "the edit shows as unsaved again")
        with open(path) as f:
            road.expect(f.read() == CHECKOUT + TYPED, "the file on disk after signing in again")
        # Back to where the candidate typed, at the end of the edit.
        road.s.click(".monaco-editor .view-lines")
        road.screenshot("road-authored-signed-in-again")
        logged = [json.loads(line) for line in open(os.path.join(road.data_home, "ai.varnex.desktop", "eng",
                                                                  f"{TASK}.activity.jsonl")) if line.strip()]
        road.expect(any(e["kind"] == "file_saved" and e.get("path") == "src/checkout.py" for e in logged),
                    f"the save is not in the task's log: {[e['kind'] for e in logged]}")
    finally:
        VIEW.off(road)
        REFRESH.off(road)
        road.sign_in_again()


# Typed with real keys into the handoff's first answer.
ANSWER = "Totals round half to even"
HANDOFF = '.wb-field textarea'


def a_sign_in_lost_in_the_handoff_screen_leads_back_to_it_with_the_answer(road):
    open_the_task(road)
    try:
        road.click_text("Submit", css=".wb-top button")
        road.s.wait_until("return !!document.querySelector('#wb-handoff-title');", timeout=30)
        road.s.wait_until(f"const t = document.querySelector({HANDOFF!r}); return !!t && !t.disabled;", timeout=30)
        road.s.execute(f"document.querySelector({HANDOFF!r}).focus();")
        for key in ANSWER:
            press_heard(road, key if key != " " else "space")
        road.wait_text("Saved on this computer", timeout=30)
        VIEW.on(road)
        REFRESH.on(road)
        # The view is read again every 30 seconds.
        road.s.wait_until("return !!document.querySelector('.signin-primary');", timeout=60)
        road.wait_text(EXPIRED)
        VIEW.off(road)
        REFRESH.off(road)
        road.sign_in()
        road.s.wait_until("return !!document.querySelector('#wb-handoff-title');", timeout=30)
        road.s.wait_until(f"const t = document.querySelector({HANDOFF!r}); return !!t && t.value === arguments[0];",
                          ANSWER, timeout=30)
        road.screenshot("road-authored-handoff-signed-in-again")
    finally:
        VIEW.off(road)
        REFRESH.off(road)
        road.sign_in_again()
        if road.s.execute("return !!document.querySelector('main.wb-frame');"):
            road.click_text("Tasks", css=".wb-top button")


CHECKS = [
    ("Authored workbench: an edit typed on X and not saved is on disk before a refused view and refresh show "
     "the sign-in screen; signing in again leads back into the task with the file open and its edit",
     an_edit_is_on_disk_before_the_sign_in_and_the_task_opens_again_with_it),
    ("Authored workbench: a refused view and refresh in the handoff screen lead, after signing in again, back to "
     "the handoff screen with the answer typed on X", a_sign_in_lost_in_the_handoff_screen_leads_back_to_it_with_the_answer),
]
