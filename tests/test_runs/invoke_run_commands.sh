#!/bin/sh
# Drives the test-run and computer-check commands through varnex-invoke
# against the fake-platform program, with a resumed active session signed in
# through a private keyring, and checks that each reply is the plain value
# the page expects.
#
#   tests/test_runs/invoke_run_commands.sh [BUILD_DIR]     (default build/debug)
#
# Needs dbus-daemon, gdbus, gnome-keyring-daemon, secret-tool, python3 and node.
set -eu
. "$(dirname "$0")/../support/invoke_world.sh"

task=0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10
ln -s "$(command -v node)" "$work/bin/node"

python3 - "$work" "$task" <<'PY'
import json, os, sys
work, task = sys.argv[1:3]
data = work + "/data/ai.varnex.desktop"
ws = data + "/sessions/s-1"
os.makedirs(ws + "/.varnex")
os.makedirs(ws + "/src")
json.dump({"session_id": "s-1"}, open(data + "/sessions/active.json", "w"))
json.dump({"owner_id": "user-1", "platform_session_id": "s-1", "status": "active", "title": "Billing fix",
           "consent_accepted": True, "server_revision": 3, "saved_at": "2026-12-15T10:00:00+00:00"},
          open(ws + "/.varnex/session.json", "w"))
open(ws + "/.varnex/revs.json", "w").write("{}")
json.dump(["sh", "-c", "echo '==== 1 failed, 2 passed in 0.1s ===='"], open(ws + "/.varnex/test-command.json", "w"))
open(ws + "/src/a.txt", "w").write("abc")
routes = [
    {"method": "POST", "path": "/auth/v1/token?grant_type=refresh_token", "replies": [{"status": 200, "json":
        {"access_token": "access-1", "refresh_token": "refresh-2", "expires_in": 3600, "token_type": "bearer",
         "user": {"id": "user-1", "email": "ana@example.com"}}}]},
    {"method": "POST", "path": "/api/sim/sessions/s-1/events", "replies": [{"status": 200, "json":
        {"id": "e-1", "duplicate": False}}]},
    {"method": "GET", "path": "/api/health", "replies": [{"status": 200, "json": {"ok": True}}]},
]
json.dump({"routes": routes}, open(work + "/routes.json", "w"))
retry = ("export function retryDelay(a) { if (!Number.isInteger(a) || a < 0) throw new RangeError('attempt'); "
         "return Math.min(250 * 2 ** a, 4000); }\nexport function shouldRetry(s) { return s === 429 || s >= 500; }\n")
calls = [
    ("run_tests", {}),
    ("workspace_fingerprint", {}),
    ("eng_authored_preflight", {"attemptId": task, "runtime": "node", "runtimeLabel": "Node.js 18+",
                                "testCommand": "node --test"}),
    ("eng_editors", {}),
    ("sample_checks", {}),
    ("sample_run_tests", {"content": retry}),
]
with open(work + "/calls.jsonl", "w") as out:
    for name, args in calls:
        out.write(json.dumps({"cmd": name, "args": args}) + "\n")
PY

start_fake "$work/routes.json"

env -i HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_DOCUMENTS_DIR="$work/docs" \
  PATH="$work/bin:/usr/bin:/bin" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
  VARNEX_PLATFORM_URL="$base" VARNEX_SUPABASE_URL="$base" VARNEX_SUPABASE_ANON_KEY=anon \
  GITHUB_TOKEN=must-not-leak \
  "$build/varnex-invoke" < "$work/calls.jsonl" > "$work/replies.jsonl"

python3 - "$work" <<'PY'
import json, re, sys
work = sys.argv[1]
lines = [json.loads(l) for l in open(work + "/replies.jsonl")]
replies = {l["n"]: l for l in lines if "n" in l}
names = [json.loads(l)["cmd"] for l in open(work + "/calls.jsonl")]
result_keys = ["mode", "status", "exit_code", "passed", "failed", "total", "duration_ms", "stdout", "stderr",
               "truncated", "status_reason", "run_id", "snapshot_hash", "workspace_fingerprint", "suite_version",
               "tests", "errors", "restored_trusted", "ignored"]
def run_ok(v):
    return isinstance(v, dict) and list(v) == result_keys and v["mode"] == "local" and v["status"] == "completed" \
        and (v["passed"], v["failed"], v["total"]) == (2, 1, 3) and re.fullmatch("[0-9a-f]{64}", v["workspace_fingerprint"])
def preflight_ok(v):
    return isinstance(v, dict) and list(v) == ["checkedAt", "checks", "ready"] and v["ready"] is True \
        and [c["id"] for c in v["checks"]] == ["runtime", "test_runner", "folder", "disk", "network"] \
        and all(list(c) == ["id", "label", "status", "detail", "fix"] for c in v["checks"])
expect = {
    "run_tests": run_ok,
    "workspace_fingerprint": lambda v: isinstance(v, str) and re.fullmatch("[0-9a-f]{64}", v),
    "eng_authored_preflight": preflight_ok,
    "eng_editors": lambda v: v == {"vscode": False, "cursor": False},
    "sample_checks": lambda v: isinstance(v, dict) and list(v) == ["runtime", "storage", "version"]
        and v["runtime"] is True and v["storage"] is True and v["version"].startswith("v"),
    "sample_run_tests": lambda v: isinstance(v, dict) and list(v) == ["duration_ms", "exit_code", "stderr", "stdout"]
        and v["exit_code"] == 0 and v["stdout"].count("PASS ") == 6,
}
failed = []
for n, name in enumerate(names, start=1):
    reply = replies.get(n)
    if reply is None or "ok" not in reply or not expect[name](reply["ok"]):
        failed.append("%s: %s" % (name, json.dumps(reply)))
if 1 in replies and 2 in replies and "ok" in replies[1] and "ok" in replies[2] \
        and replies[1]["ok"]["workspace_fingerprint"] != replies[2]["ok"]:
    failed.append("the run and the command saw different fingerprints")
events = [json.loads(l) for l in open(work + "/data/ai.varnex.desktop/sessions/s-1/.varnex/events.jsonl")]
if [e["kind"] for e in events if e["kind"] == "tests_run"] != ["tests_run"]:
    failed.append("events: " + json.dumps(events))
if "must-not-leak" in json.dumps(replies.get(1)):
    failed.append("the test child saw GITHUB_TOKEN")
if failed:
    print("\n".join(failed))
    sys.exit(1)
print("all %d run and check commands answered as expected" % len(names))
PY
