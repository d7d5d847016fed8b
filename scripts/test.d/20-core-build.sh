# The sanitizer build: the core, its suites and the programs the other
# stages drive (varnex-invoke, fake-platform).
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$JOBS"
