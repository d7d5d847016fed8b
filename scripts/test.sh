#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
# Each suite beyond the core's CTest run is a stage script in scripts/test.d/,
# run in name order; a failing stage fails the whole run.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
total_start=$SECONDS

stage deps bash scripts/install-deps.sh
for script in scripts/test.d/*.sh; do
  [[ -e $script ]] || continue
  name=$(basename "$script" .sh)
  stage "$name" bash "$script"
done
echo "=== all stages: $((SECONDS - total_start)) s"
