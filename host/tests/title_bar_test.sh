#!/usr/bin/env bash
# The page's own title bar in the real window, under Xvfb with a window manager: real mouse
# presses on the drag area and on minimize, maximize/restore and close.
#   title_bar_test.sh TAVIMOR
set -euo pipefail
host_bin=$1
for tool in Xvfb openbox xdotool xwininfo xdpyinfo dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

work=$(mktemp -d /tmp/tavimor-title-bar-XXXXXX)
xvfb_pid="" wm_pid="" session_pid=""
cleanup() {
  # Ending the host ends its session and the private bus with it; killing the session
  # instead would leave its bus daemon holding the test's output open.
  [ -f "$work/host.pid" ] && kill "$(cat "$work/host.pid")" 2>/dev/null || true
  [ -n "$session_pid" ] && wait "$session_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  remove_work_dir "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 281 340 "$work/xvfb.log" || exit 1
export DISPLAY=$display
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
write_bus_config "$work/bus.conf"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache NO_AT_BRIDGE=1 GTK_A11Y=none
dbus-run-session --config-file="$work/bus.conf" -- bash -c "\"$host_bin\" >\"$work/host.log\" 2>&1 & echo \$! >\"$work/host.pid\"; wait" &
session_pid=$!

wait_for_window "$work/host.log" || exit 1

geometry() {  # prints "X Y W H" of the window's client area
  local info
  info=$(xwininfo -id "$wid")
  echo "$(awk '/Absolute upper-left X/ {print $4}' <<<"$info") $(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")" \
       "$(awk '/^  Width:/ {print $2}' <<<"$info") $(awk '/^  Height:/ {print $2}' <<<"$info")"
}
press() {  # X Y inside the window
  xdotool mousemove --window "$wid" "$1" "$2" click 1
}
wait_for() {  # CONDITION-COMMAND WHAT; a loaded machine can take seconds to act on a press
  for _ in $(seq 200); do eval "$1" && return 0; sleep 0.1; done
  echo "$2"; exit 1
}

# The window manager may still be placing the new window: read its place once it holds still.
settled=$(geometry)
for _ in $(seq 20); do
  sleep 0.5
  now=$(geometry)
  [ "$now" = "$settled" ] && break
  settled=$now
done
read -r x0 y0 w0 h0 <<<"$settled"
echo "window at $x0,$y0 size ${w0}x$h0"

# Drag from the bar's empty middle: the window follows the pointer. The page mounts its title
# bar some time after the window maps (seconds on a loaded machine), so the drag is repeated
# until the bar is there to take it.
drag() {
  xdotool mousemove --window "$wid" 400 20 mousedown 1
  for step in $(seq 1 10); do xdotool mousemove_relative -- 15 10; sleep 0.03; done
  xdotool mouseup 1
}
moved() { [ "$(geometry | cut -d" " -f1)" != "$x0" ]; }
dragged=""
for attempt in $(seq 30); do
  drag
  for _ in $(seq 10); do moved && { dragged=1; break; }; sleep 0.1; done
  [ -n "$dragged" ] && break
done
[ -n "$dragged" ] || { echo "dragging the title bar did not move the window"; exit 1; }
read -r x1 y1 _ _ <<<"$(geometry)"
echo "dragged to $x1,$y1"

# Maximize, then restore, with the middle button of the three.
press $((w0 - 72)) 20
wait_for '[ "$(geometry | cut -d" " -f3)" -gt "$w0" ]' "maximize did not grow the window"
read -r _ _ wmax hmax <<<"$(geometry)"
echo "maximized to ${wmax}x$hmax"
press $((wmax - 72)) 20
wait_for '[ "$(geometry | cut -d" " -f3)" = "$w0" ]' "restore did not bring the window back to ${w0} wide"
echo "restored"

# Minimize: the window leaves the screen; activating it brings it back.
press $((w0 - 120)) 20
wait_for '! xdotool search --onlyvisible --name "^Tavimor$" >/dev/null 2>&1 || xprop -id "$wid" _NET_WM_STATE | grep -q HIDDEN' \
  "minimize did not hide the window"
echo "minimized"
xdotool windowactivate "$wid" 2>/dev/null || xdotool windowmap "$wid"
wait_for 'xdotool search --onlyvisible --name "^Tavimor$" >/dev/null 2>&1' "the minimized window did not come back"
sleep 1

# Close ends the process.
press $((w0 - 24)) 20
host_pid=$(cat "$work/host.pid")
wait_for '! kill -0 "$host_pid" 2>/dev/null' "close did not end the process"
echo "closed; title bar test passed"
