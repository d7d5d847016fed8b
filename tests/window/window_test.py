"""The desktop client in a real window, driven through WebKitGTK's WebDriver.

Run under a display and a private session bus (scripts/test.d/50-window.sh):
    python3 tests/window/window_test.py BINARY ARTIFACTS_DIR

Each check prints one line; the exit status is the number of failed checks.
"""

import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from large_replies import run_large_replies  # noqa: E402
from road import run_roads, wait_for  # noqa: E402
from webdriver import Session, WebDriverError  # noqa: E402
from x11 import request_close, window_count  # noqa: E402

APP_ID = "ai.varnex.desktop"
ORIGIN = "varnex-app://localhost"

# Runs in the page: a receiver in front of the page's own, so the test can
# make calls and see events without disturbing the page.
INSTALL_PROBE = r"""
const shell = window.__VARNEX__;
if (!shell) return "no __VARNEX__";
if (!window.__windowTest) {
  let pageReceive = shell.receive;
  const waiting = new Map();
  const events = [];
  // The page's own calls, in order, with when they went and whether their
  // answer came back: an absence is then read off the calls, not a pause.
  const posts = [];
  const byId = new Map();
  // The shell's post cannot be replaced; its call event passes the window
  // on its way to the document, where the bridge takes it.
  window.addEventListener("varnex-call", (e) => {
    const m = e.detail;
    if (m && !waiting.has(m.id)) {
      const p = { name: m.name, args: m.args, at: Date.now(), answered: false };
      posts.push(p);
      byId.set(m.id, p);
    }
  }, true);
  const receive = (m) => {
    if (m && typeof m.event === "string") events.push(m);
    else if (m && byId.has(m.id)) byId.get(m.id).answered = true;
    if (m && typeof m.event !== "string" && waiting.has(m.id)) {
      const settle = waiting.get(m.id);
      waiting.delete(m.id);
      settle(m);
      return;
    }
    if (typeof pageReceive === "function") pageReceive(m);
  };
  Object.defineProperty(shell, "receive", { get: () => receive, set: (f) => { pageReceive = f; }, configurable: true });
  let next = 1000000000;
  window.__windowTest = {
    events,
    posts,
    call: (name, args) => new Promise((resolve) => {
      const id = ++next;
      waiting.set(id, resolve);
      shell.post({ id, name, args: args || {} });
    }),
  };
}
return "ok";
"""

CALL = "const done = arguments[arguments.length - 1]; window.__windowTest.call(arguments[0], arguments[1]).then(done);"


class ProbeServer:
    """A loopback HTTP server that only counts the requests it gets."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(b"reached")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()


class Run:
    def __init__(self):
        self.failures = 0

    def check(self, name, fn):
        start = time.monotonic()
        try:
            fn()
            print(f"ok    {name} ({time.monotonic() - start:.1f} s)", flush=True)
        except Exception as e:  # a check that fails must not stop the others
            self.failures += 1
            print(f"FAIL  {name}: {e}", flush=True)
            if not isinstance(e, AssertionError):
                traceback.print_exc()


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def app_running():
    out = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", f"string:{APP_ID}"],
        capture_output=True, text=True, check=True).stdout
    return "boolean true" in out


def bus(method, *args):
    return subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         f"org.freedesktop.DBus.{method}", *args], capture_output=True, text=True)


def app_owner():
    """(unique bus name, process id) of the running client, or None."""
    owner = bus("GetNameOwner", f"string:{APP_ID}")
    if owner.returncode != 0:
        return None
    name = owner.stdout.split('"')[1]
    pid = bus("GetConnectionUnixProcessID", f"string:{name}").stdout.split()[-1]
    return name, int(pid)


def wait_for_exit(timeout=30):
    deadline = time.monotonic() + timeout
    while app_running():
        if time.monotonic() > deadline:
            raise AssertionError("the client did not end after its session")
        time.sleep(0.1)


def ask_across_the_end(session, script):
    """Runs a script that makes the client end or restart. The script may
    still be answering when the process goes away, so WebDriver's failure to
    read its answer is expected; the caller waits for the event itself."""
    try:
        session.execute(script)
    except WebDriverError as e:
        if "Could not parse script result" not in str(e):
            raise


class ClientLog:
    """The client's output (driver and program write to one file); `since`
    marks where a check starts reading."""

    def __init__(self, path):
        self.path = path

    def mark(self):
        return os.path.getsize(self.path)

    def wait_for(self, text, since, timeout=30):
        """Until `text` is in the output written after `since`."""
        deadline = time.monotonic() + timeout
        while True:
            with open(self.path, "rb") as f:
                f.seek(since)
                if text.encode() in f.read():
                    return
            if time.monotonic() > deadline:
                raise AssertionError(f"the client did not say {text!r} within {timeout} s")
            time.sleep(0.05)


OPENER_LOG = "opened-links.txt"


def install_opener_probe(data_home, config_home):
    """The system's handler for web and mail links: a script that writes down what it was given."""
    apps = os.path.join(data_home, "applications")
    os.makedirs(apps, exist_ok=True)
    script = os.path.join(data_home, "opener-probe.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{os.path.join(data_home, OPENER_LOG)}'\n")
    os.chmod(script, 0o755)
    schemes = ["http", "https", "mailto", "tel"]
    with open(os.path.join(apps, "varnex-opener-probe.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Opener probe\nNoDisplay=true\n"
                f"Exec={script} %u\nMimeType={''.join(f'x-scheme-handler/{x};' for x in schemes)}\n")
    with open(os.path.join(config_home, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"x-scheme-handler/{x}=varnex-opener-probe.desktop\n"
                                                     for x in schemes))


def opened_links():
    try:
        with open(os.path.join(os.environ["XDG_DATA_HOME"], OPENER_LOG)) as f:
            return [line.rstrip("\n") for line in f if line.strip()]
    except FileNotFoundError:
        return []


PICKER = "Choose a project folder"

# The sample workspace's module under test: it writes its process id beside
# itself and never lets the tests that import it go on.
WAITING_SAMPLE = """import { writeFileSync } from "node:fs";
export const retryDelay = () => 0;
export const shouldRetry = () => false;
writeFileSync("runner.pid", String(process.pid));
await new Promise(() => setInterval(() => {}, 60000));
"""


def read_text(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except FileNotFoundError:
        return ""


def still_running(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except FileNotFoundError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def restart_in_place(session, after_the_restart=None):
    """Has the page restart the client and waits for the program to answer
    again (its bus name changes hands within one process); runs
    `after_the_restart` (if any), then closes the restarted client's window."""
    before = app_owner()
    expect(before is not None, "the client has no bus name")
    ask_across_the_end(session, "window.__windowTest.call('plugin:process|restart', {});")

    def came_back():
        owner = app_owner()
        return owner if owner is not None and owner != before else None

    after = wait_for(came_back, 60, "the client to come back")
    expect(after[1] == before[1], f"pid {before[1]} became {after[1]}: not the same process")
    if after_the_restart is not None:
        after_the_restart()
    wait_for(lambda: request_close("Varnex") == 1, 30, "the restarted client's window")
    wait_for_exit()


def start(binary, log, *args):
    # A client still running would take the new launch over as a second one.
    wait_for_exit()
    session = Session(binary, ["--automation", *args], log=log)
    session.wait_until(
        "return document.readyState === 'complete' && !!document.getElementById('root') &&"
        " document.getElementById('root').childElementCount > 0")
    expect(session.execute(INSTALL_PROBE) == "ok", "the page has no command channel")
    return session


# The file tree's icons are colour emoji. Each is drawn on a canvas in the
# page's own font and compared with the missing-glyph box (a code point no
# font has): a box draws the same pixels, a colour glyph draws coloured ones.
TREE_GLYPHS = r"""
const done = arguments[0];
const font = "32px " + getComputedStyle(document.body).fontFamily;
const draw = (text) => {
  const c = document.createElement("canvas");
  c.width = 48;
  c.height = 48;
  const g = c.getContext("2d");
  g.font = font;
  g.textBaseline = "top";
  g.fillStyle = "#000";
  g.fillText(text, 4, 4);
  return g.getImageData(0, 0, 48, 48).data;
};
const box = draw("\u{10FFFD}");
const look = (text) => {
  const d = draw(text);
  let differs = 0;
  let coloured = 0;
  for (let i = 0; i < d.length; i += 4) {
    if (d[i] !== box[i] || d[i + 1] !== box[i + 1] || d[i + 2] !== box[i + 2] || d[i + 3] !== box[i + 3]) differs++;
    if (d[i + 3] > 0 && Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 60) coloured++;
  }
  return { text, differs, coloured };
};
document.fonts.ready.then(() => done(["🐍", "📘", "📙", "📝", "⚙️", "📄"].map(look)));
"""


def file_tree_glyphs_render(s):
    looks = s.execute_async(TREE_GLYPHS)
    expect([l["text"] for l in looks if l["differs"] == 0] == [], f"drawn as the missing-glyph box: {looks}")
    expect([l["text"] for l in looks if l["coloured"] < 50] == [], f"not drawn in colour: {looks}")


def main():
    binary, artifacts = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(artifacts, exist_ok=True)
    data_home = tempfile.mkdtemp(prefix="varnex-window-")
    os.environ["XDG_DATA_HOME"] = data_home
    config_home = tempfile.mkdtemp(prefix="varnex-window-config-")
    os.environ["XDG_CONFIG_HOME"] = config_home
    install_opener_probe(data_home, config_home)
    probe = ProbeServer()
    run = Run()
    token = uuid.uuid4().hex
    link_id = str(uuid.uuid4()).upper()
    session = None
    log = open(os.path.join(artifacts, "client.log"), "w")
    said = ClientLog(os.path.join(artifacts, "client.log"))
    try:
        # VARNEX_WINDOW_ONLY=roads runs only the roads through the screens,
        # =replies only the large replies.
        only = os.environ.get("VARNEX_WINDOW_ONLY")
        if only not in ("roads", "replies"):
            session = start(binary, log)
            s = session

            def page_loads_from_the_asset_table():
                expect(s.url() == ORIGIN + "/", f"url {s.url()}")
                expect(s.title() == "Varnex", f"title {s.title()}")
                policy_blocks_inline = s.execute_async(
                    "const callback = arguments[0]; let answered = false;"
                    "const done = (v) => { if (!answered) { answered = true; callback(v); } };"
                    "document.addEventListener('securitypolicyviolation', (e) => done(e.violatedDirective), {once: true});"
                    "const el = document.createElement('script'); el.textContent = 'window.__inline = 1';"
                    "document.head.append(el); setTimeout(() => done(window.__inline ? 'ran' : 'silent'), 2000);")
                expect(policy_blocks_inline.startswith("script-src"), f"inline script: {policy_blocks_inline}")
                s.screenshot(os.path.join(artifacts, "main-window.png"))

            def sign_in_card_shows_its_brand_image():
                s.wait_until("return !!document.querySelector('.signin .brand img')", timeout=15)
                # Loaded and decoded, then two frames so the window has painted it.
                state = s.execute_async(
                    "const done = arguments[0]; const img = document.querySelector('.signin .brand img');"
                    "img.decode().then(() => requestAnimationFrame(() => requestAnimationFrame(() =>"
                    " done({src: img.currentSrc, width: img.naturalWidth, shown: img.getBoundingClientRect().width}))),"
                    " (e) => done({src: img.currentSrc, error: String(e)}));")
                expect(state.get("width", 0) > 0 and state.get("shown", 0) > 0, f"brand image {state}")
                s.screenshot(os.path.join(artifacts, "sign-in-window.png"))

            def window_has_its_sizes():
                rect = s.window_rect()
                expect((rect["width"], rect["height"]) == (1440, 900), f"opened at {rect}")
                s._call("POST", f"/session/{s.id}/window/rect", {"width": 800, "height": 500})
                rect = s.window_rect()
                expect(rect["width"] >= 1100 and rect["height"] >= 700, f"shrunk to {rect}")
                s._call("POST", f"/session/{s.id}/window/rect", {"width": 1440, "height": 900})

            def second_launch_hands_over_and_ends():
                for args in ([], [f"varnex://assignment/{link_id}"], ["one", "two"]):
                    second = subprocess.run([binary, *args], timeout=30, capture_output=True)
                    expect(second.returncode == 0, f"second launch {args} ended with {second.returncode}: "
                                                   f"{second.stderr[-400:]}")
                expect(app_running(), "the running client ended")
                expect(s.url() == ORIGIN + "/" and s.title() == "Varnex", "the window changed")
                handles = s._call("GET", f"/session/{s.id}/window/handles")
                expect(len(handles) == 1, f"windows {handles}")

            def second_launch_link_becomes_an_event_and_a_reply():
                listen = s.execute_async(CALL, "plugin:event|listen", {"event": "assignment-link"})
                expect(isinstance(listen.get("ok"), int), f"listen: {listen}")
                # The shell's own flag counts: two arguments are no link.
                flagged = subprocess.run([binary, "--automation", f"varnex://assignment/{uuid.uuid4()}"],
                                         timeout=30, capture_output=True)
                expect(flagged.returncode == 0, f"second launch with the flag ended with {flagged.returncode}")
                second = subprocess.run([binary, f"varnex://assignment/{link_id}"], timeout=30, capture_output=True)
                expect(second.returncode == 0, f"second launch ended with {second.returncode}")
                # The running client takes the launches in turn: once the
                # second's link has arrived, a link of the flagged one would
                # be there before it.
                events = s.wait_until(
                    "return window.__windowTest.events.filter((e) => e.event === 'assignment-link');", timeout=30)
                expect(events == [{"event": "assignment-link", "payload": link_id.lower()}], f"events {events}")
                taken = s.execute_async(CALL, "assignment_link_take", {})
                expect(taken.get("ok") == link_id.lower(), f"assignment_link_take: {taken}")
                again = s.execute_async(CALL, "assignment_link_take", {})
                expect("ok" in again and again["ok"] is None, f"second take: {again}")

            def unknown_command_is_not_found():
                reply = s.execute_async(CALL, "read_file_", {})
                expect(reply.get("err") == "Command read_file_ not found", f"{reply}")

            def crypto_subtle_is_available():
                digest = s.execute_async(
                    "const done = arguments[0];"
                    "crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc')).then((d) =>"
                    " done([...new Uint8Array(d)].map((b) => b.toString(16).padStart(2, '0')).join('')),"
                    " (e) => done('failed: ' + e));")
                expect(digest == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", digest)

            def network_fetch_is_blocked():
                outcome = s.execute_async(
                    "const done = arguments[1]; fetch(arguments[0]).then((r) => r.text()).then((t) => done('reached ' + t),"
                    " (e) => done('blocked ' + e.name));", probe.url + "/probe")
                expect(outcome.startswith("blocked"), outcome)
                # The probe records a request before it answers, and a fetch
                # that reached it would have been answered: no wait needed.
                expect(probe.requests == [], f"the server was reached: {probe.requests}")

            def shell_commands_outside_the_six_are_refused():
                for name in ["plugin:dialog|open", "plugin:opener|open_url", "plugin:window|set_title",
                             "plugin:event|emit"]:
                    reply = s.execute_async(CALL, name, {"url": probe.url})
                    expect(reply.get("err") == f"Command {name} not allowed", f"{name}: {reply}")
                expect(probe.requests == [], "an opener ran")

            def sub_frame_messages_are_refused():
                reply = s.execute_async(
                    "const done = arguments[0];"
                    "const f = document.createElement('iframe'); f.srcdoc = '<p>frame</p>';"
                    "f.onload = () => { const v = f.contentWindow.__VARNEX__;"
                    "  if (!v) { done({none: true}); return; }"
                    "  v.receive = (m) => { f.remove(); done(m); };"
                    "  v.post({id: 5, name: 'plugin:event|listen', args: {event: 'x'}}); };"
                    "document.body.append(f);")
                expect(reply.get("id") == 5 and str(reply.get("err", "")).startswith("message refused: "), f"{reply}")

            def page_listeners_do_not_hear_the_channel():
                heard = s.execute_async(
                    "const done = arguments[0]; const heard = [];"
                    "for (const t of ['varnex-call', 'varnex-reply']) document.addEventListener(t, () => heard.push(t));"
                    "window.__windowTest.call('auth_session', {}).then((m) => done({heard, answered: 'ok' in m}));")
                expect(heard == {"heard": [], "answered": True}, f"{heard}")

            def own_page_in_a_frame_does_not_load():
                framed = s.execute_async(
                    "const done = arguments[1]; const f = document.createElement('iframe'); f.src = arguments[0];"
                    "const look = () => { const d = f.contentDocument; const root = d && d.getElementById('root');"
                    "  const seen = {root: !!root, scripts: d ? d.scripts.length : 0}; f.remove(); done(seen); };"
                    "f.onload = look; setTimeout(look, 5000); document.body.append(f);", ORIGIN + "/")
                expect(framed == {"root": False, "scripts": 0}, f"the framed page loaded: {framed}")

            def links_open_outside_only_on_the_users_click():
                s.execute(
                    "for (const [id, href, top] of arguments[0]) { const a = document.createElement('a');"
                    "  a.id = id; a.href = href; a.textContent = id;"
                    "  a.style.cssText = `position:fixed;left:20px;top:${top}px;z-index:2147483647;"
                    "font-size:24px;background:#fff;padding:8px`; document.body.append(a); }",
                    [["probe-web", "https://example.com/by-script", 20], ["probe-mail", "mailto:someone@example.com", 90]])
                try:
                    # The client decides on each click and says so when it
                    # refuses; one at a time, so neither cancels the other.
                    for id, href in (("probe-web", "https://example.com/by-script"),
                                     ("probe-mail", "mailto:someone@example.com")):
                        since = said.mark()
                        s.execute("document.getElementById(arguments[0]).click();", id)
                        said.wait_for(f"varnex: navigation to {href} refused", since)
                    expect(opened_links() == [], f"a script's click opened {opened_links()}")
                    s.click("#probe-mail")
                    deadline = time.monotonic() + 30
                    while not opened_links() and time.monotonic() < deadline:
                        time.sleep(0.1)
                    expect(opened_links() == ["mailto:someone@example.com"], f"opened {opened_links()}")
                    expect(s.url() == ORIGIN + "/", f"the window left the page: {s.url()}")
                finally:
                    s.execute("for (const id of ['probe-web', 'probe-mail']) document.getElementById(id)?.remove();")

            def navigation_away_is_refused():
                since = said.mark()
                s.execute("location.href = arguments[0];", probe.url + "/away")
                said.wait_for(f"varnex: navigation to {probe.url}/away refused", since)
                expect(s.url() == ORIGIN + "/", f"navigated to {s.url()}")
                expect(probe.requests == [], f"the server was reached: {probe.requests}")

            def keep_local_storage():
                s.execute("localStorage.setItem('varnex-window-test', arguments[0]);", token)

            run.check("the page loads from the asset table under its policy", page_loads_from_the_asset_table)
            run.check("the sign-in card shows its brand image", sign_in_card_shows_its_brand_image)
            run.check("the window opens at 1440 x 900 and stays at least 1100 x 700", window_has_its_sizes)
            run.check("a second launch hands over to the running window and ends", second_launch_hands_over_and_ends)
            run.check("a second launch's link reaches the page as an event, then as a command's reply",
                      second_launch_link_becomes_an_event_and_a_reply)
            run.check("a name no command has is not found", unknown_command_is_not_found)
            run.check("crypto.subtle works", crypto_subtle_is_available)
            run.check("a fetch to a network host is blocked", network_fetch_is_blocked)
            run.check("shell commands outside the six are refused", shell_commands_outside_the_six_are_refused)
            run.check("a message from a sub-frame is refused", sub_frame_messages_are_refused)
            run.check("the page's own listeners do not hear the channel's calls and replies",
                      page_listeners_do_not_hear_the_channel)
            run.check("the page's own document does not load in a frame", own_page_in_a_frame_does_not_load)
            run.check("a link opens outside only on the user's click; a mail link reaches the opener",
                      links_open_outside_only_on_the_users_click)
            run.check("navigation away from the page is refused", navigation_away_is_refused)
            run.check("local storage is written", keep_local_storage)
            run.check("the file tree's emoji icons draw in colour, not as boxes", lambda: file_tree_glyphs_render(s))

            def page_holds_back_the_close_request_then_closes():
                listen = s.execute_async(CALL, "plugin:event|listen", {"event": "window-close-requested"})
                expect(isinstance(listen.get("ok"), int), f"listen: {listen}")
                expect(request_close("Varnex") == 1, "no window titled Varnex")
                events = s.wait_until(
                    "return window.__windowTest.events.filter((e) => e.event === 'window-close-requested');", timeout=15)
                expect(events == [{"event": "window-close-requested", "payload": None}], f"events {events}")
                expect(app_running() and s.url() == ORIGIN + "/", "the window closed without the page")
                # The window may be gone before the answer reaches the page.
                ask_across_the_end(s, "window.__windowTest.call('plugin:window|close', {});")
                wait_for_exit()

            run.check("the page holds the close request back, then closes the window",
                      page_holds_back_the_close_request_then_closes)
            session.close(tolerate_gone=True)
            session = None
            wait_for_exit()

            start_link = str(uuid.uuid4())

            def local_storage_survives_a_restart():
                again = start(binary, log, f"varnex://assignment/{start_link}")
                try:
                    value = again.execute("return localStorage.getItem('varnex-window-test');")
                    expect(value == token, f"after restart: {value!r}")
                    expect(again.execute(INSTALL_PROBE) == "ok", "no command channel after the restart")
                    taken = again.execute_async(CALL, "assignment_link_take", {})
                    expect(taken.get("ok") == start_link, f"the start's link: {taken}")
                    # Nobody listens now: the close request closes the window.
                    expect(request_close("Varnex") == 1, "no window titled Varnex")
                    wait_for_exit()
                finally:
                    again.close(tolerate_gone=True)

            run.check("local storage survives a restart; a start's link waits for the page; "
                      "without a listener a close request closes",
                      local_storage_survives_a_restart)

            def restart_runs_the_program_again_in_its_process():
                third = start(binary, log)
                try:
                    restart_in_place(third)
                finally:
                    third.close(tolerate_gone=True)

            run.check("a restart runs the program again in the same process", restart_runs_the_program_again_in_its_process)

            def restart_stops_the_core_before_the_program_runs_again():
                fourth = start(binary, log)
                runner = None
                try:
                    # The sample's tests wait for ever once they have said who they are.
                    pid_file = os.path.join(os.environ["XDG_DATA_HOME"], APP_ID, "sample-workspace", "runner.pid")
                    if os.path.exists(pid_file):
                        os.remove(pid_file)
                    fourth.execute("window.__windowTest.call('sample_run_tests', {content: arguments[0]});",
                                   WAITING_SAMPLE)
                    runner = int(wait_for(lambda: read_text(pid_file), 30, "the sample's tests to start"))
                    expect(still_running(runner), f"the sample's tests ({runner}) are not running")
                    # The core ends its children when it stops; a restart that
                    # replaced the process first would leave them running.
                    restart_in_place(fourth, after_the_restart=lambda: expect(
                        not still_running(runner), f"the sample's tests ({runner}) outlived the restart"))
                finally:
                    if runner is not None and still_running(runner):
                        os.kill(runner, signal.SIGKILL)
                    fourth.close(tolerate_gone=True)

            run.check("a restart stops the core first: a test run it started has ended before the program runs again",
                      restart_stops_the_core_before_the_program_runs_again)

            def folder_pickers_answer_and_never_hold_the_end():
                fifth = start(binary, log)
                try:
                    owner = app_owner()
                    expect(owner is not None, "the client has no bus name")
                    pick = ("window.__picked = []; window.__windowTest.call('projects_pick_folder', {})"
                            ".then((m) => window.__picked.push(m));")
                    # Closed the way a window manager closes it: the page's call is answered, with no folder.
                    fifth.execute(pick)
                    wait_for(lambda: request_close(PICKER) == 1, 30, "the folder picker")
                    picked = fifth.wait_until("return window.__picked.length ? window.__picked : null;", timeout=30)
                    expect(len(picked) == 1 and "ok" in picked[0] and picked[0]["ok"] is None, f"answers {picked}")
                    wait_for(lambda: window_count(PICKER) == 0, 30, "the folder picker to go")
                    # Still open when the window closes: the picker goes with the
                    # main loop and answers its waiting task, so the core's stop
                    # does not wait on it and the client ends.
                    fifth.execute(pick)
                    wait_for(lambda: window_count(PICKER) == 1, 30, "the second folder picker")
                    ask_across_the_end(fifth, "window.__windowTest.call('plugin:window|close', {});")
                    wait_for(lambda: not still_running(owner[1]), 30, "the client to end with a folder picker open")
                finally:
                    fifth.close(tolerate_gone=True)

            run.check("a folder picker closed by the window manager answers the page's call with no folder; one still "
                      "open when the window closes does not keep the client from ending",
                      folder_pickers_answer_and_never_hold_the_end)
        if only != "replies":
            run_roads(binary, log, artifacts, run, sys.modules[__name__])
        if only != "roads":
            run_large_replies(binary, log, os.path.join(artifacts, "client.log"), run, sys.modules[__name__])
    except WebDriverError as e:
        run.failures += 1
        print(f"FAIL  the client could not be driven: {e}", flush=True)
    finally:
        if session is not None:
            session.close(tolerate_gone=True)
        probe.stop()
        log.close()
        shutil.rmtree(data_home, ignore_errors=True)
        shutil.rmtree(config_home, ignore_errors=True)
    print(f"{run.failures} check(s) failed" if run.failures else "all checks passed", flush=True)
    return min(run.failures, 100)


if __name__ == "__main__":
    sys.exit(main())
