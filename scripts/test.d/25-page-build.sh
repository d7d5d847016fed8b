# The page's build (with its bundle sizes): the release build embeds it.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cd webui
npm run --silent build
