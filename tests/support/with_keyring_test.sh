#!/bin/sh
# The keyring helper's promises, each checked from inside a run of it:
#   owner_is_private   the Secret Service name is owned, as the command starts, by a daemon that
#                      runs in the helper's own scratch home (not the caller's);
#   no_activation      once that daemon is gone, asking the bus to start the service starts nothing.
# The caller's HOME is a scratch folder too, so a daemon the bus wrongly activates never touches a
# real keyring.
set -eu
helper="$(cd "$(dirname "$0")" && pwd)/with-keyring"
outer="$(mktemp -d)"
trap 'rm -rf "$outer" 2>/dev/null || true' EXIT

bus_call() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method "org.freedesktop.DBus.$1" "$2" 2>&1
}
owner_pid() { bus_call GetConnectionUnixProcessID org.freedesktop.secrets | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'; }
# Waits, with a bound, until the name has no owner.
wait_name_free() {
  tries=0
  while [ "$(bus_call NameHasOwner org.freedesktop.secrets)" != "(false,)" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || return 1
    sleep 0.05
  done
}

case "${1:-}" in
  owner_is_private)
    pid="$(owner_pid)"
    [ -n "$pid" ] || { echo "no owner of org.freedesktop.secrets as the command starts"; exit 1; }
    owner_home="$(tr '\0' '\n' < "/proc/$pid/environ" | sed -n 's/^HOME=//p')"
    [ "$owner_home" = "$HOME" ] || { echo "the owner runs in $owner_home, not $HOME"; exit 1; }
    exit 0 ;;
  no_activation)
    pid="$(owner_pid)"
    [ -n "$pid" ] || { echo "no owner of org.freedesktop.secrets as the command starts"; exit 1; }
    kill "$pid"
    wait_name_free || { echo "the daemon kept the name"; exit 1; }
    answer="$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.StartServiceByName org.freedesktop.secrets 0 2>&1 || true)"
    if [ "$(bus_call NameHasOwner org.freedesktop.secrets)" != "(false,)" ]; then
      echo "activation started a daemon: $answer"
      stray="$(owner_pid)"; [ -z "$stray" ] || kill "$stray"
      exit 1
    fi
    exit 0 ;;
esac

failed=0
for case_name in owner_is_private no_activation; do
  if HOME="$outer" "$helper" "$0" "$case_name"; then
    echo "ok   $case_name"
  else
    echo "FAIL $case_name"
    failed=1
  fi
done
exit "$failed"
