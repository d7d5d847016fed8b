# The page: build (with its bundle sizes), unit tests of the in-page logic,
# screen tests in headless Chromium, and the command table cross-check.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cd webui
npm run --silent build
npm test --silent
npm run --silent screen

runner=""
for candidate in ../build/debug/varnex-invoke ../build/release/varnex-invoke; do
  if [[ -x $candidate ]]; then runner=$candidate; break; fi
done
if [[ -z $runner ]]; then
  echo "command table cross-check skipped: varnex-invoke is not built"
elif ! listing=$("$runner" --list-commands </dev/null 2>/dev/null); then
  echo "command table cross-check skipped: varnex-invoke has no --list-commands yet"
else
  node scripts/check-commands.mjs <<<"$listing"
fi
