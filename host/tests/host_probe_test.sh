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
  rm -rf "$work"
}
trap cleanup EXIT
display=""
for n in $(seq 221 280); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
cat >"$work/bus.conf" <<'BUS'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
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
