#!/usr/bin/env bash
# Runs the desktop round-trip benchmark on its own Xvfb display with a throw-away folder.
#   run_desktop_bench.sh TAVIMOR_DESKTOP_BENCH [CALLS]
set -euo pipefail
bench=$1 calls=${2:-2000}
work=$(mktemp -d /tmp/tavimor-bench-XXXXXX)
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null; remove_work_dir "$work"' EXIT
. "$(dirname "$0")/../tests/xvfb_session.sh"
start_xvfb 161 220 /dev/null || exit 1
DISPLAY=$display XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
  dbus-run-session -- "$bench" "$work/config" "$calls"
