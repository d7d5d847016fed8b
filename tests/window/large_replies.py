"""A command's large reply in the real window: the page calls get_events over
a session log of several MiB and gets every event of it, fetched once by name
from the page's own scheme, while a small reply still comes inside the script
message's reply, and a log of 63 MiB costs the client's own process at most
half again its size. The client signs in from the keyring and starts the session
"s-1" against the fake platform program (tests/support/sim_routes.py)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from sim_routes import KEYRING_RECORD, append_event_log, routes  # noqa: E402

MIB = 1 << 20

# The page's view of one call: a digest of the value it got, so WebDriver
# carries no copy of a large one.
CALL_AND_DIGEST = r"""
const [name, args] = arguments;
const done = arguments[arguments.length - 1];
window.__windowTest.call(name, args).then((m) => {
  const ok = m.ok;
  const digest = Array.isArray(ok)
      ? {count: ok.length, first: ok[0], middle: ok[Math.floor(ok.length / 2)], last: ok[ok.length - 1]}
      : {value: ok};
  done({keys: Object.keys(m).sort(), err: m.err, digest});
});
"""
# What the client started with --automation says of each reply the page
# fetched by name; it says it before the page can have the value.
SERVED = b"served by name"


def status(pid, key):
    """A figure of /proc/<pid>/status, in bytes."""
    with open(f"/proc/{pid}/status") as f:
        for row in f:
            if row.startswith(key + ":"):
                return int(row.split()[1]) * 1024
    raise AssertionError(f"no {key} in /proc/{pid}/status")


def run_large_replies(binary, log, log_path, run, helpers):
    fake_program = os.environ.get("VARNEX_FAKE_PLATFORM") or os.path.join(
        HERE, "..", "..", "build", "debug", "fake-platform")
    if not os.access(fake_program, os.X_OK):
        run.check("the fake platform program is built", lambda: helpers.expect(False, f"{fake_program} is missing"))
        return
    work = tempfile.mkdtemp(prefix="varnex-large-replies-")
    saved = {k: os.environ.get(k) for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "VARNEX_PLATFORM_URL",
                                            "VARNEX_SUPABASE_URL", "VARNEX_SUPABASE_ANON_KEY")}
    fake = session = None
    try:
        for folder in ("data", "config"):
            os.makedirs(os.path.join(work, folder))
        with open(os.path.join(work, "routes.json"), "w") as f:
            json.dump({"routes": routes()}, f)
        fake = subprocess.Popen([fake_program, "--port", "0", "--routes", os.path.join(work, "routes.json")],
                                stdout=subprocess.PIPE, text=True)
        base = fake.stdout.readline().strip()
        subprocess.run(["secret-tool", "store", "--label=Varnex sign-in", "service", "ai.varnex.desktop",
                        "username", "supabase-session"], check=True, input=KEYRING_RECORD, text=True)
        os.environ.update({"XDG_DATA_HOME": os.path.join(work, "data"),
                           "XDG_CONFIG_HOME": os.path.join(work, "config"),
                           "VARNEX_PLATFORM_URL": base, "VARNEX_SUPABASE_URL": base,
                           "VARNEX_SUPABASE_ANON_KEY": "anon"})
        session = helpers.start(binary, log)
        session_log = os.path.join(work, "data", "ai.varnex.desktop", "sessions", "s-1", ".varnex", "events.jsonl")

        def call(name, args=None):
            log.flush()
            with open(log_path, "rb") as f:
                before = f.read().count(SERVED)
            got = session.execute_async(CALL_AND_DIGEST, name, args or {})
            with open(log_path, "rb") as f:
                got["fetched"] = f.read().count(SERVED) - before
            return got

        def a_session_log_of_several_mib_reaches_the_page_whole():
            for name, args in (("join_session", {"inviteToken": "CODE"}), ("accept_consent", {}),
                               ("begin_session", {})):
                got = call(name, args)
                helpers.expect("ok" in got["keys"], f"{name}: {got}")
            append_event_log(session_log, 6 * MIB)
            with open(session_log) as f:
                logged = [json.loads(line) for line in f if line.strip()]
            got = call("get_events")
            helpers.expect(got["keys"] == ["id", "ok"], f"the reply is {got['keys']}: {got.get('err')}")
            d = got["digest"]
            helpers.expect(d["count"] == len(logged), f"{d['count']} events for the log's {len(logged)}")
            for which, want in (("first", logged[0]), ("middle", logged[len(logged) // 2]), ("last", logged[-1])):
                helpers.expect(d[which] == want, f"the {which} event is {d[which]}, the log's is {want}")
            helpers.expect(d["last"]["payload"]["sha256"] == "ab" * 32, f"last payload {d['last']}")
            helpers.expect(got["fetched"] == 1, f"the page fetched {got['fetched']} replies by name")
            again = call("get_events")
            helpers.expect(again["digest"]["count"] == len(logged) and again["fetched"] == 1,
                           f"a second call: {again['digest']['count']} events, {again['fetched']} fetches")

        def a_log_of_63_mib_costs_the_client_at_most_half_again_its_size():
            # The client's own process, not the page's: its peak above its
            # floor while the page gets the whole log. The reply's text is
            # here once; what WebKit has taken of it on its way to the page's
            # process is given back as it goes, or the two would add up.
            append_event_log(session_log, 63 * MIB)
            size = os.path.getsize(session_log)
            pid = helpers.app_owner()[1]
            floor = status(pid, "VmRSS")
            try:
                with open(f"/proc/{pid}/clear_refs", "w") as f:
                    f.write("5")  # the peak starts again from here
            except OSError:
                pass  # the peak since the start then: it can only read higher
            got = call("get_events")
            peak = status(pid, "VmHWM") - floor
            helpers.expect(got["keys"] == ["id", "ok"] and got["fetched"] == 1,
                           f"the reply is {got['keys']}, fetched {got['fetched']} times: {got.get('err')}")
            helpers.expect(got["digest"]["last"]["payload"]["sha256"] == "ab" * 32, f"last event {got['digest']['last']}")
            print(f"      get_events of {size / MIB:.1f} MiB: the client peaked {peak / MIB:.1f} MiB above its floor"
                  f" ({peak / size:.2f} times the log)", flush=True)
            helpers.expect(peak <= 1.5 * size, f"the client peaked {peak / MIB:.1f} MiB above its floor, "
                           f"{peak / size:.2f} times the log of {size / MIB:.1f} MiB")

        def a_small_reply_comes_inside_the_message():
            got = call("auth_session")
            helpers.expect(got["keys"] == ["id", "ok"] and got["digest"]["value"]["email"] == "ana@example.com",
                           f"auth_session: {got}")
            helpers.expect(got["fetched"] == 0, f"a small reply was fetched by name {got['fetched']} times")
            refused = call("plugin:nope|x")
            helpers.expect(refused["keys"] == ["err", "id"] and refused["fetched"] == 0, f"a refusal: {refused}")

        run.check("a session log of several MiB reaches the page whole, fetched once by name",
                  a_session_log_of_several_mib_reaches_the_page_whole)
        run.check("get_events of a 63 MiB log takes the client at most half again the log above its floor",
                  a_log_of_63_mib_costs_the_client_at_most_half_again_its_size)
        run.check("a small reply and a refusal still come inside the script message's reply",
                  a_small_reply_comes_inside_the_message)
    finally:
        if session is not None:
            try:
                session.execute("window.__windowTest && window.__windowTest.call('plugin:window|close', {});")
            except Exception:  # the window may already be gone
                pass
            session.close(tolerate_gone=True)
            helpers.wait_for_exit()
        if fake is not None:
            fake.terminate()
            fake.wait(timeout=30)
        for key, value in saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        shutil.rmtree(work, ignore_errors=True)
