#!/usr/bin/env bash
# The desktop host driven from its own page under a private Xvfb: serving rules with the
# policy header, commands and events; closing the window ends the process and closes the pools.
#   host_probe_test.sh TAVIMOR_HOST_PROBE
set -euo pipefail
probe=$1
work=$(mktemp -d /tmp/tavimor-probe-XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  remove_work_dir "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 221 280 "$work/xvfb.log" || exit 1
write_bus_config "$work/bus.conf"
status=0
DISPLAY=$display NO_AT_BRIDGE=1 GTK_A11Y=none XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
  timeout 60 dbus-run-session --config-file="$work/bus.conf" -- "$probe" "$work/config" >"$work/out.log" 2>&1 || status=$?
cat "$work/out.log"
[ "$status" = 0 ] || { echo "the probe failed or the process did not end (status $status)"; exit 1; }
grep -q '^event loop ended$' "$work/out.log" || { echo "the event loop did not end"; exit 1; }
db=$work/config/tavimor.db
[ -f "$db" ] || { echo "no database at $db"; exit 1; }
# A pool left open would leave its write-ahead log behind.
[ ! -e "$db-wal" ] || { echo "the database pool was not closed"; exit 1; }
echo "probe test passed"
