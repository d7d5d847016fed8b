# The page's command table against the native one, and every native
# command's reply against the page's declaration, through the sanitizer
# build's varnex-invoke and the loopback platform.
# needs: 20-core-build
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cd webui

runner=""
for candidate in ../build/debug/varnex-invoke ../build/release/varnex-invoke; do
  if [[ -x $candidate ]]; then runner=$candidate; break; fi
done
if [[ -z $runner ]]; then
  # Under CI a check that did not run is a failed one.
  if [[ ${CI:-} == true || ${CI:-} == 1 ]]; then
    echo "command table cross-check failed: varnex-invoke is not built (CI=${CI})" >&2
    exit 1
  fi
  echo "command table cross-check skipped: varnex-invoke is not built"
else
  # A runner that cannot list its table is a broken runner, not a skip.
  if ! listing=$("$runner" --list-commands </dev/null); then
    echo "command table cross-check failed: $runner --list-commands did not succeed" >&2
    exit 1
  fi
  node scripts/check-commands.mjs <<<"$listing"
  # Every native command's reply against the page's declaration, through the
  # runner and the loopback platform, in a world of its own with an unlocked
  # keyring (a missing tool or a keyring that does not start fails the stage).
  fake=$(dirname "$runner")/fake-platform
  VARNEX_REPLIES_NEED_KEYRING=1 ../tests/support/keyring_session.sh node scripts/check-replies.mjs "$runner" "$fake"
fi
