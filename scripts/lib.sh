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
