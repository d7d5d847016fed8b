"""The ways the authored workbench ends that the candidate did not choose on
it, each over an edit typed on X and not saved: an update's restart when its
download ends, the window's close, the platform ending the task (withdrawn,
expired, submitted elsewhere) and a sign-in lost over an edit that cannot be
written, then a restart at the sign-in screen.

The fake cannot serve the update feed, so the page's three calls to the
updater (check, download and install, restart) are answered by a stand-in
put in front of the shell's bridge (`install_update_stand_in`); its download
ends when the road says, and its restart is a page reload the road makes.

The task is this road's own; its view moves on one step each time the road
pokes /road/step/authored-endings (`to_step`). A refused refresh clears the
stored sign-in, so the sign-in check signs in again at its end."""

import json
import os

from keyboard import press_heard, wait_focus
from roads.road_authored import CHECKOUT, view
from roads.road_authored_signin_lost import editor_text, open_task_by_link
from roads.road_keyboard import exit_sample_workspace, open_sample_workspace
from roads.road_page_views import Choice
from roads.road_workspace_signin_lost import EXPIRED, REFRESH, REFUSED
from x11 import request_close

TASK = "6a1d3f85-2c4b-4e7a-9b3d-5f1e2a4c6b83"
INVITATION = "3b8e2d4f-6a1c-4f9e-8d2b-7c5a3e1f9b46"
BASE = f"/api/eng/attempts/{TASK}/authored"
STEP = "/road/step/authored-endings"
VERSION = "0.2.2"


def ok(body, status=200):
    return {"status": status, "json": body}


def own(status, **more):
    v = view(status, **more)
    v["view"]["attempt"]["id"] = TASK
    v["view"]["task"]["title"] = "Fix the ledger rounding"
    v["view"]["task"]["scenarioKey"] = "ledger-rounding-road"
    return v


WORKING = ok(own("in_progress"))
SUBMITTED_ELSEWHERE = ok(own("submitted", evaluation="pending", receipt={
    "submissionId": "sub-elsewhere", "scenarioVersion": 3, "submittedAt": view("submitted")["view"]["serverNow"],
    "archiveSha256": "cd" * 32, "archiveBytes": 1024, "late": False, "files": [],
    "proves": [], "doesNotProve": []}))
# The task's view after each poke of STEP: working, then each end state with working between, then a
# refused reload (the sign-in lost), then working again.
NAMED = [("working", WORKING), ("withdrawn", ok(own("withdrawn"))), ("working", WORKING),
         ("expired", ok(own("expired"))), ("working", WORKING), ("submitted", SUBMITTED_ELSEWHERE),
         ("working", WORKING), ("refused", REFUSED), ("working", WORKING)]
STEPS = [reply for _, reply in NAMED]

ACCEPT = Choice("POST", "/api/eng/invitations/accept", ok({"attemptId": TASK}))

ROUTES = [
    ACCEPT.route, REFRESH.route,
    ("GET", BASE, STEPS, {"advance_on": f"GET {STEP}"}),
    ("PUT", f"{BASE}/files", [ok({"revision": n, "filesSha256": f"e{n}"}) for n in range(2, 30)]),
    ("GET", f"{BASE}/collaboration", [ok({"collaboration": {"open": True, "teammates": [], "messages": []}})]),
]

# In front of the shell's bridge (the page's calls pass the window on their
# way to the document): the updater's three calls are answered here and go no
# further. The download ends when `finish` is called; a restart is written down
# with the project file as it was on disk at that moment, read by the road.
UPDATE_STAND_IN = r"""
if (!window.__update) {
  const stand = window.__update = {restarts: 0, downloading: false, finish: null};
  const names = ["plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"];
  window.addEventListener("varnex-call", (e) => {
    const m = e.detail;
    if (!m || !names.includes(m.name)) return;
    e.stopImmediatePropagation();
    const answer = (ok) => window.__VARNEX__.receive({id: m.id, ok});
    if (m.name === "plugin:updater|check") answer({version: arguments[0], currentVersion: "0.2.1"});
    else if (m.name === "plugin:updater|download_and_install") {
      stand.downloading = true;
      stand.finish = () => { stand.downloading = false; answer(null); };
    } else { stand.restarts++; answer(null); }
  }, true);
}
"""


def install_update_stand_in(road, back_to=None):
    """The stand-in, then the prompt made anew (the sample's exit does that) so
    its first check, 8 seconds on, meets the stand-in; `back_to` is a text of
    the screen the sample's exit leads back to, when that is not Home."""
    road.s.execute(UPDATE_STAND_IN, VERSION)
    open_sample_workspace(road)
    if back_to is None:
        exit_sample_workspace(road)
    else:
        road.click_text("Exit sample")
        road.wait_text(back_to, timeout=30)
    road.wait_text(f"Varnex {VERSION} is available", timeout=30)


def start_the_install(road):
    road.click_text("Install and restart")
    road.s.wait_until("return window.__update.downloading;", timeout=15)
    road.wait_text(f"Installing Varnex {VERSION}")


def restarts(road):
    return road.s.execute("return window.__update.restarts;")


def to_step(road, name):
    """The task's view at the step `name`: where it stands, or the next such step (pokes counted at the fake)."""
    seen = len([r for r in road.requests() if r["method"] == "GET" and r["path"] == STEP])
    ahead = [i for i in range(seen, len(NAMED)) if NAMED[i][0] == name]
    road.expect(ahead, f"the task's view has no step {name} after {seen}")
    for _ in range(ahead[0] - seen):
        road.poke(STEP)


def open_the_task(road):
    return open_task_by_link(road, TASK, INVITATION, ACCEPT)


def on_disk(folder, name="src/checkout.py"):
    with open(os.path.join(folder, *name.split("/"))) as f:
        return f.read()


SHOWN = {"src/checkout.py": "total(cents)", "README.md": "Checkout"}


def type_unsaved(road, name, typed):
    """Opens `name` from the tree and types `typed` at its end on X; the edit is not saved."""
    road.click_text(name.rsplit("/", 1)[-1], css="[role=tree] button")
    road.s.wait_until("const t = document.querySelector('.wb-tab.current .wb-tab-name');"
                      "const v = document.querySelector('.monaco-editor .view-lines');"
                      "return !!t && t.innerText.trim() === arguments[0] && !!v && v.innerText.includes(arguments[1]);",
                      name.rsplit("/", 1)[-1], SHOWN[name], timeout=20)
    road.s.click(".monaco-editor .view-lines")
    for key in ("ctrl+End", *typed):
        press_heard(road, key)
    road.wait_text("Unsaved · Ctrl+S to save")
    road.expect(editor_text(road).rstrip().endswith(typed), f"the editor shows {editor_text(road)!r}")


def an_update_restart_writes_the_edit_first_and_the_task_opens_with_it(road):
    to_step(road, "working")
    install_update_stand_in(road)
    start_the_install(road)
    folder = open_the_task(road)
    typed = "restartsafe"
    type_unsaved(road, "src/checkout.py", typed)
    road.expect(not on_disk(folder).endswith(typed), "the edit was on disk before the download ended")
    road.screenshot("road-endings-installing-over-the-workbench")
    road.s.execute("window.__update.finish();")
    road.s.wait_until("return window.__update.restarts > 0;", timeout=30)
    road.expect(on_disk(folder).endswith(typed), f"the restart was asked for with the file {on_disk(folder)!r}")
    # The restart: the page starts again, and the task opens with the edit from disk.
    road.reload()
    road.s.wait_until("return !!document.querySelector('nav.sidebar');", timeout=30)
    open_the_task(road)
    road.click_text("checkout.py", css="[role=tree] button")
    road.s.wait_until("const v = document.querySelector('.monaco-editor .view-lines');"
                      "return !!v && v.innerText.replace(/\\u00a0/g, ' ').includes(arguments[0]);", typed, timeout=20)


def the_windows_close_writes_what_it_can_and_asks_about_the_rest(road):
    to_step(road, "working")
    folder = open_the_task(road)
    typed = "closedsafe"
    type_unsaved(road, "src/checkout.py", typed)
    # README.md gets an edit too, and then another tool writes it: that edit cannot be written.
    type_unsaved(road, "README.md", "more")
    with open(os.path.join(folder, "README.md"), "w") as f:
        f.write("# Changed by another tool\n")
    road.wait_text("README.md changed outside Varnex", timeout=20)
    road.expect(request_close("Varnex") == 1, "no window titled Varnex")
    asked = road.s.wait_until("const d = document.querySelector('[role=dialog]'); return d ? d.innerText : null;",
                              timeout=30)
    road.expect("Discard unsaved changes?" in asked and "README.md" in asked and "checkout.py" not in asked,
                f"the close asks {asked!r}")
    road.expect(on_disk(folder).endswith(typed), f"checkout.py on disk when the close asked: {on_disk(folder)!r}")
    wait_focus(road, lambda f: f.get("inDialog") and f["name"] == "Keep editing", 'the dialog\'s "Keep editing"')
    road.screenshot("road-endings-close-asks")
    press_heard(road, "Return")
    road.s.wait_until("return !document.querySelector('[role=dialog]') && !!document.querySelector('main.wb-frame');",
                      timeout=15)
    road.expect(editor_text(road).rstrip().endswith("more"), f"the kept edit reads {editor_text(road)!r}")
    # Settled: the disk's version kept, the workbench left.
    road.click_text("Load disk version")
    road.wait_text("Saved to disk")


def an_end_state(name, heading):
    def check(road):
        to_step(road, "working")
        folder = open_the_task(road)
        typed = f"ended{name}"
        type_unsaved(road, "src/checkout.py", typed)
        to_step(road, name)
        # The view is read again every 30 seconds.
        road.wait_text(heading, timeout=60)
        road.expect(on_disk(folder).endswith(typed), f"the {name} task left the file {on_disk(folder)!r}")
        road.expect(not road.s.execute("return !!document.querySelector('main.wb-frame');"), "the workbench stayed")
        road.screenshot(f"road-endings-{name}")
    return check


def a_held_edit_outlasts_a_restart_at_the_sign_in_screen(road):
    to_step(road, "working")
    folder = open_the_task(road)
    try:
        typed = "heldedit"
        type_unsaved(road, "src/checkout.py", typed)
        outside = CHECKOUT + "# another tool\n"
        with open(os.path.join(folder, "src", "checkout.py"), "w") as f:
            f.write(outside)
        road.wait_text("checkout.py changed outside Varnex", timeout=20)
        REFRESH.on(road)
        to_step(road, "refused")
        road.s.wait_until("return !!document.querySelector('.signin-primary');", timeout=60)
        road.wait_text(EXPIRED)
        road.expect(on_disk(folder) == outside, "the edit was written over the other tool's file")
        held = json.load(open(os.path.join(road.data_home, "ai.varnex.desktop", "eng", f"{TASK}.held.json")))
        road.expect([e["path"] for e in held["edits"]] == ["src/checkout.py"]
                    and held["edits"][0]["content"].endswith(typed), f"held beside the task: {held}")
        REFRESH.off(road)
        to_step(road, "working")
        # A restart at the sign-in screen, then signing in.
        road.reload()
        road.s.wait_until("return !!document.querySelector('.signin-primary');", timeout=30)
        road.sign_in()
        road.s.wait_until("return !!document.querySelector('main.wb-frame');", timeout=30)
        road.s.wait_until("const v = document.querySelector('.monaco-editor .view-lines');"
                          "return !!v && v.innerText.replace(/\\u00a0/g, ' ').includes(arguments[0]);", typed,
                          timeout=20)
        road.wait_text("checkout.py changed outside Varnex")
        road.screenshot("road-endings-held-edit-back")
        # Taken back by the workbench: a later opening does not bring it twice.
        held = json.load(open(os.path.join(road.data_home, "ai.varnex.desktop", "eng", f"{TASK}.held.json")))
        road.expect(held["edits"] == [], f"still held beside the task: {held}")
        road.click_text("Load disk version")
        road.wait_text("Saved to disk")
    finally:
        REFRESH.off(road)
        road.sign_in_again()


CHECKS = [
    ("Authored workbench: an update's download ending over an edit typed on X writes it to disk before the restart "
     "is asked for, and after the restart the task opens with it",
     an_update_restart_writes_the_edit_first_and_the_task_opens_with_it),
    ("Authored workbench: the window's close writes the edit it can and asks about the one another tool changed; "
     "Return on \"Keep editing\" keeps the window and the edit",
     the_windows_close_writes_what_it_can_and_asks_about_the_rest),
    ("Authored workbench: the platform withdrawing the task writes the unsaved edit before the end is shown",
     an_end_state("withdrawn", "The employer withdrew this task")),
    ("Authored workbench: the task expiring writes the unsaved edit before the end is shown",
     an_end_state("expired", "This task has expired")),
    ("Authored workbench: the task submitted elsewhere writes the unsaved edit before the receipt is shown",
     an_end_state("submitted", "Submission receipt")),
    ("Authored workbench: an edit that cannot be written when the sign-in ends is held beside the task; after a "
     "restart at the sign-in screen and signing in, the task opens with it",
     a_held_edit_outlasts_a_restart_at_the_sign_in_screen),
]
