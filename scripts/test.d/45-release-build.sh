# The release build of the client, with the page of this run embedded: the
# window and the package stages use it.
# needs: 25-page-build
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS"
