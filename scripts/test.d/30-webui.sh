# The page: the hooks lint, build (with its bundle sizes), unit tests of the
# in-page logic, screen tests in headless Chromium, and the command table
# cross-check.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cd webui
npm run --silent lint
npm run --silent build
npm test --silent
npm run --silent screen

runner=""
for candidate in ../build/debug/varnex-invoke ../build/release/varnex-invoke; do
  if [[ -x $candidate ]]; then runner=$candidate; break; fi
done
if [[ -z $runner ]]; then
  echo "command table cross-check skipped: varnex-invoke is not built"
else
  # A runner that cannot list its table is a broken runner, not a skip.
  if ! listing=$("$runner" --list-commands </dev/null); then
    echo "command table cross-check failed: $runner --list-commands did not succeed" >&2
    exit 1
  fi
  node scripts/check-commands.mjs <<<"$listing"
  # Every native command's reply against the page's declaration, through the
  # runner and the loopback platform, with a Secret Service of its own.
  # Its keyring files live in a folder of this run: a keyring left by another
  # run, under another password, would not unlock.
  fake=$(dirname "$runner")/fake-platform
  keyrings=$(mktemp -d)
  trap 'rm -rf "$keyrings"' EXIT
  VARNEX_KEYRING_HOME=$keyrings VARNEX_REPLIES_NEED_KEYRING=1 dbus-run-session -- sh -c \
    'echo -n varnex | XDG_DATA_HOME=$VARNEX_KEYRING_HOME gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    exec node scripts/check-replies.mjs "$0" "$1"' "$runner" "$fake" 2> >(grep -v "dbus-daemon\|gcr-prompter\|cannot open display\|^$" >&2)
fi
