#!/bin/sh
# Drives the upload, Passport, profile, report and connection commands
# through varnex-invoke against the fake-platform program, signed in through
# a private keyring, and checks that each reply is the plain JSON value the
# page expects (never JSON text inside a string), or an error reply with its
# kind's code.
#
#   tests/project_upload/invoke_passport_commands.sh [BUILD_DIR]   (default build/debug)
#
# Needs dbus-daemon, gdbus, gnome-keyring-daemon, secret-tool and python3.
set -eu

. "$(dirname "$0")/../support/invoke_world.sh"

project=0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10
mkdir -p "$work/home/proj/src"
printf 'fn main() {}\n' > "$work/home/proj/src/main.rs"

python3 - "$work" "$project" <<'PY'
import json, sys
work, project = sys.argv[1:3]
def route(method, path, status, body):
    return {"method": method, "path": path, "replies": [{"status": status, "json": body}]}
base = "/api/passport/projects/" + project
routes = [
    route("POST", "/auth/v1/token?grant_type=refresh_token", 200,
          {"access_token": "access-1", "refresh_token": "refresh-2", "expires_in": 3600, "token_type": "bearer",
           "user": {"id": "user-1", "email": "ana@example.com"}}),
    route("POST", "/api/passport/uploads", 200, {"projectId": project, "receiptId": "r-1"}),
    route("GET", "/api/passport/projects", 200, {"projects": []}),
    route("GET", "/api/passport/imports", 200, {"jobs": []}),
    route("POST", "/api/passport/imports/" + project, 409, {"error": "finished", "current": {"state": "done"}}),
    route("GET", "/api/passport/context", 200, {"contribution": "mine", "version": 2}),
    route("PUT", "/api/passport/context", 200, {"version": 3}),
    route("GET", "/api/passport/capability-reports", 200, {"versions": []}),
    route("GET", "/api/profile/overview", 200, {"schema": "varnex.desktop-profile.v1"}),
    route("GET", "/api/profile", 200, {"hub": {"profile": {"displayName": "Ana"}}}),
    route("PATCH", "/api/profile", 200, {"profile": {"displayName": "Ana", "headline": "h", "role": "r"}}),
    route("GET", "/api/passport/export", 404, {"error": "none yet"}),
    route("POST", "/api/passport/github", 200, {"preview": {"commitSha": "abc", "revisionRef": "main"}}),
    route("POST", "/api/passport/imports", 201, {"jobId": "j-1"}),
    route("DELETE", "/api/passport/projects?repo=o/r", 200, {"removed": True}),
    route("GET", base + "/report", 200, {"report": {"summary": "s"}}),
    route("GET", base + "/compare", 200, {"compare": {"delta": 1}}),
    route("POST", base + "/ask", 200, {"answer": "a"}),
    route("POST", "/api/passport/corrections", 201, {"note": {"id": project}}),
    route("PATCH", "/api/passport/corrections", 404, {}),
    route("GET", "/api/integrations/github/status", 503, {"error": "github_app_not_configured"}),
]
json.dump({"routes": routes}, open(work + "/routes.json", "w"))
json.dump({"cmd": "projects_connect", "args": {"folder": work + "/home/proj", "name": "Proj"}},
          open(work + "/connect.jsonl", "w"))
PY

start_fake "$work/routes.json"

invoke() {
  env -i HOME="$work/home" XDG_DATA_HOME="$work/data" PATH="$work/bin:/usr/bin:/bin" \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    VARNEX_PLATFORM_URL="$base" VARNEX_SUPABASE_URL="$base" VARNEX_SUPABASE_ANON_KEY=anon \
    "$build/varnex-invoke" < "$1" > "$2"
}
invoke "$work/connect.jsonl" "$work/connected.jsonl"

python3 - "$work" "$project" <<'PY'
import hashlib, json, sys
work, project = sys.argv[1:3]
link = json.loads(open(work + "/connected.jsonl").readline())["ok"]["id"]
main = open(work + "/home/proj/src/main.rs", "rb").read()
manifest = json.dumps({"files": [{"path": "src/main.rs", "size": len(main), "sha256": hashlib.sha256(main).hexdigest()}],
                       "digest": {"value": "d-1"}, "git": None, "skipped": [], "skippedTotal": 0})
calls = [
    ("projects_upload", {"linkId": link, "name": "My Project", "manifest": manifest, "intent": "save",
                         "contentHash": None}),
    ("projects_server_list", {}),
    ("projects_imports", {}),
    ("projects_import_action", {"jobId": project, "action": "cancel"}),
    ("projects_context", {"projectId": project.upper()}),
    ("projects_save_contribution", {"projectId": project, "expectedVersion": 2, "contribution": {"text": "mine"}}),
    ("projects_report_versions", {"projectId": project}),
    ("profile_overview", {}),
    ("get_profile", {}),
    ("update_profile", {"displayName": " Ana ", "headline": "h", "role": "r"}),
    ("get_passport", {}),
    ("add_project", {"repository": "o/r", "contribution": "mine", "githubLogin": None}),
    ("remove_project", {"repo": "o/r"}),
    ("report_project", {"projectId": project}),
    ("report_compare", {"projectId": project, "otherId": project}),
    ("report_ask", {"projectId": project, "question": "why this?", "history": [["user", "hi"]]}),
    ("report_add_note", {"projectId": project, "repo": "o/r", "findingId": "ev_0123456789abcdef",
                         "kind": "context", "reason": "because", "proposed": ""}),
    ("report_withdraw_note", {"noteId": project}),
    ("github_app_status", {}),
]
with open(work + "/calls.jsonl", "w") as out:
    for name, args in calls:
        out.write(json.dumps({"cmd": name, "args": args}) + "\n")
PY

invoke "$work/calls.jsonl" "$work/replies.jsonl"

python3 - "$work" "$project" <<'PY'
import json, sys
work, project = sys.argv[1:3]
lines = [json.loads(l) for l in open(work + "/replies.jsonl")]
replies = {l["n"]: l for l in lines if "n" in l}
names = [json.loads(l)["cmd"] for l in open(work + "/calls.jsonl")]
expect = {
    "projects_upload": lambda v: list(v) == ["ok", "status", "code", "error", "path", "body"] and v["ok"] is True
        and v["body"]["projectId"] == project,
    "projects_server_list": lambda v: v == {"projects": []},
    "projects_imports": lambda v: v == {"jobs": []},
    "projects_import_action": lambda v: v == {"ok": False, "status": 409, "error": "finished",
                                              "current": {"state": "done"}},
    "projects_context": lambda v: v == {"contribution": "mine", "version": 2},
    "projects_save_contribution": lambda v: v == {"ok": True, "status": 200, "body": {"version": 3}},
    "projects_report_versions": lambda v: v == {"versions": []},
    "profile_overview": lambda v: isinstance(v, dict) and v["schema"] == "varnex.desktop-profile.v1",
    "get_profile": lambda v: v == {"displayName": "Ana", "headline": "", "role": ""},
    "update_profile": lambda v: v == {"displayName": "Ana", "headline": "h", "role": "r"},
    "get_passport": lambda v: v is None,
    "add_project": lambda v: v == {"jobId": "j-1", "preview": {"commitSha": "abc", "revisionRef": "main"}},
    "remove_project": lambda v: v == {"removed": True},
    "report_project": lambda v: v == {"summary": "s"},
    "report_compare": lambda v: v == {"delta": 1},
    "report_ask": lambda v: v == {"answer": "a"},
    "report_add_note": lambda v: v == {"note": {"id": project}},
    "github_app_status": lambda v: list(v) == ["kind", "message", "connected", "accountLogin",
                                               "repositoriesConnected"] and v["kind"] == "not_configured",
}
errors = {"report_withdraw_note": ("not_found", "file not found: this report in your Passport")}
failed = []
for n, name in enumerate(names, start=1):
    reply = replies.get(n)
    if name in errors:
        code, message = errors[name]
        if reply is None or "err" not in reply or reply["err"].get("code") != code or reply["err"].get("message") != message:
            failed.append("%s: %s" % (name, json.dumps(reply)))
    elif reply is None or "ok" not in reply or isinstance(reply["ok"], str) or not expect[name](reply["ok"]):
        failed.append("%s: %s" % (name, json.dumps(reply)))
requests = [json.loads(l) for l in open(work + "/requests.jsonl")]
uploads = [r for r in requests if r["target"] == "/api/passport/uploads"]
if len(uploads) != 1:
    failed.append("upload requests: %d" % len(uploads))
if failed:
    print("\n".join(failed))
    sys.exit(1)
print("all %d commands answered as expected" % len(names))
PY
