#!/usr/bin/env bash
# Runs the desktop round-trip benchmark on its own Xvfb display with a throw-away folder.
#   run_desktop_bench.sh TAVIMOR_DESKTOP_BENCH [CALLS]
set -euo pipefail
bench=$1 calls=${2:-2000}
work=$(mktemp -d /tmp/tavimor-bench-XXXXXX)
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
for n in $(seq 161 220); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
  dbus-run-session -- "$bench" "$work/config" "$calls"
