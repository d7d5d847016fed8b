"""get_events in the client's window: the peak of the client's own process
(not the page's web process) while a session log of 63 MiB goes to the page.

Signs in through a private keyring, joins and starts a session against the
fake-platform program, appends the log to the workspace, then calls
get_events from the page and reads the client's /proc/<pid>/status: its
resident memory before the call and its high-water mark after it (the mark
reset just before). The page keeps only the number of events it got.

Run by hand, from the repository, with a release client:
    tests/support/keyring_session.sh xvfb-run -a -s "-screen 0 1600x1000x24" \
        python3 bench/events/window_events.py build/release/varnex build/debug/fake-platform [MIB]
"""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from sim_routes import KEYRING_RECORD, append_event_log, routes  # noqa: E402
from webdriver import Session  # noqa: E402
from window_test import CALL, INSTALL_PROBE, app_owner, wait_for_exit  # noqa: E402

MIB = 1 << 20

# Calls get_events and hands back only what the page got: its size, not its
# text, so WebDriver carries no copy of it.
GET_EVENTS = """
const done = arguments[arguments.length - 1];
window.__windowTest.call("get_events", {}).then((m) => done(
    Array.isArray(m.ok) ? {events: m.ok.length, last: m.ok[m.ok.length - 1]} : {reply: m}));
"""


def status(pid, key):
    for row in open(f"/proc/{pid}/status"):
        if row.startswith(key + ":"):
            return int(row.split()[1]) * 1024
    raise SystemExit(f"no {key} in /proc/{pid}/status")


def main():
    binary, fake_program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    log_mib = int(sys.argv[3]) if len(sys.argv) > 3 else 63
    work = tempfile.mkdtemp(prefix="varnex-window-events-")
    for folder in ("data", "config"):
        os.makedirs(os.path.join(work, folder))
    json.dump({"routes": routes()}, open(os.path.join(work, "routes.json"), "w"))
    fake = subprocess.Popen([fake_program, "--port", "0", "--routes", os.path.join(work, "routes.json")],
                            stdout=subprocess.PIPE, text=True)
    base = fake.stdout.readline().strip()
    subprocess.run(["secret-tool", "store", "--label=Varnex sign-in", "service", "ai.varnex.desktop",
                    "username", "supabase-session"], check=True,
                   input=KEYRING_RECORD, text=True)
    os.environ.update({"XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                       "VARNEX_PLATFORM_URL": base, "VARNEX_SUPABASE_URL": base, "VARNEX_SUPABASE_ANON_KEY": "anon",
                       "NO_AT_BRIDGE": "1"})
    log = open(os.path.join(work, "client.log"), "w")
    wait_for_exit()
    session = Session(binary, ["--automation"], log=log, timeout=300)
    try:
        session.wait_until("return document.readyState === 'complete' && !!document.getElementById('root');")
        assert session.execute(INSTALL_PROBE) == "ok", "the page has no command channel"
        for cmd, args in (("join_session", {"inviteToken": "CODE"}), ("accept_consent", {}), ("begin_session", {})):
            reply = session.execute_async(CALL, cmd, args)
            assert "ok" in reply, f"{cmd}: {reply}"
        root = os.path.join(work, "data", "ai.varnex.desktop", "sessions", "s-1")
        n = append_event_log(os.path.join(root, ".varnex", "events.jsonl"), log_mib * MIB)
        size = os.path.getsize(os.path.join(root, ".varnex", "events.jsonl"))
        pid = app_owner()[1]
        floor = status(pid, "VmRSS")
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        got = session.execute_async(GET_EVENTS)
        peak = status(pid, "VmHWM") - floor
        after = status(pid, "VmRSS") - floor
        assert got.get("events", 0) >= n, f"get_events gave {got}"
        print(f"window get_events: log {size / MIB:.1f} MiB, {got['events']} events; client peak "
              f"+{peak / MIB:.1f} MiB ({peak / size:.2f} times the log), after +{after / MIB:.1f} MiB")
    finally:
        session.close(tolerate_gone=True)
        fake.terminate()
        fake.wait(timeout=30)


if __name__ == "__main__":
    main()
