# The client in a real window: Xvfb, a private session bus, and WebKitGTK's
# WebDriver driving the release build (a sanitizer build of a WebKit program
# does not stay drivable for long), with a Secret Service of its own for the
# sign-in of the roads through the screens, which run against the fake
# platform program of the test build. Screenshots, the client's output and the
# requests the fake received are kept in test-artifacts/window/.
# needs: 20-core-build 45-release-build
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
# Both builds are made by the stages this one needs. Nothing here builds
# again: a build that configured itself again would rewrite the files the
# core suites and the package stage read at the same time.
for program in build/release/varnex build/debug/fake-platform; do
  [[ -x $program ]] || { echo "window check failed: $program is not built" >&2; exit 1; }
done
rm -rf test-artifacts/window
export NO_AT_BRIDGE=1
export VARNEX_FAKE_PLATFORM=$PWD/build/debug/fake-platform
# The window and its driver run inside tests/support/keyring_session.sh: a
# home, session bus and unlocked keyring of this run alone, so no sign-in of
# an earlier run is found; a keyring that does not start fails the stage.
timeout 900 tests/support/keyring_session.sh \
  xvfb-run -a -s "-screen 0 1920x1200x24" python3 tests/window/window_test.py build/release/varnex test-artifacts/window
