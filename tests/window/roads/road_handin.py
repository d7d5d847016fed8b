"""Hand-in of an authored task through the window's own command channel:
the editor's seal names what differs from the review, the seal of the
reviewed files is accepted, and a later submit sends nothing more."""

import hashlib
import json

TASK = "5d2e8c4a-9b1f-4e6a-8c3d-2f7a6b5c4d3e"
BASE = f"/api/eng/attempts/{TASK}/authored"
README = "# Checkout\n"
FILES = [{"path": "README.md", "content": README}]
VIEW = {"attempt": {"id": TASK, "consentedAt": "2026-12-15T09:00:00+00:00"},
        "task": {"title": "Checkout", "starterFiles": FILES},
        "workspace": {"revision": 1, "files": FILES, "filesSha256": "w1"}}
RECEIPT = {"submissionId": "sub-handin", "files": [{"path": "README.md",
                                                     "sha256": hashlib.sha256(README.encode()).hexdigest()}]}


def ok(body, status=200):
    return {"status": status, "json": body}


ROUTES = [
    ("GET", BASE, [ok({"view": VIEW, "serverNow": "2026-12-15T10:00:00+00:00"})]),
    ("POST", f"{BASE}/submit", [ok({"receipt": RECEIPT})]),
]


def answer(road, name, args):
    reply = road.call(name, args)
    road.expect("ok" in reply, f"{name} answered {json.dumps(reply)}")
    return reply["ok"]


def submits(road):
    return [r for r in road.requests() if r["method"] == "POST" and r["path"] == f"{BASE}/submit"]


def the_seal_checks_the_review_and_the_hand_in_is_sent_once(road):
    prepared = answer(road, "eng_authored_prepare", {"attemptId": TASK})
    road.expect(prepared["starterRoot"] == "project", f"prepared: {prepared}")
    hand_in = {"attemptId": TASK, "handoff": {"risks": "none"}, "aiUse": ""}

    changed = answer(road, "sim_files_seal", dict(hand_in, reviewed=[]))
    road.expect(changed == {"status": "changed", "changed": ["README.md"]}, f"unreviewed seal: {changed}")
    road.expect(not submits(road), "a seal that found changes sent the work")

    reviewed = [{"path": "README.md", "bytes": len(README.encode()),
                 "sha256": hashlib.sha256(README.encode()).hexdigest()}]
    sealed = answer(road, "sim_files_seal", dict(hand_in, reviewed=reviewed))
    road.expect(sealed["status"] == "sealed" and isinstance(sealed["submission"], dict), f"seal: {sealed}")
    record = sealed["submission"]
    road.expect(record["state"] == "accepted" and record["sendAttempts"] == 1, f"sealed record: {record}")
    sent = submits(road)
    road.expect(len(sent) == 1, f"{len(sent)} submit requests")
    road.expect(json.loads(sent[0]["body"])["client_submission_id"] == record["clientSubmissionId"],
                "the request named another submission")

    again = answer(road, "eng_authored_submit", hand_in)
    road.expect(again == record, f"the submit after acceptance answered {again}")
    road.expect(len(submits(road)) == 1, "an accepted hand-in was sent again")


CHECKS = [("An authored task's seal names what differs from the review, then the reviewed work is accepted "
           "and not sent again", the_seal_checks_the_review_and_the_hand_in_is_sent_once)]
