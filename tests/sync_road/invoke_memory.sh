#!/bin/sh
# The memory of a varnex-invoke process while it works, against the
# fake-platform program, signed in through a private keyring: syncs of a
# 4 MiB workspace, of a 100 MB file of source text, of NUL bytes and of
# escapes and a read_file of NUL bytes (not in a sanitizer build), a
# get_events of a 28 MiB log, what a
# 20 MiB reply leaves held once it is out, and the hand-in of a 100 MiB
# workspace (not in a sanitizer build), each measured from the process's
# own /proc/<pid>/status (the peak reset before each step).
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
json.dump({"routes": routes(route("PATCH", "/api/sim/sessions/s-1/state", (200, {"revision": 4})),
                            route("POST", "/api/sim/sessions/s-1/submit",
                                  (200, {"submissionId": "sub-1", "alreadySubmitted": False,
                                         "receiptHash": "rh-1"})))},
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

    # One large file: 100 MB of source text, 100 MB of NUL bytes (each sent
    # as \u0000, six bytes) and 100 MB of quotes, back-slashes and control
    # characters. The push reads the file a piece at a time into the body,
    # sized once from what it will hold: within a quarter more than the body
    # and 24 MiB of the floor, where the file's whole text beside the body
    # peaked at 2.00, 1.17 and 1.46 times the body, and a body that grew by
    # doubling beside a second escaped copy at 13 times the file. Left out
    # of a sanitizer build, which would take minutes over them and is not
    # held to bounds.
    def body_bytes(data):
        # As the client escapes: " and \ take two bytes, so do the five
        # controls with a letter of their own, any other control six.
        named = sum(data.count(c) for c in (b"\b", b"\t", b"\n", b"\f", b"\r"))
        controls = sum(data.count(bytes([c])) for c in range(0x20))
        return len(data) + data.count(b'"') + data.count(b"\\") + named + 5 * (controls - named)
    unit = b'say "\\" \x01\t\n\x1f;'
    line_unit = b'    total += price(item) * 2;  // plain source text\n'
    heavy = [("plain.txt", (line_unit * (100 * 1000 * 1000 // len(line_unit) + 1))[:100 * 1000 * 1000]),
             ("zeros.bin", b"\0" * (100 * 1000 * 1000)),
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
        figures.append("sync of %s: file %.1f MiB, body %.1f MiB, peak +%.1f MiB (%.2f times the body)"
                       % (name, len(data) / MIB, body / MIB, peak / MIB, peak / body))
        if peak > 1.25 * body + 24 * MIB:
            failed.append("the sync of %s peaked %.1f MiB above the floor, more than 1.25 times its body"
                          % (name, peak / MIB))

    # The editor's read of a file of NUL bytes: the text and its reply, six
    # bytes a byte, sized once, where the reply grown by doubling beside the
    # text peaked at 8.5 times the file.
    if not sanitized:
        zeros = os.path.join(root, "zeros.bin")
        with open(zeros, "wb") as f:
            f.write(b"\0" * (32 * MIB))
        floor = status("VmRSS")
        reset_peak()
        line += 1
        runner.stdin.write((json.dumps({"cmd": "read_file", "args": {"path": "zeros.bin"}}) + "\n").encode())
        runner.stdin.flush()
        reply = runner.stdout.readline()
        peak = status("VmHWM") - floor
        os.remove(zeros)
        figures.append("read_file of zeros.bin: file 32.0 MiB, peak +%.1f MiB (%.2f times the file)"
                       % (peak / MIB, peak / (32 * MIB)))
        if not reply.startswith(b'{"n":%d,"ok":{"path":"zeros.bin"' % line):
            failed.append("read_file answered " + reply[:200].decode(errors="replace"))
        if peak > 7.25 * 32 * MIB:
            failed.append("read_file of 32 MiB of NUL bytes peaked at %.2f times the file" % (peak / (32 * MIB)))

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

    # The hand-in of a large workspace (the state road: the workspace saved,
    # then the submission), last, since it ends the session: 96 MiB of
    # source text in 48 files beside the 4 MiB. The body is written once from
    # the files and given back after the answer: within a quarter more than
    # the body and 24 MiB at its peak, and an eighth of it once the answer
    # is in, where the snapshot, its copies and a growing dump peaked at 4.9
    # times the body and kept 2.5 to 3.2 times it.
    if not sanitized:
        os.remove(log)
        chunk = 'const label = "row \\\\ %d";\n\tif (x) { return "y"; }\n'
        block = "".join(chunk % n for n in range(2 * MIB // len(chunk % 0)))[:2 * MIB].encode()
        for i in range(48):
            folder = os.path.join(root, "large", "m%02d" % (i % 6))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "f%02d.js" % i), "wb") as f:
                f.write(block)
        body = 0
        for d, _, names in os.walk(root):
            if ".varnex" in os.path.relpath(d, root).split(os.sep):
                continue
            for n in names:
                path = os.path.join(d, n)
                rel = os.path.relpath(path, root)
                if rel != "BRIEF.md":
                    body += body_bytes(open(path, "rb").read()) + len(rel) + 6
        floor = status("VmRSS")
        reset_peak()
        receipt = call("submit", {"handoff": {"summary": "done"}, "externalAiDisclosed": False})
        peak = status("VmHWM") - floor
        call("sync_status")
        after = status("VmRSS") - floor
        figures.append("submit: body %.1f MiB, peak +%.1f MiB (%.2f times the body), +%.1f MiB held after"
                       % (body / MIB, peak / MIB, peak / body, after / MIB))
        if receipt.get("file_count", 0) < 48:
            failed.append("submit answered " + json.dumps(receipt)[:300])
        if peak > 1.25 * body + 24 * MIB:
            failed.append("submit peaked %.1f MiB above the floor, more than 1.25 times its body" % (peak / MIB))
        if after > body / 8:
            failed.append("submit left %.1f MiB held once it answered, more than an eighth of its body"
                          % (after / MIB))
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
