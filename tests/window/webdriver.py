"""A small WebDriver client for WebKitGTK's driver (WebKitWebDriver).

Starts the driver on a free loopback port and one session whose browser is
our own program, so tests can run scripts in the page and take screenshots.
"""

import base64
import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Session:
    def __init__(self, binary, args=(), log=None, timeout=60):
        """`log`: a file for the output of the driver and of the program."""
        self.port = free_port()
        # A process group of its own: the driver, the program it starts and
        # the program's helpers end together (end_processes).
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            stdout=log or subprocess.DEVNULL,
            stderr=log or subprocess.DEVNULL,
            start_new_session=True,
        )
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    self.end_processes()
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.05)
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": binary, "args": list(args)},
                    "timeouts": {"script": timeout * 1000},
                }
            }
        }
        try:
            self.id = self._call("POST", "/session", caps)["sessionId"]
        except Exception:
            self.end_processes()
            raise

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.port}{path}",
            data=data,
            method=method,
            headers={"Content-Type": "application/json"},
        )
        try:
            with urllib.request.urlopen(request, timeout=120) as response:
                reply = json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as e:
            reply = json.loads(e.read() or b"{}")
            value = reply.get("value", {})
            raise WebDriverError(f"{method} {path}: {e.code} {value.get('error')}: {value.get('message')}")
        return reply.get("value")

    def execute(self, script, *args):
        """Runs a function body synchronously in the page; returns its value."""
        return self._call("POST", f"/session/{self.id}/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs a function body whose last argument is the callback to answer with."""
        return self._call("POST", f"/session/{self.id}/execute/async", {"script": script, "args": list(args)})

    def click(self, css):
        """Clicks the element as the user would: real pointer input, not a script's click()."""
        found = self._call("POST", f"/session/{self.id}/element", {"using": "css selector", "value": css})
        element = next(iter(found.values()))
        self._call("POST", f"/session/{self.id}/element/{element}/click", {})

    def send_keys(self, css, text):
        """Types `text` into the element as keyboard input (it takes the focus first)."""
        found = self._call("POST", f"/session/{self.id}/element", {"using": "css selector", "value": css})
        element = next(iter(found.values()))
        self._call("POST", f"/session/{self.id}/element/{element}/value", {"text": text})

    def url(self):
        return self._call("GET", f"/session/{self.id}/url")

    def title(self):
        return self._call("GET", f"/session/{self.id}/title")

    def window_rect(self):
        return self._call("GET", f"/session/{self.id}/window/rect")

    def set_window_rect(self, width, height):
        return self._call("POST", f"/session/{self.id}/window/rect", {"width": width, "height": height})

    def screenshot(self, path):
        png = base64.b64decode(self._call("GET", f"/session/{self.id}/screenshot"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png)

    def wait_until(self, script, *args, timeout=30, across_navigation=False):
        """Polls a script (given `args`) until it answers something truthy.
        `across_navigation`: the page is being replaced, so a poll that meets
        the old document's unload (WebDriver's "no such frame") counts as a
        "not yet" instead of a failure."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.execute(script, *args)
            except WebDriverError as e:
                if not across_navigation or "no such frame" not in str(e) or time.monotonic() > deadline:
                    raise
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise WebDriverError(f"timed out waiting for: {script}")
            time.sleep(0.1)

    def close(self, tolerate_gone=False):
        """Ends the session; `tolerate_gone`: the program may have ended already.
        Whatever the session's end says, the driver and every process it
        started are gone afterwards."""
        try:
            self._call("DELETE", f"/session/{self.id}")
        except (WebDriverError, OSError):
            if not tolerate_gone:
                raise
        finally:
            self.end_processes()

    def end_processes(self, grace=10):
        """Ends the driver's process group (the driver, the program, its helpers):
        a terminate, then a kill for whatever is left after `grace` seconds."""
        group = self.driver.pid
        try:
            os.killpg(group, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.driver.wait(grace)
        except subprocess.TimeoutExpired:
            pass
        deadline = time.monotonic() + grace
        while _group_alive(group) and time.monotonic() < deadline:
            time.sleep(0.05)
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.driver.wait()


def _group_alive(group):
    """Whether any process of the group still runs (zombies do not count)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z" and int(fields[2]) == group:
            return True
    return False
