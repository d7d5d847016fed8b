#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
# Each step is a stage script in scripts/test.d/. A stage names the stages it
# needs on a line "# needs: A B"; every stage starts as soon as those have
# passed, so stages that do not depend on each other run side by side. Each
# stage writes to a log of its own, printed whole when the stage ends; a
# failing stage fails the run, and the stages that need it do not start.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
total_start=$SECONDS

stage deps bash scripts/install-deps.sh

logs=test-artifacts/stages
rm -rf "$logs"
mkdir -p "$logs"

declare -A needs=() state=() started=() pid_of=()
order=()
for script in scripts/test.d/*.sh; do
  [[ -e $script ]] || continue
  name=$(basename "$script" .sh)
  order+=("$name")
  needs[$name]=$(sed -n 's/^# needs: *//p' "$script" | head -n 1)
  state[$name]=waiting
done
for name in "${order[@]}"; do
  for need in ${needs[$name]}; do
    [[ -n ${state[$need]:-} ]] || { echo "stage $name needs $need, which does not exist" >&2; exit 1; }
  done
done

# Starts every waiting stage whose needs have passed; marks the ones whose
# needs failed as not run.
start_ready() {
  local name need ready
  for name in "${order[@]}"; do
    [[ ${state[$name]} == waiting ]] || continue
    ready=1
    for need in ${needs[$name]}; do
      case ${state[$need]} in
        passed) ;;
        failed|skipped) state[$name]=skipped; ready=0; break ;;
        *) ready=0 ;;
      esac
    done
    [[ $ready == 1 && ${state[$name]} == waiting ]] || continue
    echo "=== stage $name started at $((SECONDS - total_start)) s"
    started[$name]=$SECONDS
    bash "scripts/test.d/$name.sh" >"$logs/$name.log" 2>&1 </dev/null &
    pid_of[$name]=$!
    state[$name]=running
  done
}

failed=0
declare -A took=()
start_ready
while true; do
  running=0
  for name in "${order[@]}"; do [[ ${state[$name]} == running ]] && running=1; done
  ((running)) || break
  wait -n || true
  for name in "${order[@]}"; do
    [[ ${state[$name]} == running ]] || continue
    kill -0 "${pid_of[$name]}" 2>/dev/null && continue
    status=0
    wait "${pid_of[$name]}" || status=$?
    echo "=== stage $name"
    cat "$logs/$name.log"
    took[$name]=$((SECONDS - started[$name]))
    if ((status == 0)); then
      state[$name]=passed
      echo "=== stage $name: ${took[$name]} s"
    else
      state[$name]=failed
      failed=1
      echo "=== stage $name FAILED (exit $status) after ${took[$name]} s"
    fi
  done
  start_ready
done

# The end of the output is what a CI page shows first: repeat the end of each
# failed stage's log there, then one line per stage.
for name in "${order[@]}"; do
  [[ ${state[$name]} == failed ]] || continue
  echo "=== stage $name FAILED; the end of its log ($logs/$name.log):"
  tail -n 60 "$logs/$name.log"
done
for name in "${order[@]}"; do
  case ${state[$name]} in
    skipped) echo "=== stage $name not run: a stage it needs failed" ;;
    *) echo "=== stage $name ${state[$name]} in ${took[$name]} s (started at $((started[$name] - total_start)) s)" ;;
  esac
done
echo "=== all stages: $((SECONDS - total_start)) s"
passed_count=0 failed_count=0
for name in "${order[@]}"; do
  case ${state[$name]} in
    passed) passed_count=$((passed_count + 1)) ;;
    *) failed_count=$((failed_count + 1)) ;;
  esac
done
echo "stages: $passed_count passed, $failed_count failed"
exit "$failed"
