#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

stage deps bash scripts/install-deps.sh
if [[ -f webui/package.json ]]; then
  stage page bash -c 'cd webui && npm run --silent build'
fi
stage configure cmake --preset release >/dev/null
stage build cmake --build --preset release -j "$JOBS"

if [[ -n ${VARNEX_NO_START:-} ]]; then exit 0; fi
if [[ -x build/release/varnex ]]; then
  exec build/release/varnex "$@"
fi
echo "built; the desktop window is not part of this build yet"
