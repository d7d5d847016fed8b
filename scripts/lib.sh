# Shared by the run and test scripts: timed stages so the cost of each step
# stays visible in CI logs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export VARNEX_ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
export JOBS

stage() {
  local name=$1; shift
  local start=$SECONDS
  echo "=== stage $name"
  "$@"
  echo "=== stage $name: $((SECONDS - start)) s"
}

# A libFuzzer run of a fixed number of inputs, so every run checks the same
# depth whatever the machine's load: `fuzz_by_count NAME RUNS FUZZER ARGS…`.
# The time cap only guards against a run that would never end; reaching it
# before all the inputs ran fails the stage, as a shallower run is no pass.
fuzz_by_count() {
  local name=$1 runs=$2; shift 2
  local cap=${VARNEX_FUZZ_CAP_SECONDS:-900} log
  log=$(mktemp)
  echo "$name: $runs inputs (time cap $cap s)"
  local status=0
  "$@" -runs="$runs" -max_total_time="$cap" -print_final_stats=1 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
  local done_runs
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rm -f "$log"
  ((status == 0)) || return "$status"
  if [[ -z $done_runs ]] || ((done_runs < runs)); then
    echo "$name: stopped by the time cap after ${done_runs:-no} of $runs inputs" >&2
    return 1
  fi
  echo "$name: $done_runs inputs ran"
}

# The page's build is skipped when neither its inputs (its sources, its
# configuration, the lockfile) nor its output changed since the build that
# left the stamp: `build_page` builds and stamps, `page_is_current` checks.
page_stamp=build/page-inputs.sha256
page_digest() {
  local folder=$1; shift
  (cd webui && find "$folder" "$@" -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum) |
    sha256sum | cut -d' ' -f1
}
page_inputs_and_output() {
  page_digest . -path ./node_modules -prune -o -path ./dist -prune -o -path ./tests -prune -o
  page_digest dist
}
page_is_current() {
  [[ -f webui/dist/index.html && -f $page_stamp ]] && [[ $(page_inputs_and_output) == "$(<"$page_stamp")" ]]
}
build_page() {
  (cd webui && npm run --silent build)
  mkdir -p "$(dirname "$page_stamp")"
  page_inputs_and_output >"$page_stamp"
}
