#!/bin/sh
# Runs a command inside a world of its own with an unlocked Secret Service:
#
#   tests/support/keyring_session.sh COMMAND [ARG...]
#
# The command gets a private HOME, XDG_RUNTIME_DIR (mode 0700),
# XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME, a session bus of its own
# (DBUS_SESSION_BUS_ADDRESS) and gnome-keyring on it whose login collection
# is unlocked and answers before the command starts. The bus has no service
# folders, so nothing is ever activated on it: a second keyring daemon (from
# the system's service file) cannot start beside ours, and a call that races
# ours fails at once instead of reaching a keyring without a login
# collection. Everything is removed when the command ends; its exit status is
# the helper's.
#
# When a tool is missing or the keyring does not come up, the helper says why
# on stderr and exits 77 without running the command (the callers decide
# whether that skips or fails: under CI=true it fails).
set -eu

fail() {
  echo "keyring session: $*" >&2
  exit 77
}

for tool in dbus-daemon gnome-keyring-daemon gdbus secret-tool; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed"
done
[ $# -gt 0 ] || fail "no command given"

root=$(mktemp -d "${TMPDIR:-/tmp}/varnex-keyring.XXXXXX")
bus_pid=
keyring_pid=
command_pid=
cleanup() {
  status=$?
  trap - EXIT INT TERM HUP
  for pid in $command_pid $keyring_pid $bus_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $command_pid $keyring_pid $bus_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$root"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

mkdir -m 700 "$root/runtime"
mkdir "$root/home" "$root/data" "$root/config" "$root/cache"
export HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" XDG_DATA_HOME="$root/data" \
  XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# The session bus as the system's, minus its service folders and includes.
cat > "$root/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$root/runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

# Under a loaded machine a start takes seconds; these deadlines only bound a
# start that will never come.
deadline=$(($(date +%s) + 30))
past_deadline() { [ "$(date +%s)" -gt "$deadline" ]; }

# The bus prints its address once it listens; the read through a FIFO ends
# then, or when the bus ends without one.
mkfifo "$root/address"
dbus-daemon --config-file="$root/bus.conf" --nofork --print-address=3 3>"$root/address" 2>"$root/bus.log" &
bus_pid=$!
DBUS_SESSION_BUS_ADDRESS=$(timeout 30 head -n 1 "$root/address" || true)
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "the session bus did not start within 30 s: $(cat "$root/bus.log")"
export DBUS_SESSION_BUS_ADDRESS

# --unlock creates the login keyring under XDG_DATA_HOME with this password
# and unlocks it; --foreground keeps the daemon ours to end.
printf 'test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$root/keyring.log" 2>&1 &
keyring_pid=$!
if ! gdbus wait --session --timeout 30 org.freedesktop.secrets; then
  fail "gnome-keyring-daemon did not take org.freedesktop.secrets within 30 s: $(cat "$root/keyring.log")"
fi
until locked=$(gdbus call --session --dest org.freedesktop.secrets \
                 --object-path /org/freedesktop/secrets/collection/login \
                 --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked 2>&1) &&
      [ "$locked" = "(<false>,)" ]; do
  kill -0 "$keyring_pid" 2>/dev/null || fail "gnome-keyring-daemon ended: $(cat "$root/keyring.log")"
  past_deadline && fail "the login collection is not unlocked within 30 s: $locked"
  sleep 0.05
done

# Run in the background so that a signal to the helper reaches the command
# too (through cleanup); stdin stays the command's.
exec 3<&0
"$@" <&3 3<&- &
command_pid=$!
exec 3<&-
set +e
wait "$command_pid"
status=$?
set -e
command_pid=
exit "$status"
