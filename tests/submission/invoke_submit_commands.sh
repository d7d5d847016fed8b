#!/bin/sh
# Joins, starts and hands in a session through varnex-invoke against the
# fake-platform program, signed in through a private keyring, and checks
# that submit and get_receipt answer the receipt object (not a string that
# holds it) and that their failures are the error reply object.
#
#   tests/submission/invoke_submit_commands.sh [BUILD_DIR]   (default build/debug)
#
# Needs dbus-daemon, gdbus, gnome-keyring-daemon, secret-tool and python3.
set -eu

support=$(dirname "$0")/../support
. "$support/invoke_world.sh"

python3 - "$build" "$work" "$support" <<'PY'
import json, os, subprocess, sys
build, work = sys.argv[1:3]
sys.path.insert(0, sys.argv[3])
from sim_routes import route, routes  # noqa: E402
routes = routes(
    route("PATCH", "/api/sim/sessions/s-1/state", (200, {"revision": 4})),
    route("POST", "/api/sim/sessions/s-1/submit",
          (200, {"submissionId": "sub-1", "alreadySubmitted": False, "receiptHash": "rh-1"})),
)
json.dump({"routes": routes}, open(work + "/routes.json", "w"))

fake = subprocess.Popen([build + "/fake-platform", "--port", "0", "--routes", work + "/routes.json",
                         "--requests", work + "/requests.jsonl"], stdout=subprocess.PIPE, text=True)
base = fake.stdout.readline().strip()
env = {"HOME": work + "/home", "XDG_DATA_HOME": work + "/data", "PATH": "/usr/bin:/bin",
       "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
       "VARNEX_PLATFORM_URL": base, "VARNEX_SUPABASE_URL": base, "VARNEX_SUPABASE_ANON_KEY": "anon"}
runner = subprocess.Popen([build + "/varnex-invoke"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                          env=env)
line = 0
def call(cmd, args=None):
    # One call at a time: the next waits for this one's reply.
    global line
    line += 1
    runner.stdin.write(json.dumps({"cmd": cmd, "args": args or {}}) + "\n")
    runner.stdin.flush()
    while True:
        text = runner.stdout.readline()
        if not text:
            raise SystemExit("varnex-invoke ended before answering " + cmd)
        msg = json.loads(text)
        if msg.get("n") == line:
            return msg

failed = []
def ok(cmd, args=None):
    reply = call(cmd, args)
    if "ok" not in reply:
        failed.append("%s: %s" % (cmd, json.dumps(reply)))
        return None
    return reply["ok"]
def error(cmd, code, message):
    reply = call(cmd)
    err = reply.get("err")
    if not isinstance(err, dict) or sorted(err) != ["code", "message", "ref"] or err["code"] != code \
            or err["message"] != message:
        failed.append("%s: %s" % (cmd, json.dumps(reply)))

keys = ["submission_id", "sha256", "server_receipt_hash", "title", "submitted_at", "file_count", "event_count",
        "already_submitted", "scenario_id", "scenario_version", "platform_receipt_id"]
try:
    ok("join_session", {"inviteToken": "CODE"})
    ok("accept_consent")
    ok("begin_session")
    error("get_receipt", "io_error", "io error: No such file or directory (os error 2)")
    ok("write_file", {"req": {"path": "src/a.txt", "content": "one", "rev": 0}})
    receipt = ok("submit", {"handoff": {"summary": "done"}, "externalAiDisclosed": False})
    if not isinstance(receipt, dict) or list(receipt) != keys or receipt["submission_id"] != "sub-1" \
            or receipt["file_count"] != 1 or len(receipt["sha256"]) != 64:
        failed.append("submit answered " + json.dumps(receipt))
    again = ok("get_receipt")
    if again != receipt:
        failed.append("get_receipt answered %s after submit answered %s" % (json.dumps(again), json.dumps(receipt)))
    reply = call("submit", {"handoff": None, "externalAiDisclosed": True})
    if reply.get("err", {}).get("code") != "already_submitted" or \
            reply["err"].get("message") != "session already submitted":
        failed.append("second submit: " + json.dumps(reply))
finally:
    runner.stdin.close()
    runner.wait(timeout=30)
    fake.terminate()
    fake.wait(timeout=30)

requests = [json.loads(l) for l in open(work + "/requests.jsonl")]
submits = [r for r in requests if r["method"] == "POST" and r["target"] == "/api/sim/sessions/s-1/submit"]
if len(submits) != 1 or json.loads(submits[0]["body"]) != {
        "answers": {"__aiDisclosure": {"used": False}, "handoff": {"summary": "done"}}, "externalAiDisclosed": False}:
    failed.append("submit requests: " + json.dumps(submits))
if failed:
    print("\n".join(failed))
    sys.exit(1)
print("submit and get_receipt answered as expected")
PY
