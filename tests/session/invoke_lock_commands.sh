#!/bin/sh
# Two clients on one session through varnex-invoke against the fake-platform
# program, signed in through a private keyring: the first starts the session
# and holds it; a second run from a copy of the program (another program
# file, as after an update) is refused with the first's pid while the first
# runs, whatever has the lock's name meanwhile (a symbolic link, a FIFO, a
# copy of the file) or the state folder's (a copy put back by a restore, to
# which the first's saves then go), and its start-up leaves a temporary a
# writer holds; once
# the first is killed, a client started before asks again and takes the
# session, and once that one has ended the next start-up takes it, still
# leaving the held temporary and removing one nobody holds. Every step waits
# for the previous one's reply line, never for a time.
#
#   tests/session/invoke_lock_commands.sh [BUILD_DIR]   (default build/debug)
#
# Needs dbus-daemon, gdbus, gnome-keyring-daemon, secret-tool and python3.
set -eu

support=$(dirname "$0")/../support
. "$support/invoke_world.sh"

python3 - "$build" "$work" "$support" <<'PY'
import fcntl, glob, json, os, shutil, struct, subprocess, sys
build, work = sys.argv[1:3]
sys.path.insert(0, sys.argv[3])
from sim_routes import routes  # noqa: E402
routes = routes()
json.dump({"routes": routes}, open(work + "/routes.json", "w"))

fake = subprocess.Popen([build + "/fake-platform", "--port", "0", "--routes", work + "/routes.json",
                         "--requests", work + "/requests.jsonl"], stdout=subprocess.PIPE, text=True)
clients = []
def end_all():
    # Whatever failed, nothing this script started outlives it.
    for proc in clients + [fake]:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=60)
import atexit
atexit.register(end_all)
base = fake.stdout.readline().strip()
env = {"HOME": work + "/home", "XDG_DATA_HOME": work + "/data", "PATH": "/usr/bin:/bin",
       "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
       "VARNEX_PLATFORM_URL": base, "VARNEX_SUPABASE_URL": base, "VARNEX_SUPABASE_ANON_KEY": "anon"}
# The second client: the same program under another file name.
os.makedirs(work + "/copy")
copy = work + "/copy/varnex-invoke"
shutil.copy2(build + "/varnex-invoke", copy)

class Client:
    def __init__(self, program):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        clients.append(self.proc)
        self.line = 0
    def call(self, cmd, args=None):
        # One call at a time: the next waits for this one's reply line.
        self.line += 1
        self.proc.stdin.write(json.dumps({"cmd": cmd, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        while True:
            text = self.proc.stdout.readline()
            if not text:
                raise SystemExit("varnex-invoke ended before answering " + cmd)
            msg = json.loads(text)
            if msg.get("n") == self.line:
                return msg
    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)

failed = []
def expect(what, got, wanted):
    if got != wanted:
        failed.append("%s: %s, expected %s" % (what, json.dumps(got), json.dumps(wanted)))

def held_temporary(path, text):
    # Held as a writer holds its temporary: an open file description write
    # lock over the whole file (struct flock: type, whence, start, len, pid).
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    os.write(fd, text.encode())
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhxxxxqqixxxx", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
    return fd

first = Client(build + "/varnex-invoke")
try:
    for cmd, args in [("join_session", {"inviteToken": "CODE"}), ("accept_consent", None), ("begin_session", None)]:
        reply = first.call(cmd, args)
        if "ok" not in reply:
            failed.append("%s: %s" % (cmd, json.dumps(reply)))
    state = glob.glob(work + "/data/*/sessions/s-1/.varnex")
    if len(state) != 1:
        raise SystemExit("no state folder of the session: %s" % state)
    state = state[0]
    lock = state + "/lock"
    expect("the first client's lock", json.load(open(lock))["pid"], first.proc.pid)
    held_path = state + "/0f8fad5b-d9cb-469f-a165-70867728950e.json.tmp"
    held = held_temporary(held_path, "a save under way")

    second = Client(copy)
    expect("recovery_status of the copy", second.call("recovery_status").get("ok"),
           {"kind": "locked", "pid": first.proc.pid})
    expect("session_status of the copy", second.call("session_status").get("ok", {}).get("status"), "idle")
    second.close()
    expect("the lock after the copy ran", json.load(open(lock))["pid"], first.proc.pid)
    expect("the held temporary after the copy ran", open(held_path).read(), "a save under way")

    # The lock's name replaced while the first runs, as a backup restore or a
    # sync tool does: the first's lock stays on a file without that name, and
    # the session is still refused. Only a copy still tells the first's pid.
    copied = work + "/lock.copy"
    shutil.copyfile(lock, copied)
    for how, pid in [("symbolic link", 0), ("FIFO", 0), ("copy", first.proc.pid)]:
        os.unlink(lock)
        if how == "symbolic link":
            os.symlink(copied, lock)
        elif how == "FIFO":
            os.mkfifo(lock, 0o600)
        else:
            shutil.copyfile(copied, lock)
        planted = os.lstat(lock)
        other = Client(copy)
        expect("recovery_status with the lock's name replaced by a " + how, other.call("recovery_status").get("ok"),
               {"kind": "locked", "pid": pid})
        expect("session_status with the lock's name replaced by a " + how,
               other.call("session_status").get("ok", {}).get("status"), "idle")
        other.close()
        expect("the " + how + " after the copy ran", (os.lstat(lock).st_ino, os.lstat(lock).st_mode),
               (planted.st_ino, planted.st_mode))

    # The whole state folder moved away and a copy put back (a backup
    # restore with cp -a) while the first runs: the copy holds none of the
    # first's locks, and a client starting now is still refused; the first's
    # next save lands whole in the folder that has the name.
    os.rename(state, state + ".moved")
    subprocess.run(["cp", "-a", state + ".moved", state], check=True)
    os.close(held)
    held = held_temporary(held_path, "a save under way")
    other = Client(copy)
    expect("recovery_status with the state folder copied back", other.call("recovery_status").get("ok"),
           {"kind": "locked", "pid": first.proc.pid})
    expect("session_status with the state folder copied back",
           other.call("session_status").get("ok", {}).get("status"), "idle")
    other.close()
    saved = first.call("write_file", {"req": {"path": "restored.txt", "content": "saved after the restore", "rev": 0}})
    expect("the first's save after the restore", saved.get("ok", {}).get("rev"), 1)
    workspace = os.path.dirname(state)
    expect("the file saved after the restore", open(workspace + "/restored.txt").read(), "saved after the restore")
    expect("its revision in the copy", json.load(open(state + "/revs.json")).get("restored.txt"), 1)
    expect("its mark in the copy", "restored.txt" in json.load(open(state + "/sync-journal.json"))["dirty_paths"], True)
    expect("its event in the copy", json.loads(open(state + "/events.jsonl").read().splitlines()[-1])["kind"],
           "file_saved")

    # A client that starts while the first holds the session and asks again
    # once the first has ended ("Check again") takes the session up.
    waiting = Client(copy)
    expect("recovery_status while the first runs", waiting.call("recovery_status").get("ok"),
           {"kind": "locked", "pid": first.proc.pid})
finally:
    first.proc.kill()
    first.proc.wait(timeout=60)

expect("recovery_status asked again once the first ended", waiting.call("recovery_status").get("ok", {}).get("kind"),
       "resume_active")
expect("session_status asked again once the first ended", waiting.call("session_status").get("ok", {}).get("status"),
       "active")
expect("the lock taken by asking again", json.load(open(lock))["pid"], waiting.proc.pid)
waiting.close()

# The first client is gone, and its lock with it.
left_path = state + "/1f8fad5b-d9cb-469f-a165-70867728950e.json.tmp"
open(left_path, "w").write("a save that was killed")
third = Client(copy)
status = third.call("recovery_status").get("ok", {})
expect("recovery_status once the first ended", status.get("kind"), "resume_active")
expect("the lock once the first ended", json.load(open(lock))["pid"], third.proc.pid)
third.close()
expect("the held temporary at a resume", open(held_path).read(), "a save under way")
expect("the unheld temporary at a resume", os.path.exists(left_path), False)
os.close(held)
fake.terminate()
fake.wait(timeout=30)

if failed:
    print("\n".join(failed))
    sys.exit(1)
print("a second client is refused while the first holds the session")
PY
