#!/bin/sh
# The memory of a varnex-invoke process while it works, against the
# fake-platform program, signed in through a private keyring: syncs of a
# 4 MiB workspace, of a 100 MB file of NUL bytes and of one of escapes (not
# in a sanitizer build), a get_events of a 28 MiB log, and what a 20 MiB
# reply leaves held once it is out, each measured from the process's own
# /proc/<pid>/status (the peak reset before each step).
#
#   tests/sync_road/invoke_memory.sh [BUILD_DIR]   (default build/debug)
#
# Prints one line of figures, then "memory stayed within its bounds" or the
# bounds that were passed. Needs dbus-daemon, gdbus, gnome-keyring-daemon,
# secret-tool and python3.
set -eu

support=$(dirname "$0")/../support
. "$support/invoke_world.sh"

python3 - "$build" "$work" "$support" <<'PY'
import json, os, subprocess, sys
build, work = sys.argv[1:3]
sys.path.insert(0, sys.argv[3])
from sim_routes import append_event_log, route, routes
MIB = 1 << 20
json.dump({"routes": routes(route("PATCH", "/api/sim/sessions/s-1/state", (200, {"revision": 4})))},
          open(work + "/routes.json", "w"))

# The fake keeps no bodies: 18 pushes of the workspace would only fill the
# disk with copies.
fake = subprocess.Popen([build + "/fake-platform", "--port", "0", "--routes", work + "/routes.json"],
                        stdout=subprocess.PIPE, text=True)
base = fake.stdout.readline().strip()
env = {"HOME": work + "/home", "XDG_DATA_HOME": work + "/data", "PATH": "/usr/bin:/bin",
       "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
       "VARNEX_PLATFORM_URL": base, "VARNEX_SUPABASE_URL": base, "VARNEX_SUPABASE_ANON_KEY": "anon"}
# A sanitizer build keeps freed blocks aside for a while to catch late uses;
# here they go back at once, as the C library's allocator would have them.
env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"
program = os.environ.get("VARNEX_MEMORY_INVOKE") or build + "/varnex-invoke"
runner = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
line = 0
def call(cmd, args=None):
    # One call at a time: the next waits for this one's reply.
    global line
    line += 1
    runner.stdin.write((json.dumps({"cmd": cmd, "args": args or {}}) + "\n").encode())
    runner.stdin.flush()
    while True:
        text = runner.stdout.readline()
        if not text:
            raise SystemExit("varnex-invoke ended before answering " + cmd)
        msg = json.loads(text)
        if msg.get("n") == line:
            if "ok" not in msg:
                raise SystemExit("%s: %s" % (cmd, text[:300]))
            return msg["ok"]

def status(key):
    for row in open("/proc/%d/status" % runner.pid):
        if row.startswith(key + ":"):
            return int(row.split()[1]) * 1024
    raise SystemExit("no %s in /proc/%d/status" % (key, runner.pid))
def reset_peak():
    with open("/proc/%d/clear_refs" % runner.pid, "w") as f:
        f.write("5")

failed = []
figures = []
try:
    call("join_session", {"inviteToken": "CODE"})
    call("accept_consent")
    started = call("begin_session")
    root = os.path.join(work, "data", "ai.varnex.desktop", "sessions", "s-1")

    # A workspace of 4 MiB of source text: 64 files with quotes, back-slashes
    # and line feeds, which the body escapes.
    chunk = 'const label = "row \\\\ %d";\n\tif (x) { return "y"; }\n'
    for i in range(64):
        os.makedirs(os.path.join(root, "src", "m%02d" % (i % 8)), exist_ok=True)
        text = "".join(chunk % n for n in range(64 * 1024 // len(chunk % 0)))
        with open(os.path.join(root, "src", "m%02d" % (i % 8), "f%02d.js" % i), "w") as f:
            f.write(text[:64 * 1024])
    size = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(root)
               if ".varnex" not in os.path.relpath(d, root) for n in ns)

    rev = 0
    def sync(i):
        global rev
        rev = call("write_file", {"req": {"path": "notes.txt", "content": "edit %d" % i, "rev": rev}})["rev"]
        summary = call("sync_now")
        if summary["phase"] != "synced":
            failed.append("sync %d ended %s" % (i, json.dumps(summary)))
    # The floor: the process once it has pushed a small workspace (its
    # client, its threads and its sign-in made), before the large one.
    os.rename(os.path.join(root, "src"), os.path.join(work, "src"))
    sync(0)
    os.rename(os.path.join(work, "src"), os.path.join(root, "src"))
    syncs = 18
    floor = status("VmRSS")
    reset_peak()
    for i in range(1, syncs + 1):
        sync(i)
    peak = status("VmHWM") - floor
    after = status("VmRSS") - floor
    figures.append("sync: workspace %.1f MiB, peak +%.1f MiB, after %d syncs +%.1f MiB"
                   % (size / MIB, peak / MIB, syncs, after / MIB))
    # A push holds one body of the workspace beside the snapshot's bounded
    # read-ahead, and hands the memory back after it: 12-20 MiB above the
    # floor at its peak, 2-6 MiB left, where copying the workspace five times
    # over in the arena of each worker peaked at 130 MiB and kept 115. A
    # sanitizer build's allocator keeps freed memory in pools of its own, so
    # there only the figures are shown (the release build is held to them).
    sanitized = any("libasan" in row for row in open("/proc/%d/maps" % runner.pid))
    if sanitized:
        figures[-1] += " (sanitizer build: not held to the bounds)"
    elif peak > 8 * size:
        failed.append("the syncs peaked %.1f MiB above the floor, more than 8 times the workspace" % (peak / MIB))
    if not sanitized and after > 3 * size:
        failed.append("%d syncs left %.1f MiB behind, more than 3 times the workspace" % (syncs, after / MIB))

    # One large file whose text the body escapes: 100 MB of NUL bytes (each
    # sent as \u0000, six bytes) and 100 MB of quotes, back-slashes and
    # control characters. The push holds the body, sized once from what it
    # will hold, beside the file's text as read: within that and 24 MiB of
    # the floor, where a body that grew by doubling beside a second escaped
    # copy of the text peaked at 13 times the file. Left out of a sanitizer
    # build, which would take minutes over them and is not held to bounds.
    def body_bytes(data):
        # As the client escapes: " and \ take two bytes, so do the five
        # controls with a letter of their own, any other control six.
        named = sum(data.count(c) for c in (b"\b", b"\t", b"\n", b"\f", b"\r"))
        controls = sum(data.count(bytes([c])) for c in range(0x20))
        return len(data) + data.count(b'"') + data.count(b"\\") + named + 5 * (controls - named)
    unit = b'say "\\" \x01\t\n\x1f;'
    heavy = [("zeros.bin", b"\0" * (100 * 1000 * 1000)),
             ("escapes.txt", (unit * (100 * 1000 * 1000 // len(unit) + 1))[:100 * 1000 * 1000])]
    for name, data in ([] if sanitized else heavy):
        os.rename(os.path.join(root, "src"), os.path.join(work, "src"))
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
        body = body_bytes(data)
        floor = status("VmRSS")
        reset_peak()
        sync(syncs + 1)
        peak = status("VmHWM") - floor
        os.remove(os.path.join(root, name))
        os.rename(os.path.join(work, "src"), os.path.join(root, "src"))
        figures.append("sync of %s: file %.1f MiB, body %.1f MiB, peak +%.1f MiB"
                       % (name, len(data) / MIB, body / MIB, peak / MIB))
        if peak > body + len(data) + 24 * MIB:
            failed.append("the sync of %s peaked %.1f MiB above the floor, more than its body and its text"
                          % (name, peak / MIB))

    # A log of 28 MiB, read back whole.
    log = os.path.join(root, ".varnex", "events.jsonl")
    append_event_log(log, 28 * MIB)
    log_size = os.path.getsize(log)
    floor = status("VmRSS")
    reset_peak()
    line += 1
    runner.stdin.write((json.dumps({"cmd": "get_events"}) + "\n").encode())
    runner.stdin.flush()
    reply = runner.stdout.readline()
    peak = status("VmHWM") - floor
    if not reply.startswith(b'{"n":%d,"ok":[{"seq":' % line) or not reply.endswith(b"]}\n"):
        failed.append("get_events answered " + reply[:200].decode(errors="replace"))
    figures.append("get_events: log %.1f MiB, peak +%.1f MiB (%.2f times the log)"
                   % (log_size / MIB, peak / MIB, peak / log_size))
    # The body the command writes, and nothing more of its size (0.98 times
    # the log here, 1.17 in a sanitizer build; copied on its way out, 3.97).
    if peak > 1.6 * log_size:
        failed.append("get_events peaked at %.2f times the log" % (peak / log_size))

    # A large reply's memory goes back once the reply is out. After a block
    # of 32 MiB or more is freed, the C library maps only blocks above that
    # on their own; a smaller reply comes from the heap, which kept it.
    def raw_reply(cmd):
        global line
        line += 1
        runner.stdin.write((json.dumps({"cmd": cmd}) + "\n").encode())
        runner.stdin.flush()
        return runner.stdout.readline()
    append_event_log(log, 40 * MIB)
    if not raw_reply("get_events").endswith(b"]}\n"):
        failed.append("get_events of a 40 MiB log did not answer")
    with open(log, "rb+") as f:
        f.truncate(f.read(20 * MIB).rindex(b"\n") + 1)
    log_size = os.path.getsize(log)
    floor = status("VmRSS")
    reply = raw_reply("get_events")
    # Calls are read one after another: once this one has answered, the
    # reply before it is written and gone.
    call("sync_status")
    after = status("VmRSS") - floor
    figures.append("get_events after a larger one: reply %.1f MiB, %+.1f MiB left held"
                   % (len(reply) / MIB, after / MIB))
    if len(reply) < log_size:
        failed.append("get_events of the shortened log answered " + reply[:200].decode(errors="replace"))
    if not sanitized and after > log_size / 8:
        failed.append("a reply of %.1f MiB left %.1f MiB held once it was out" % (len(reply) / MIB, after / MIB))
finally:
    runner.stdin.close()
    runner.wait(timeout=60)
    fake.terminate()
    fake.wait(timeout=30)

print("; ".join(figures))
if failed:
    print("\n".join(failed))
    sys.exit(1)
print("memory stayed within its bounds")
PY
