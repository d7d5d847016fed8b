# Sourced by the varnex-invoke scripts of the suites (after `set -eu`, with
# the build folder as the script's first argument, default build/debug, and
# $support naming this folder when the script is not one folder below tests/):
# runs the script again inside tests/support/keyring_session.sh (a private
# home, session bus and unlocked keyring), then gives it
#   $build   the build folder
#   $work    a temporary folder with home, data, docs and bin in it, removed
#            at exit together with the fake platform
#   a sign-in of user-1 in that keyring, whose renewal the fake platform's
#            routes answer
#   start_fake ROUTES [PORT]   starts fake-platform with the routes file, recording
#            requests to $work/requests.jsonl; sets $base to its address.
if [ "${VARNEX_INVOKE_INNER:-}" != 1 ]; then
  build=$(cd "${1:-build/debug}" && pwd)
  export VARNEX_INVOKE_INNER=1 VARNEX_INVOKE_BUILD="$build"
  exec /bin/sh "${support:-$(dirname "$0")/../support}/keyring_session.sh" /bin/sh "$0"
fi

build=$VARNEX_INVOKE_BUILD
work=$(mktemp -d)
fake_pid=
cleanup() {
  if [ -n "$fake_pid" ]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/data" "$work/docs" "$work/bin"

printf '%s' '{"refresh_token":"stored-refresh","email":"ana@example.com","user_id":"user-1"}' |
  secret-tool store --label="Varnex sign-in" service ai.varnex.desktop username supabase-session

start_fake() {
  # The fake's one line of output, its address, comes through a FIFO: the read
  # ends when the line is written; the time-out only ends a start that never comes.
  rm -f "$work/address"
  mkfifo "$work/address"
  "$build/fake-platform" --port "${2:-0}" --routes "$1" --requests "$work/requests.jsonl" > "$work/address" &
  fake_pid=$!
  base=$(timeout 60 head -n 1 "$work/address" || true)
}
