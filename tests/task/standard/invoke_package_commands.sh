#!/bin/sh
# Drives the starter download, the package preview and the package upload
# through varnex-invoke against the fake-platform program (which also plays
# the file storage at the account service's address), and checks each reply
# is the plain value the page expects and the stored archive reads back.
#
#   tests/task/standard/invoke_package_commands.sh [BUILD_DIR]     (default build/debug)
#
# Needs dbus-daemon, gdbus, gnome-keyring-daemon, secret-tool and python3.
set -eu
support=$(dirname "$0")/../../support
. "$support/invoke_world.sh"

task=0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10
upload=7f3c2a10-1b2c-4d3e-8f90-a1b2c3d4e5f6

port=$(python3 - "$work" "$task" "$upload" <<'PY'
import base64, hashlib, io, json, socket, sys, zipfile
work, task, upload = sys.argv[1:4]
# A port the fake can take: the signed address must name it beforehand.
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
base = "http://127.0.0.1:%d" % port
starter = io.BytesIO()
with zipfile.ZipFile(starter, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("shop-api/", "")
    z.writestr("shop-api/README.md", "# Shop\n")
    z.writestr("shop-api/src/app.py", "print('hi')\n")
    z.writestr("shop-api/varnex.json", "{}\n")
archive = starter.getvalue()
commands = {"windows": "py -m pytest", "unix": "python3 -m pytest"}
view = {"serverNow": "2026-12-15T10:00:00+00:00",
        "attempt": {"id": task, "status": "started", "consentedAt": None, "preflightPassedAt": None,
                    "preflightRuntime": None, "startedAt": None, "dueAt": None, "extensionMinutes": 0,
                    "allowedMinutes": 90, "submittedAt": None, "updateReleasedAt": None,
                    "updateAcknowledgedAt": None, "window": "open"},
        "role": {"title": "Backend engineer"},
        "scenario": {"title": "t", "summary": "s", "testCommands": commands, "setupCommands": commands,
                     "updateAfterMinutes": 30, "kickoffFrom": "Maya", "targetMinutes": 60,
                     "submissionGraceMinutes": 10, "starterRoot": "shop-api"}}
path = "/api/eng/attempts/" + task
signed = base + "/storage/v1/object/upload/sign/eng-submissions/" + task + "/pkg.zip?token=tok-1"
finalized = {"upload": {"id": upload, "status": "accepted", "original_filename": "shop-api.zip", "byte_size": 1,
                        "sha256": None, "file_list": [], "rejection_code": None, "rejection_detail": None,
                        "created_at": "2026-12-15T11:00:00+00:00"}}
def route(method, path, reply):
    return {"method": method, "path": path, "replies": [reply]}
routes = [
    route("POST", "/auth/v1/token?grant_type=refresh_token",
          {"status": 200, "json": {"access_token": "access-1", "refresh_token": "refresh-2", "expires_in": 3600,
                                   "token_type": "bearer", "user": {"id": "user-1", "email": "ana@example.com"}}}),
    route("GET", path, {"status": 200, "json": {"view": view}}),
    route("GET", path + "/starter",
          {"status": 200, "headers": {"Content-Type": "application/zip",
                                      "x-content-sha256": hashlib.sha256(archive).hexdigest().upper()},
           "body_base64": base64.b64encode(archive).decode()}),
    route("POST", path + "/uploads", {"status": 200, "json": {"uploadId": upload.upper(), "signedUrl": signed}}),
    route("PUT", "/storage/v1/object/upload/sign/eng-submissions/*", {"status": 200, "json": {"Key": "k"}}),
    route("POST", path + "/uploads/" + upload + "/finalize", {"status": 200, "json": finalized}),
]
json.dump({"routes": routes}, open(work + "/routes.json", "w"))
open(work + "/starter-sha", "w").write(hashlib.sha256(archive).hexdigest())
calls = [("eng_prepare_workspace", {"attemptId": task.upper()}),
         ("eng_prepare_workspace", {"attemptId": task}),
         ("eng_package_preview", {"attemptId": task}),
         ("eng_upload_package", {"attemptId": task})]
with open(work + "/calls.jsonl", "w") as out:
    for name, args in calls:
        out.write(json.dumps({"cmd": name, "args": args}) + "\n")
print(port)
PY
)

start_fake "$work/routes.json" "$port"

# One run per call: the runner answers calls concurrently, and each of these
# starts from what the one before it left.
for n in 1 2 3 4; do
  sed -n "${n}p" "$work/calls.jsonl" |
    env -i HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_DOCUMENTS_DIR="$work/docs" \
      PATH="/usr/bin:/bin" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
      VARNEX_PLATFORM_URL="$base" VARNEX_SUPABASE_URL="$base" VARNEX_SUPABASE_ANON_KEY=anon \
      "$build/varnex-invoke" > "$work/replies.$n.jsonl"
done

python3 - "$work" "$task" "$upload" <<'PY'
import hashlib, io, json, sys, zipfile
work, task, upload = sys.argv[1:4]
runs = {n: [json.loads(l) for l in open(work + "/replies.%d.jsonl" % n)] for n in range(1, 5)}
lines = [l for n in runs for l in runs[n]]
replies = {n: next((l for l in runs[n] if "n" in l), None) for n in runs}
events = [l for l in lines if l.get("event") == "eng-upload-progress"]
project = work + "/docs/Varnex/engineering-" + task[:8] + "/shop-api"
sha = open(work + "/starter-sha").read()
failed = []
def ok(n, check, what):
    reply = replies.get(n)
    if reply is None or "ok" not in reply or not check(reply["ok"]):
        failed.append("%s: %s" % (what, json.dumps(reply)))
        return None
    return reply["ok"]
record_keys = ["attemptId", "projectDir", "starterRoot", "starterSha256", "materializedAt", "starterFiles",
               "lastPackage", "receipt"]
first = ok(1, lambda v: list(v) == record_keys and v["attemptId"] == task and v["projectDir"] == project
           and v["starterSha256"] == sha and [f["path"] for f in v["starterFiles"]]
           == ["README.md", "src/app.py", "varnex.json"], "eng_prepare_workspace")
ok(2, lambda v: v == first, "eng_prepare_workspace again")
ok(3, lambda v: list(v) == ["root", "included", "excluded", "removedFromStarter", "totalBytes", "problems"]
   and [f["change"] for f in v["included"]] == ["unchanged"] * 3 and v["problems"] == [], "eng_package_preview")
result = ok(4, lambda v: list(v) == ["upload", "localSha256", "localBytes", "fileCount", "matchesLocal"]
            and v["upload"]["id"] == upload and v["fileCount"] == 3 and v["matchesLocal"] is False,
            "eng_upload_package")
if [e["payload"] for e in events] != [{"attempt_id": task, "phase": p} for p in ("packaging", "uploading", "validating")]:
    failed.append("events: " + json.dumps(events))
requests = [json.loads(l) for l in open(work + "/requests.jsonl")]
starters = [r for r in requests if r["target"].endswith("/starter")]
if len(starters) != 1:
    failed.append("starter requests: %d" % len(starters))
puts = [r for r in requests if r["method"] == "PUT"]
if len(puts) != 1:
    failed.append("storage requests: %d" % len(puts))
else:
    put = puts[0]
    import base64
    body = base64.b64decode(put["body_base64"]) if "body_base64" in put else put["body"].encode()
    names = sorted(zipfile.ZipFile(io.BytesIO(body)).namelist())
    if names != ["shop-api/README.md", "shop-api/src/app.py", "shop-api/varnex.json"]:
        failed.append("stored archive: " + json.dumps(names))
    if result and hashlib.sha256(body).hexdigest() != result["localSha256"]:
        failed.append("stored archive's digest differs from localSha256")
    headers = {k.lower(): v for k, v in put["headers"]}
    if "authorization" in headers or "cookie" in headers or headers.get("apikey") != "anon":
        failed.append("storage headers: " + json.dumps(put["headers"]))
if any("tok-1" in json.dumps(l) for l in lines if "n" not in l or "err" in l):
    failed.append("the signed address reached the page")
record = json.load(open(work + "/data/ai.varnex.desktop/eng/" + task + ".json"))
if record["lastPackage"] is None or record["lastPackage"]["uploadId"] != upload:
    failed.append("lastPackage not kept in the local record")
if failed:
    print("\n".join(failed))
    sys.exit(1)
print("the starter, preview and upload commands answered as expected")
PY
