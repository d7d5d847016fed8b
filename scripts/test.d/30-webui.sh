# The page: the hooks lint, unit tests of the in-page logic and screen tests
# in headless Chromium, over the page of this run's build.
# needs: 25-page-build
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cd webui
npm run --silent lint
npm test --silent
npm run --silent screen
