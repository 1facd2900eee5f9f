#!/usr/bin/env bash
# An update driven from the page of the real desktop host under a private Xvfb: a tampered
# package is refused, the signed one installs, and the restart runs the installed program.
#   update_probe_test.sh TAVIMOR_UPDATE_PROBE
set -euo pipefail
probe=$1
work=$(mktemp -d /tmp/tavimor-update-XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  remove_work_dir "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 341 400 "$work/xvfb.log" || exit 1
write_bus_config "$work/bus.conf"
marker=$work/relaunched
status=0
DISPLAY=$display NO_AT_BRIDGE=1 GTK_A11Y=none XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
  TAVIMOR_RELAUNCH_MARKER=$marker \
  timeout 60 dbus-run-session --config-file="$work/bus.conf" -- "$probe" "$work/config" >"$work/out.log" 2>&1 || status=$?
cat "$work/out.log"
[ "$status" = 0 ] || { echo "the probe failed (status $status)"; exit 1; }
grep -q '^tampered package refused; nothing installed$' "$work/out.log" || { echo "the tampered package was not refused"; exit 1; }
[ "$(cat "$marker" 2>/dev/null)" = relaunched ] || { echo "the installed program did not run after the restart"; exit 1; }
installed=$work/data/com.orlenvale.tavimor/updates/current/tavimor
[ -x "$installed" ] || { echo "nothing installed at $installed"; exit 1; }
echo "update probe test passed"
