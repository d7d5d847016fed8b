#!/bin/sh
# Drives every engineering-task command through varnex-invoke against the
# fake-platform program, signed in through a private keyring, and checks
# that each reply is the plain value the page expects.
#
#   tests/task/standard/invoke_eng_commands.sh [BUILD_DIR]     (default build/debug)
#
# Needs dbus-daemon, gdbus, gnome-keyring-daemon, secret-tool and python3.
set -eu
support=$(dirname "$0")/../../support
. "$support/invoke_world.sh"

task=0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10
upload=7f3c2a10-1b2c-4d3e-8f90-a1b2c3d4e5f6

python3 - "$work" "$task" "$upload" <<'PY'
import json, sys
work, task, upload = sys.argv[1:4]
commands = {"windows": "py -m pytest", "unix": "python3 -m pytest"}
view = {"serverNow": "2026-12-15T10:00:00+00:00",
        "attempt": {"id": task.upper(), "status": "invited", "consentedAt": None, "preflightPassedAt": None,
                    "preflightRuntime": None, "startedAt": None, "dueAt": None, "extensionMinutes": 0,
                    "allowedMinutes": 90, "submittedAt": None, "updateReleasedAt": None,
                    "updateAcknowledgedAt": None, "window": "open"},
        "role": {"title": "Backend engineer"},
        "scenario": {"title": "t", "summary": "s", "testCommands": commands, "setupCommands": commands,
                     "updateAfterMinutes": 30, "kickoffFrom": "Maya", "targetMinutes": 60,
                     "submissionGraceMinutes": 10, "starterRoot": "shop-api"}}
receipt = {"attemptId": task, "submissionId": "sub-1", "archiveSha256": "a" * 64, "archiveBytes": 10,
           "submittedAt": "2026-12-15T11:00:00+00:00", "late": False, "processing": "queued",
           "alreadySubmitted": False}
base = "/api/eng/attempts/" + task
def route(method, path, status, body):
    return {"method": method, "path": path, "replies": [{"status": status, "json": body}]}
routes = [
    route("POST", "/auth/v1/token?grant_type=refresh_token", 200,
          {"access_token": "access-1", "refresh_token": "refresh-2", "expires_in": 3600, "token_type": "bearer",
           "user": {"id": "user-1", "email": "ana@example.com"}}),
    route("GET", "/api/eng/attempts", 200, {}),
    route("GET", base, 200, {"view": view}),
    route("POST", "/api/eng/assignments/redeem", 200,
          {"attemptId": task.upper(), "invitationId": upload.upper(), "kind": "authored", "alreadyRedeemed": False}),
    route("POST", "/api/eng/invitations/accept", 200, {"attemptId": task.upper()}),
    route("POST", base + "/consent", 200, {"view": view}),
    route("POST", base + "/preflight", 200, {"view": view}),
    route("POST", base + "/start", 200, {"view": view}),
    route("POST", base + "/acknowledge-update", 200, {"acknowledgedAt": "2026-12-15T10:30:00+00:00"}),
    route("POST", base + "/messages", 200, {"messages": [
        {"id": "m1", "seq": 1, "sender": "candidate", "body": "hi", "created_at": "c"}]}),
    route("PUT", base + "/drafts", 200, {"revision": 3}),
    route("POST", base + "/submit", 200, {"receipt": receipt}),
    route("GET", base + "/report", 200, {"report": {"version": 1, "rubricVersion": "r1", "summary": "ok"}}),
]
json.dump({"routes": routes}, open(work + "/routes.json", "w"))
project = work + "/docs/Varnex/engineering-" + task[:8] + "/shop-api"
record = {"attemptId": task, "projectDir": project, "starterRoot": "shop-api", "starterSha256": "b" * 64,
          "materializedAt": "2026-12-15T09:00:00+00:00", "starterFiles": [], "lastPackage": None, "receipt": None}
import os
os.makedirs(project)
os.makedirs(work + "/data/ai.varnex.desktop/eng")
json.dump(record, open(work + "/data/ai.varnex.desktop/eng/" + task + ".json", "w"), indent=2)
calls = [
    ("eng_list_tasks", {}),
    ("eng_open_attempt", {"attemptId": " " + task.upper() + " "}),
    ("eng_redeem_code", {"code": " VRX-ABCD-2345\n"}),
    ("eng_accept_invitation", {"invitationId": upload.upper()}),
    ("eng_record_consent", {"attemptId": task}),
    ("eng_confirm_setup", {"attemptId": task, "code": "Setup code: AB12"}),
    ("eng_start", {"attemptId": task}),
    ("eng_acknowledge_update", {"attemptId": task}),
    ("eng_send_message", {"attemptId": task, "body": "hi"}),
    ("eng_save_draft", {"attemptId": task, "field": "testing", "body": "ran it", "baseRevision": 2}),
    ("eng_submit", {"attemptId": task, "uploadId": upload, "answers": {"testing": "ran it"}}),
    ("eng_get_report", {"attemptId": task}),
    ("eng_draft_store", {"attemptId": task, "field": "risks", "body": "none", "baseRevision": 0, "accepted": False}),
    ("eng_drafts_local", {"attemptId": task}),
    ("eng_open_workspace", {"attemptId": task}),
    ("eng_open_in_editor", {"attemptId": task, "editor": "vscode"}),
    ("eng_open_web_attempt", {"attemptId": task.upper()}),
    ("open_inbox_web", {}),
    ("open_profile_web", {}),
]
with open(work + "/calls.jsonl", "w") as out:
    for name, args in calls:
        out.write(json.dumps({"cmd": name, "args": args}) + "\n")
PY

# The editor's launcher records its arguments.
cat > "$work/bin/code" <<SH
#!/bin/sh
printf '%s\n' "\$#" "\$@" > "$work/editor-args.fifo"
SH
chmod +x "$work/bin/code"
# The launcher runs detached, so its arguments come through a FIFO that is
# read once varnex-invoke has ended; the time-out only ends a launch that never comes.
mkfifo "$work/editor-args.fifo"

start_fake "$work/routes.json"

env -i HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_DOCUMENTS_DIR="$work/docs" \
  PATH="$work/bin:/usr/bin:/bin" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
  VARNEX_PLATFORM_URL="$base" VARNEX_SUPABASE_URL="$base" VARNEX_SUPABASE_ANON_KEY=anon \
  "$build/varnex-invoke" < "$work/calls.jsonl" > "$work/replies.jsonl"
timeout 60 cat "$work/editor-args.fifo" > "$work/editor-args" || true

python3 - "$work" "$task" "$upload" "$base" <<'PY'
import json, sys
work, task, upload, base = sys.argv[1:5]
lines = [json.loads(l) for l in open(work + "/replies.jsonl")]
replies = {l["n"]: l for l in lines if "n" in l}
opened = [l["open"] for l in lines if "open" in l]
names = [json.loads(l)["cmd"] for l in open(work + "/calls.jsonl")]
project = work + "/docs/Varnex/engineering-" + task[:8] + "/shop-api"
def view_ok(v):
    return list(v) == ["view", "local", "plannedProjectDir", "os"] and v["os"] == "linux" \
        and v["plannedProjectDir"] == project and v["local"]["attemptId"] == task
expect = {
    "eng_list_tasks": lambda v: v == {"attempts": [], "invitations": [], "inboxVerified": True},
    "eng_open_attempt": view_ok,
    "eng_redeem_code": lambda v: v == {"attemptId": task, "invitationId": upload, "kind": "authored",
                                       "alreadyRedeemed": False},
    "eng_accept_invitation": lambda v: v == task,
    "eng_record_consent": view_ok,
    "eng_confirm_setup": view_ok,
    "eng_start": view_ok,
    "eng_acknowledge_update": lambda v: v == "2026-12-15T10:30:00+00:00",
    "eng_send_message": lambda v: isinstance(v, list) and v[0]["id"] == "m1",
    "eng_save_draft": lambda v: v == {"kind": "saved", "revision": 3},
    "eng_submit": lambda v: v["submissionId"] == "sub-1" and list(v)[0] == "attemptId",
    "eng_get_report": lambda v: isinstance(v, dict) and len(v) == 17,
    "eng_draft_store": lambda v: v["body"] == "none" and list(v) == ["body", "baseRevision", "savedAt", "accepted"],
    "eng_drafts_local": lambda v: "risks" in v["fields"],
    "eng_open_workspace": lambda v: v is None,
    "eng_open_in_editor": lambda v: v is None,
    "eng_open_web_attempt": lambda v: v is None,
    "open_inbox_web": lambda v: v is None,
    "open_profile_web": lambda v: v is None,
}
failed = []
for n, name in enumerate(names, start=1):
    reply = replies.get(n)
    if reply is None or "ok" not in reply or not expect[name](reply["ok"]):
        failed.append("%s: %s" % (name, json.dumps(reply)))
for target in (project, base + "/assess/" + task, base + "/app/desk/inbox", base + "/app/candidate/profile"):
    if target not in opened:
        failed.append("not opened: " + target)
if open(work + "/editor-args").read() != "1\n" + project + "\n":
    failed.append("editor arguments: " + open(work + "/editor-args").read())
record = json.load(open(work + "/data/ai.varnex.desktop/eng/" + task + ".json"))
if record["receipt"] is None or record["receipt"]["submissionId"] != "sub-1":
    failed.append("receipt not kept in the local record")
requests = [json.loads(l) for l in open(work + "/requests.jsonl")]
submits = [r for r in requests if r["target"].endswith("/submit")]
if len(submits) != 1 or json.loads(submits[0]["body"]) != {"testing": "ran it", "uploadId": upload}:
    failed.append("submit request: " + json.dumps(submits))
if failed:
    print("\n".join(failed))
    sys.exit(1)
print("all %d engineering commands answered as expected" % len(names))
PY
