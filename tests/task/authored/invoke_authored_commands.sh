#!/bin/sh
# Drives every authored-task command through varnex-invoke against the
# fake-platform program, signed in through a private keyring, and checks
# that each reply is the plain value the page expects: the view itself, the
# handoff save's time as a JSON string, the status replies as objects, the
# hand-in's record and the seal's answer (its record under "submission") as
# objects, never as JSON text.
#
#   tests/task/authored/invoke_authored_commands.sh [BUILD_DIR]   (default build/debug)
#
# Needs dbus-daemon, gdbus, gnome-keyring-daemon, secret-tool and python3.
set -eu
support=$(dirname "$0")/../../support
. "$support/invoke_world.sh"

task=0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10

python3 - "$work" "$task" <<'PY'
import json, sys
work, task = sys.argv[1:3]
starter = [{"path": "README.md", "content": "# Shop\n"}, {"path": "src/app.py", "content": "print(1)\n"}]
view = {"attempt": {"id": task, "consentedAt": "2026-12-15T09:00:00+00:00"},
        "task": {"title": "Shop checkout", "starterFiles": starter},
        "workspace": {"revision": 1, "files": starter, "filesSha256": "w1"}}
base = "/api/eng/attempts/" + task + "/authored"
def route(method, path, status, body):
    return {"method": method, "path": path, "replies": [{"status": status, "json": body}]}
routes = [
    route("POST", "/auth/v1/token?grant_type=refresh_token", 200,
          {"access_token": "access-1", "refresh_token": "refresh-2", "expires_in": 3600, "token_type": "bearer",
           "user": {"id": "user-1", "email": "ana@example.com"}}),
    route("GET", base, 200, {"view": view, "serverNow": "2026-12-15T10:00:00+00:00"}),
    route("POST", base, 200, {"view": view}),
    route("GET", base + "/report", 200, {"report": None}),
    route("GET", base + "/collaboration", 200, {"collaboration": {"messages": []}}),
    route("POST", base + "/team", 200, {"collaboration": {"messages": [{"body": "hi"}]}}),
    route("POST", base + "/terminal", 200, {"run": {"exitCode": 0, "output": "ok"}}),
    route("POST", base + "/public-tests", 200, {"run": {"passed": 2}}),
    route("POST", base + "/submit", 200, {"receipt": {"submissionId": "sub-1", "files": []}}),
]
json.dump({"routes": routes, "view": view}, open(work + "/routes.json", "w"))
first = [
    ("eng_authored_view", {"attemptId": task.upper()}),
    ("eng_authored_action", {"attemptId": task, "action": "consent"}),
    ("eng_authored_prepare", {"attemptId": task}),
    ("eng_authored_report", {"attemptId": task}),
    ("eng_authored_collaboration", {"attemptId": task}),
    ("eng_authored_team", {"attemptId": task, "teammateId": "t1", "body": " hi ", "clientMsgId": "c1"}),
    ("eng_authored_run_tests", {"attemptId": task, "purpose": "environment_check"}),
]
second = [
    ("eng_authored_outbox", {"attemptId": task}),
    ("eng_authored_save_handoff", {"attemptId": task, "handoff": {"risks": "none"}, "aiUse": "none"}),
    ("eng_authored_local", {"attemptId": task}),
    ("eng_authored_files_status", {"attemptId": task}),
    ("eng_authored_sync_files", {"attemptId": task}),
    ("eng_authored_resolve_files", {"attemptId": task, "choice": "keep_local"}),
    ("eng_authored_terminal", {"attemptId": task, "input": "ls"}),
    ("eng_authored_run_tests", {"attemptId": task, "purpose": "workspace"}),
]
# Nothing reviewed: the seal names every file; then the submit is accepted
# and a seal after it answers with the accepted record. One run each: the
# runner answers the calls of a run as they end, not in order.
hand_in = {"attemptId": task, "handoff": {"risks": "none"}, "aiUse": "none"}
runs = [("first", first), ("second", second), ("seal", [("sim_files_seal", dict(hand_in, reviewed=[]))]),
        ("submit", [("eng_authored_submit", hand_in)]), ("sealed", [("sim_files_seal", dict(hand_in, reviewed=[]))])]
for name, calls in runs:
    with open(work + "/" + name + ".jsonl", "w") as out:
        for cmd, args in calls:
            out.write(json.dumps({"cmd": cmd, "args": args}) + "\n")
PY

start_fake "$work/routes.json"

# The preparation must be done before the second run reads its folder.
for run in first second seal submit sealed; do
  env -i HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_DOCUMENTS_DIR="$work/docs" \
    PATH="$work/bin:/usr/bin:/bin" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    VARNEX_PLATFORM_URL="$base" VARNEX_SUPABASE_URL="$base" VARNEX_SUPABASE_ANON_KEY=anon \
    "$build/varnex-invoke" < "$work/$run.jsonl" > "$work/$run-replies.jsonl"
done

python3 - "$work" "$task" <<'PY'
import json, re, sys
work, task = sys.argv[1:3]
view = json.load(open(work + "/routes.json"))["view"]
project = work + "/docs/Varnex/engineering-" + task[:8] + "/project"
stamp = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00$")
def status(state):
    return lambda v: list(v) == ["state", "accepted", "serverRevision", "detail", "backupDir", "checkedAt"] \
        and v["state"] == state and v["accepted"]["revision"] == 1
expect = {
    "eng_authored_view": lambda v: v == view,
    "eng_authored_action": lambda v: v == view,
    "eng_authored_prepare": lambda v: v["attemptId"] == task and v["projectDir"] == project
        and [f["path"] for f in v["starterFiles"]] == ["README.md", "src/app.py"],
    "eng_authored_report": lambda v: v is None,
    "eng_authored_collaboration": lambda v: v == {"messages": []},
    "eng_authored_team": lambda v: v == {"messages": [{"body": "hi"}]},
    "eng_authored_run_tests": lambda v: v == {"passed": 2},
    "eng_authored_outbox": lambda v: list(v) == ["handoff", "aiUse", "handoffSavedAt", "accepted", "conflict"]
        and v["accepted"]["revision"] == 1,
    "eng_authored_save_handoff": lambda v: isinstance(v, str) and stamp.match(v),
    "eng_authored_local": lambda v: list(v) == ["local", "plannedProjectDir", "folderState", "lastAccepted"]
        and v["folderState"] == "ready" and v["plannedProjectDir"] == project,
    "eng_authored_files_status": status("accepted"),
    "eng_authored_sync_files": status("accepted"),
    "eng_authored_resolve_files": status("accepted"),
    "eng_authored_terminal": lambda v: v == {"exitCode": 0, "output": "ok"},
    "eng_authored_submit": lambda v: isinstance(v, dict) and len(v) == 15 and v["state"] == "accepted"
        and v["attemptId"] == task and v["sendAttempts"] == 1,
    "sim_files_seal": lambda v: v == {"status": "changed", "changed": ["README.md", "src/app.py"]}
        or (list(v) == ["status", "submission"] and v["status"] == "sealed"
            and isinstance(v["submission"], dict) and v["submission"]["state"] == "accepted"),
}
failed = []
count = 0
for run in ("first", "second", "seal", "submit", "sealed"):
    replies = {l["n"]: l for l in map(json.loads, open(work + "/" + run + "-replies.jsonl")) if "n" in l}
    for n, line in enumerate(open(work + "/" + run + ".jsonl"), start=1):
        name = json.loads(line)["cmd"]
        count += 1
        reply = replies.get(n)
        if reply is None or "ok" not in reply or not expect[name](reply["ok"]):
            failed.append("%s: %s" % (name, json.dumps(reply)))
# The seal before the submit names the files; the one after it is sealed.
for run, status in (("seal", "changed"), ("sealed", "sealed")):
    lines = [l for l in map(json.loads, open(work + "/" + run + "-replies.jsonl")) if l.get("n") == 1]
    reply = (lines[0].get("ok") if lines else None) or {}
    if reply.get("status") != status:
        failed.append("%s run: %s" % (run, json.dumps(reply)))
requests = [json.loads(l) for l in open(work + "/requests.jsonl")]
team = [r for r in requests if r["target"].endswith("/team")]
if len(team) != 1 or team[0]["body"] != '{"body":"hi","clientMsgId":"c1","teammateId":"t1"}':
    failed.append("team request: " + json.dumps(team))
if failed:
    print("\n".join(failed))
    sys.exit(1)
print("all %d authored-task calls answered as expected" % count)
PY
