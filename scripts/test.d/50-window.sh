# The client in a real window: Xvfb, a private session bus, and WebKitGTK's
# WebDriver driving the release build (a sanitizer build of a WebKit program
# does not stay drivable for long). Screenshots and the client's output are
# kept in test-artifacts/window/.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS" --target varnex
rm -rf test-artifacts/window
export NO_AT_BRIDGE=1
timeout 300 dbus-run-session -- \
  xvfb-run -a -s "-screen 0 1600x1000x24" \
  python3 tests/window/window_test.py build/release/varnex test-artifacts/window
