#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it. The page is
# built again only when its inputs changed (see build_page in lib.sh), and
# the build is the client's alone: the benchmarks have their own target
# (`make bench`).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

stage deps bash scripts/install-deps.sh
if [[ -f webui/package.json ]]; then
  if page_is_current; then
    echo "=== stage page: unchanged since its last build"
  else
    stage page build_page
  fi
fi
stage configure cmake --preset release >/dev/null
stage build cmake --build --preset release -j "$JOBS"

if [[ -n ${VARNEX_NO_START:-} ]]; then exit 0; fi
exec build/release/varnex "$@"
