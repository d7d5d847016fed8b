# The page's build (with its bundle sizes): the release build embeds it.
# It always builds, and leaves the stamp that lets `make run` skip the page
# while nothing of it changes.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
build_page
