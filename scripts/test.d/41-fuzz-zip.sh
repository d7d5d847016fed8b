# The ZIP reader's libFuzzer target, built with clang and run for a fixed
# number of inputs from the checked-in corpus. A crash, a leak, a sanitizer
# report or a slow input fails the stage; the input that did it is kept
# under build/fuzz/.
# needs: 40-fuzz-json
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Reports with function names, whichever LLVM version provides the tool.
if [[ -z ${ASAN_SYMBOLIZER_PATH:-} ]] && command -v llvm-symbolizer >/dev/null; then
  export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS" --target fuzz_zip
artifacts=build/fuzz/zip-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# New inputs go to the scratch folder, so the checked-in corpus stays as it is.
fuzz_by_count fuzz_zip "${VARNEX_FUZZ_RUNS:-50000}" \
  build/fuzz/fuzz_zip -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$artifacts/" "$work" fuzz/zip/corpus
