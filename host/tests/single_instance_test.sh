#!/usr/bin/env bash
# Single instance without a desktop bus (a kiosk session): a second launch hands over through
# the socket beside the instance lock, opens no window of its own, and the running window,
# hidden before, is shown again with the keyboard focus.
#   single_instance_test.sh TAVIMOR
set -euo pipefail
host_bin=$1

for tool in Xvfb xdotool xwininfo xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

work=$(mktemp -d /tmp/tavimor-single-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  remove_work_dir "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 161 220 "$work/xvfb.log" || exit 1
pids+=("$xvfb_pid")
export DISPLAY=$display
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export NO_AT_BRIDGE=1 GTK_A11Y=none
# No session bus at all.
unset DBUS_SESSION_BUS_ADDRESS
command -v dbus-launch >/dev/null && { echo "dbus-launch would start a bus on demand"; exit 1; }

"$host_bin" >"$work/host.log" 2>&1 &
pids+=("$!")
wait_for_window "$work/host.log" || exit 1
lock=$XDG_CONFIG_HOME/com.orlenvale.tavimor/com.orlenvale.tavimor.lock
[ -f "$lock" ] || { echo "no instance lock at $lock"; exit 1; }

windows_before=$(xdotool search --name '^Tavimor$' | sort | tr '\n' ' ')
xdotool windowunmap --sync "$wid"
xwininfo -id "$wid" | grep -q 'Map State: IsUnMapped' || { echo "the window did not hide"; exit 1; }

status=0
timeout 20 "$host_bin" --ignored-argument "$work" >"$work/second.log" 2>&1 || status=$?
[ "$status" = 0 ] || { echo "the second launch failed ($status)"; cat "$work/second.log"; exit 1; }
windows_after=$(xdotool search --name '^Tavimor$' | sort | tr '\n' ' ')
[ "$windows_after" = "$windows_before" ] || { echo "windows before: $windows_before, after: $windows_after"; exit 1; }
echo "second launch ended and opened no window"

expect_shown_and_focused "$wid" || exit 1
echo "the running window came to the front"
echo "single instance test passed"
