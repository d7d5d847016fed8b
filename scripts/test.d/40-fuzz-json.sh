# A libFuzzer run of a fixed number of inputs of the JSON text reader (clang build).
# New inputs go to a scratch corpus in the build folder; the checked-in seeds
# are only read.
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_json -j "$JOBS"
scratch=build/fuzz/corpus-json
mkdir -p "$scratch"
fuzz_by_count fuzz_json "${VARNEX_FUZZ_RUNS:-10000}" \
  build/fuzz/fuzz_json "$scratch" fuzz/json/corpus -dict=fuzz/json/json.dict -max_len=4096 -timeout=10
