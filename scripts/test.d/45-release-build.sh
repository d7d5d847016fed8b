# The release build of the client, with the page of this run embedded: the
# window and the package stages use it. The benchmark programs are compiled
# in the same build (not run), so one that no longer compiles fails here;
# they reuse the core just built, so they add only their own sources.
# It builds in the configuration stage 15 made, so the core suites' layering
# check never reads a compile database that is being written again.
# needs: 15-release-configure 25-page-build
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cmake --build --preset release --target all bench -j "$JOBS"
