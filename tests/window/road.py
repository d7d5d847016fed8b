"""Roads through the screens in the real window, with the real core, against the
fake platform program on loopback.

The client starts with a fresh data folder, signs in the way a candidate does
(the sign-in button, the browser link caught by the opener probe, the callback
link handed over by a second launch), and then every road file's checks run in
turn, each from the signed-in Home.

A road file is tests/window/roads/road_<name>.py and defines
    ROUTES = [(method, path_with_query, [reply, ...]), ...]
    CHECKS = [("what the user sees happen", fn), ...]     # fn(road)
Replies are the fake's routes JSON ({"status": 200, "json": {...}}; the last
one answers every later request). A road's route replaces a base route of the
same method and path. A route may carry a fourth member, more keys of the
fake's route ({"advance_on": "POST /api/x/*"}). The text "{fake}" anywhere in
the routes stands for the fake's base address ("http://127.0.0.1:PORT"), for
the addresses a reply hands the client. A route's replies may instead be a
function of the replies it replaces (the base's or an earlier road's, [] when
none), so a road can put a failure between the answers other roads rely on;
`Road.poke` sends the request an "advance_on" of such a route counts, and
`Road.replies_of` reads back the replies the fake was given once every road's
routes were merged.
VARNEX_ROADS=eng,authored runs only the roads of those names (while working on one).
"""

import glob
import importlib.util
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from axe_check import AxeStates
from keyboard import expect_heading_focused
from webdriver import WebDriverError

EMAIL = "ana@example.com"
USER = {"id": "user-1", "email": EMAIL}


def ok(body, status=200):
    return {"status": status, "json": body}


# What every screen may ask for on its way to Home; roads add their own.
BASE_ROUTES = [
    ("POST", "/api/auth/desktop/exchange", [ok({"access_token": "acc-1", "refresh_token": "ref-1",
                                                "expires_at": 4102444800, "user": USER})]),
    ("POST", "/auth/v1/token?grant_type=refresh_token", [ok({"access_token": "acc-2", "token_type": "bearer",
                                                             "expires_in": 3600, "refresh_token": "ref-2",
                                                             "user": USER})]),
    ("GET", "/api/desktop/version", [ok({"minimum": "0.1.0", "latest": "0.2.1"})]),
    ("GET", "/api/sim/invitations/mine", [ok({"invitations": []})]),
    ("GET", "/api/eng/attempts", [ok({"attempts": [], "invitations": [], "inboxVerified": True})]),
    ("GET", "/api/bug-reports", [ok({"reports": []})]),
    ("GET", "/api/passport/projects", [ok({"projects": []})]),
]

HERE = os.path.dirname(os.path.abspath(__file__))


def load_roads():
    roads = []
    wanted = {w for w in os.environ.get("VARNEX_ROADS", "").split(",") if w}
    for path in sorted(glob.glob(os.path.join(HERE, "roads", "road_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        if wanted and name[len("road_"):] not in wanted:
            continue
        spec = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        roads.append((name, module))
    return roads


def merged_routes(roads):
    table = {}
    for method, path, replies in BASE_ROUTES:
        table[(method, path)] = replies
    for _, module in roads:
        for method, path, replies, *more in getattr(module, "ROUTES", []):
            if callable(replies):
                before = table.get((method, path), [])
                replies = replies(before["replies"] if isinstance(before, dict) else before)
            table[(method, path)] = {"replies": replies, **(more[0] if more else {})}
    return [{"method": m, "path": p, **(r if isinstance(r, dict) else {"replies": r})} for (m, p), r in table.items()]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FakePlatform:
    def __init__(self, program, routes, work):
        self.routes_file = os.path.join(work, "routes.json")
        self.requests_file = os.path.join(work, "requests.jsonl")
        # The port is chosen first, so replies can carry the fake's own address.
        port = free_port()
        self.url = f"http://127.0.0.1:{port}"
        with open(self.routes_file, "w") as f:
            f.write(json.dumps({"routes": routes}).replace("{fake}", self.url))
        self.process = subprocess.Popen(
            [program, "--port", str(port), "--routes", self.routes_file, "--requests", self.requests_file],
            stdout=subprocess.PIPE, text=True)
        started = self.process.stdout.readline().strip()
        if started != self.url:
            self.stop()
            raise AssertionError(f"the fake platform did not start at {self.url}: {started!r}")

    def requests(self):
        """Every request so far: method, target, path (target up to "?"), headers (pairs), body."""
        try:
            with open(self.requests_file) as f:
                recorded = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        for r in recorded:
            r["path"] = r["target"].split("?", 1)[0]
        return recorded

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Road:
    """What a road's checks drive: the window, the page's channel, the fake."""

    def __init__(self, session, fake, artifacts, data_home, expect, call_script, install_probe=None):
        self.s = session
        self.fake_url = fake.url
        self._fake = fake
        self.artifacts = artifacts
        self.data_home = data_home
        self.expect = expect
        self._call_script = call_script
        self._install_probe = install_probe
        self.axe = AxeStates()
        # Signs in from the sign-in screen as the first sign-in did (set by run_roads).
        self.sign_in = None

    def sign_in_again(self):
        """Signs in again when the road left the client signed out, from the
        sign-in screen (a fresh start of the page leads there), so the roads
        after it start signed in; a failure of the road itself is not hidden."""
        if self.call("auth_session").get("ok", {}).get("signed_in"):
            return
        if not self.s.execute("return !!document.querySelector('.signin-primary');"):
            self.reload()
        self.sign_in()

    def call(self, name, args=None):
        return self.s.execute_async(self._call_script, name, args or {})

    def requests(self):
        return self._fake.requests()

    def poke(self, path):
        """A request of the road's own to the fake (answered 404 unless routed), which
        a route's "advance_on" counts like any other."""
        try:
            urllib.request.urlopen(self.fake_url + path, timeout=10).close()
        except urllib.error.HTTPError:
            pass

    def replies_of(self, method, path):
        """The replies of the route `method` `path` as the fake has them, every road's routes merged."""
        with open(self._fake.routes_file) as f:
            routes = json.load(f)["routes"]
        return next((r["replies"] for r in routes if r["method"] == method and r["path"] == path), [])

    def screenshot(self, name):
        """The window as the user sees it once its animations have ended and it has painted;
        axe-core then checks the same state."""
        self.s.execute_async(
            "const done = arguments[0]; const t0 = performance.now();"
            "const settle = () => (document.getAnimations().some((a) => a.playState === 'running')"
            "  && performance.now() - t0 < 3000) ? setTimeout(settle, 50)"
            "  : requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"
            "settle();")
        self.s.screenshot(os.path.join(self.artifacts, f"{name}.png"))
        self.axe.check(self.s, name)

    def type(self, css, text):
        """Keyboard input into the element `css` (it takes the focus first)."""
        self.s.send_keys(css, text)

    def wait_text(self, text, timeout=15):
        return self.s.wait_until(
            "return !!document.body && document.body.innerText.includes(arguments[0]);", text, timeout=timeout)

    def click_shown(self, css, timeout=15):
        """A real click on the first element matching `css` once it is drawn and
        enabled: on a busy machine a screen just opened can hold the control
        before it is drawn, and a click then fails as not interactable."""
        marker = "data-road-target"
        self.s.wait_until(
            "const [css, marker] = arguments;"
            "document.querySelectorAll(`[${marker}]`).forEach((e) => e.removeAttribute(marker));"
            "const hit = [...document.querySelectorAll(css)].find((e) => !e.disabled && e.getClientRects().length > 0);"
            "if (hit) hit.setAttribute(marker, '1'); return !!hit;", css, marker, timeout=timeout)
        self.s.click(f"[{marker}]")

    def click_text(self, text, css="button", timeout=15):
        """A real click on the first element matching `css` whose text is `text`."""
        marker = "data-road-target"
        self.s.wait_until(
            "const [css, text, marker] = arguments;"
            "document.querySelectorAll(`[${marker}]`).forEach((e) => e.removeAttribute(marker));"
            "const hit = [...document.querySelectorAll(css)].find((e) => e.innerText.trim() === text"
            "  && !e.disabled && e.getClientRects().length > 0);"
            "if (hit) hit.setAttribute(marker, '1'); return !!hit;", css, text, marker, timeout=timeout)
        self.s.click(f"[{marker}]")

    def _reload_page(self):
        """Reloads the page; answers once the old document is gone (it carried
        a mark the new one lacks), so no wait can be met by the old page."""
        self.s.execute("window.__roadOldPage = true; location.reload();")
        self.s.wait_until("return !window.__roadOldPage;", timeout=60, across_navigation=True)

    def reload(self):
        """A fresh start of the page wherever its boot leads, with the test's channel probe back in place."""
        self._reload_page()
        self.s.wait_until("return document.readyState === 'complete' && !!window.__VARNEX__;", timeout=30)
        self.expect(self.s.execute(self._install_probe) == "ok", "no command channel after the reload")

    def home(self, install_probe):
        """Back to the signed-in Home, as after a fresh start of the page."""
        self._reload_page()
        # A submitted session boots into its receipt, whose "Return home" leads to Home.
        where = self.s.wait_until(
            "if (document.readyState !== 'complete') return null;"
            "if (document.querySelector('nav.sidebar')) return 'home';"
            "return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'Return home')"
            "  ? 'receipt' : null;", timeout=30)
        if where == "receipt":
            self.click_text("Return home")
            self.s.wait_until("return !!document.querySelector('nav.sidebar');", timeout=30)
        self.expect(self.s.execute(install_probe) == "ok", "no command channel after the reload")


def wait_for(fn, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def run_roads(binary, log, artifacts, run, helpers):
    """Signs in through the page, then runs every road's checks (each a line of `run`)."""
    fake_program = os.environ.get("VARNEX_FAKE_PLATFORM") or os.path.join(
        os.path.dirname(HERE), "..", "build", "debug", "fake-platform")
    if not os.access(fake_program, os.X_OK):
        run.check("the fake platform program is built", lambda: helpers.expect(False, f"{fake_program} is missing"))
        return
    roads = load_roads()
    work = tempfile.mkdtemp(prefix="varnex-roads-")
    data_home = os.path.join(work, "data")
    config_home = os.path.join(work, "config")
    os.makedirs(data_home)
    os.makedirs(config_home)
    saved = {k: os.environ.get(k) for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "VARNEX_PLATFORM_URL",
                                            "VARNEX_SUPABASE_URL", "VARNEX_SUPABASE_ANON_KEY")}
    fake = None
    session = None
    try:
        fake = FakePlatform(fake_program, merged_routes(roads), work)
        os.environ.update({"XDG_DATA_HOME": data_home, "XDG_CONFIG_HOME": config_home,
                           "VARNEX_PLATFORM_URL": fake.url, "VARNEX_SUPABASE_URL": fake.url,
                           "VARNEX_SUPABASE_ANON_KEY": "anon-key"})
        helpers.install_opener_probe(data_home, config_home)
        session = helpers.start(binary, log)
        road = Road(session, fake, artifacts, data_home, helpers.expect, helpers.CALL, helpers.INSTALL_PROBE)

        def sign_in_through_the_browser():
            s = session
            # A returning candidate: onboarding was done on this computer before.
            s.execute("localStorage.setItem(arguments[0], '{}');", f"varnex-onboarding-{EMAIL}")
            s.wait_until("return !!document.querySelector('.signin-primary');", timeout=15)
            links_before = len(helpers.opened_links())
            exchanges_before = len([r for r in fake.requests() if r.get("path") == "/api/auth/desktop/exchange"])
            s.click(".signin-primary")
            expect_heading_focused(road, "Continue in your browser")
            link = wait_for(lambda: next((u for u in helpers.opened_links()[links_before:] if "state=" in u), None), 15,
                            "the browser to be opened at the sign-in page")
            state = urllib.parse.parse_qs(urllib.parse.urlsplit(link).query).get("state", [""])[0]
            helpers.expect(state, f"no state in {link}")
            handed = subprocess.run([binary, f"varnex://auth/callback?code=code-1&state={state}"],
                                    timeout=30, capture_output=True)
            helpers.expect(handed.returncode == 0, f"the callback launch ended with {handed.returncode}")
            s.wait_until("return !!document.querySelector('nav.sidebar, .sim-topbar');", timeout=20)
            helpers.expect(road.call("auth_session").get("ok", {}).get("email") == EMAIL, "not signed in")
            exchanged = [r for r in fake.requests() if r.get("path") == "/api/auth/desktop/exchange"]
            helpers.expect(len(exchanged) == exchanges_before + 1, f"exchanges: {len(exchanged) - exchanges_before}")

        def first_sign_in():
            sign_in_through_the_browser()
            session.wait_until("return !!document.querySelector('nav.sidebar');", timeout=20)
            road.screenshot("road-home-signed-in")

        # A road that signs out (or loses its sign-in) signs in again the same way.
        road.sign_in = sign_in_through_the_browser

        run.check("roads: a candidate signs in through the browser and lands on Home", first_sign_in)
        for name, module in roads:
            for title, fn in getattr(module, "CHECKS", []):
                def one(fn=fn):
                    road.home(helpers.INSTALL_PROBE)
                    fn(road)
                run.check(f"{name[len('road_'):]}: {title}", one)
        run.check(f"axe-core finds no WCAG 2.1 A or AA violation in {road.axe.checked} checks of the states the roads "
                  "photographed, at 1920 × 1080 and at 1100 × 700", lambda: road.axe.report(helpers.expect))
    except (WebDriverError, AssertionError) as e:
        run.failures += 1
        print(f"FAIL  roads: {e}", flush=True)
    finally:
        if session is not None:
            try:
                session.execute("window.__windowTest && window.__windowTest.call('plugin:window|close', {});")
            except (WebDriverError, OSError):
                pass
            session.close(tolerate_gone=True)
            helpers.wait_for_exit()
        if fake is not None:
            fake.stop()
            if os.path.exists(fake.requests_file):
                shutil.copy(fake.requests_file, os.path.join(artifacts, "road-requests.jsonl"))
        for key, value in saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        shutil.rmtree(work, ignore_errors=True)
