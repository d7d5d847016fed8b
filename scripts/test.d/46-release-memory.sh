# The memory of the release build's varnex-invoke while it pushes a 4 MiB
# workspace again and again, pushes a 100 MB file of source text, one of NUL
# bytes and one of escapes, reads a file of NUL bytes for the editor, hands
# a 28 MiB session log to the page and hands a 100 MiB workspace in: the
# C library's own allocator, as the candidate's client has it (the suites'
# sanitizer build keeps freed memory in pools of its own). The fake platform
# and the keyring come from the test build.
# needs: 20-core-build 45-release-build
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
for program in build/release/varnex-invoke build/debug/fake-platform; do
  [[ -x $program ]] || { echo "release memory check failed: $program is not built" >&2; exit 1; }
done
VARNEX_MEMORY_INVOKE=$PWD/build/release/varnex-invoke timeout 300 sh tests/sync_road/invoke_memory.sh build/debug
