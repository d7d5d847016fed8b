#!/usr/bin/env bash
# Review benchmark (not a test): the project page's background change check
# beside the review panel over the same connected folder of FILES files, the
# page in headless Chromium and its collection commands answered by the real
# core (varnex-invoke). Aim: the review at most 1.2 x the change check.
#
#   scripts/bench-review.sh [FILES] [RUNS]
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS" --target varnex-invoke >/dev/null
(cd webui && npm run --silent build >/dev/null)
cd webui
exec node scripts/bench-review.mjs ../build/release/varnex-invoke "${1:-3000}" "${2:-5}"
