# The release build's configuration alone: the layering check of the core
# suites reads its compile database beside the sanitizer build's, and the
# release build stage builds in it without configuring again.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cmake --preset release >/dev/null
