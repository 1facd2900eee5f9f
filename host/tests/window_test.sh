#!/usr/bin/env bash
# The desktop window under its own Xvfb: size and frame, one configuration value typed into
# the settings check page and saved through plugin:core|call, found afterwards in the SQLite
# file, and a second launch that opens no second window.
#   window_test.sh TAVIMOR-CHECK-WINDOW X11_SNAPSHOT OUTPUT_DIR
set -euo pipefail
host_bin=$1 snapshot_bin=$2 out_dir=$3

for tool in Xvfb xdotool xwininfo xprop xdpyinfo sqlite3 dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

work=$(mktemp -d /tmp/tavimor-window-XXXXXX)
pids=()
session_pid=""
cleanup() {
  # Ending the host ends the session script, and with it the private bus.
  [ -f "$work/host.pid" ] && kill "$(cat "$work/host.pid")" 2>/dev/null || true
  [ -n "$session_pid" ] && wait "$session_pid" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  remove_work_dir "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 91 160 "$work/xvfb.log" || exit 1
pids+=("$xvfb_pid")
export DISPLAY=$display

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
db=$XDG_CONFIG_HOME/com.orlenvale.tavimor/tavimor.db

# One private session bus for both launches, so the second finds the first.
write_bus_config "$work/bus.conf"
export NO_AT_BRIDGE=1 GTK_A11Y=none
cat >"$work/session.sh" <<SESSION
set -u
"$host_bin" >"$work/host.log" 2>&1 &
echo \$! >"$work/host.pid"
for _ in \$(seq 300); do xdotool search --onlyvisible --name '^Tavimor\$' >/dev/null 2>&1 && break; sleep 0.1; done
for _ in \$(seq 600); do [ -f "$work/go-second" ] && break; sleep 0.1; done
# Arguments of a second launch change nothing.
timeout 20 "$host_bin" --ignored-argument "$work" >"$work/second.log" 2>&1; echo \$? >"$work/second.rc"
wait
SESSION
dbus-run-session --config-file="$work/bus.conf" -- bash "$work/session.sh" >"$work/session.log" 2>&1 &
session_pid=$!

wait_for_window "$work/host.log" || exit 1

info=$(xwininfo -id "$wid")
width=$(awk '/^  Width:/ {print $2}' <<<"$info")
height=$(awk '/^  Height:/ {print $2}' <<<"$info")
echo "window $wid: ${width}x${height}"
[ "$width" = 1200 ] && [ "$height" = 800 ] || { echo "expected 1200x800"; exit 1; }
hints=$(xprop -id "$wid" _MOTIF_WM_HINTS)
echo "$hints"
# flags has the decorations bit (2) and decorations are 0: no native title bar or frame.
grep -Eq '= 0x[0-9a-f]*[2367abef], 0x[0-9a-f]+, 0x0(,|$)' <<<"$hints" || { echo "window is decorated"; exit 1; }

value="typed-$RANDOM-$$"
stored=""
for attempt in $(seq 20); do
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --window "$wid" ctrl+a
  xdotool type --delay 20 "$value"
  xdotool key Return
  for _ in $(seq 20); do
    if [ -f "$db" ]; then
      stored=$(sqlite3 "file:$db?mode=ro" "SELECT value FROM system_configs WHERE key = 'demo'" 2>/dev/null || true)
      [ "$stored" = "\"$value\"" ] && break 2
    fi
    sleep 0.1
  done
done
mkdir -p "$out_dir"
"$snapshot_bin" "$out_dir/window.png" || echo "(no screenshot)"
[ "$stored" = "\"$value\"" ] || { echo "the typed value never reached $db (last: '$stored')"; cat "$work/host.log"; exit 1; }
echo "row found: demo = $stored"

# Hide the window (what minimizing amounts to without a window manager), then launch again:
# the running host must show it again and give it the keyboard focus.
xdotool windowunmap --sync "$wid"
xwininfo -id "$wid" | grep -q 'Map State: IsUnMapped' || { echo "the window did not hide"; exit 1; }
touch "$work/go-second"
for _ in $(seq 250); do [ -f "$work/second.rc" ] && break; sleep 0.1; done
[ -f "$work/second.rc" ] || { echo "the second launch did not end"; exit 1; }
[ "$(cat "$work/second.rc")" = 0 ] || { echo "second launch failed: $(cat "$work/second.rc")"; cat "$work/second.log"; exit 1; }
count=$(xdotool search --onlyvisible --name '^Tavimor$' | wc -l)
[ "$count" = 1 ] || { echo "expected one window, found $count"; exit 1; }
echo "second launch opened no second window"
expect_shown_and_focused "$wid" || exit 1
echo "second launch restored and focused the window"

echo "window test passed"
