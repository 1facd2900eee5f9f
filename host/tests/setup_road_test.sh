#!/usr/bin/env bash
# A new business set up in the desktop window under its own Xvfb, with real key presses, from
# the welcome page's "Launch System" to the signed-in frame, against a local cloud started
# here. The check page (client/tests/desktop-road) moves the focus to the road's next field on
# F2 and reports through the device's configuration rows, which this test reads from the file.
#   setup_road_test.sh TAVIMOR-CHECK-WINDOW LOCAL-CLOUD X11_SNAPSHOT OUTPUT_DIR
set -euo pipefail
host_bin=$1 cloud_bin=$2 snapshot_bin=$3 out_dir=$4

for tool in Xvfb xdotool xwininfo xdpyinfo sqlite3 dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

work=$(mktemp -d -t tavimor-setup-road-XXXXXX)
xvfb_pid="" session_pid="" cloud_pid=""
cleanup() {
  [ -f "$work/host.pid" ] && kill "$(cat "$work/host.pid")" 2>/dev/null || true
  [ -n "$session_pid" ] && wait "$session_pid" 2>/dev/null || true
  [ -n "$cloud_pid" ] && kill "$cloud_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  remove_work_dir "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/xvfb_session.sh"

# The local cloud on a port of the system's choosing; its first line names the address.
mkfifo "$work/cloud.out"
"$cloud_bin" --data-dir "$work/cloud" --port 0 >"$work/cloud.out" 2>"$work/cloud.log" &
cloud_pid=$!
exec 3<"$work/cloud.out"
read -r -t 30 first_line <&3 || { echo "the local cloud did not start"; cat "$work/cloud.log"; exit 1; }
cat <&3 >/dev/null &
api="${first_line#listening on }/api/v1"
echo "local cloud at $api"

start_xvfb 341 400 "$work/xvfb.log" || exit 1
export DISPLAY=$display
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache NO_AT_BRIDGE=1 GTK_A11Y=none
export TAVIMOR_CHECK_START_PATH="/tests/desktop-road.html?api=$api"
db=$XDG_CONFIG_HOME/com.orlenvale.tavimor/tavimor.db
write_bus_config "$work/bus.conf"
dbus-run-session --config-file="$work/bus.conf" -- bash -c "\"$host_bin\" >\"$work/host.log\" 2>&1 & echo \$! >\"$work/host.pid\"; wait" &
session_pid=$!
wait_for_window "$work/host.log" || exit 1

config() {  # KEY: the stored JSON text of a configuration row, or nothing
  [ -f "$db" ] && sqlite3 "file:$db?mode=ro" "SELECT value FROM system_configs WHERE key = '$1'" 2>/dev/null || true
}
fail() {
  mkdir -p "$out_dir"
  "$snapshot_bin" "$out_dir/setup-road-failed.png" || true
  echo "$1"
  [ -f "$db" ] && sqlite3 "file:$db?mode=ro" "SELECT key, value FROM system_configs" 2>&1 | head -n 20
  tail -n 40 "$work/host.log"; exit 1
}
# F2, then wait until the page says it focused the road's next field (they are numbered from 1
# in the page's list, in the order used below); a loaded machine can take seconds per step.
step=0
focus() {  # SELECTOR, for the messages
  local _
  step=$((step + 1))
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key F2
  for _ in $(seq 600); do [ "$(config desktop_road_focus)" = "\"$step\"" ] && return 0; sleep 0.1; done
  fail "the page never focused $1, step $step (last: $(config desktop_road_focus))"
}
type_into() {  # SELECTOR TEXT
  focus "$1"
  xdotool type --delay 30 "$2"
}
press() {  # SELECTOR
  focus "$1"
  xdotool key Return
}

for _ in $(seq 600); do [ "$(config desktop_road_focus)" = '"ready"' ] && break; sleep 0.1; done
[ "$(config desktop_road_focus)" = '"ready"' ] || fail "the page never started listening for keys"
email="desk-$RANDOM-$$@example.test"
press '#launch-system'
press 'button:has-text("Setup New Store")'
press '#setup-choice-register'
type_into '#store-name' 'Desktop Pharmacy'
type_into '#register-email' "$email"
type_into '#register-phone' '08012345678'
type_into '#register-password' 'desk password 42'
type_into '#register-confirm' 'desk password 42'
type_into '#first-name' 'Dayo'
type_into '#last-name' 'Ade'
type_into '#register-username' 'DeskAdmin'
type_into '#register-form input[aria-label^="Secure PIN"]' '4826'
press '#complete-setup'

for _ in $(seq 600); do [ "$(config desktop_road_signed_in)" = '"deskadmin"' ] && break; sleep 0.1; done
[ "$(config desktop_road_signed_in)" = '"deskadmin"' ] || fail "the road did not end signed in (got '$(config desktop_road_signed_in)')"
mkdir -p "$out_dir"
"$snapshot_bin" "$out_dir/setup-road-signed-in.png" || echo "(no screenshot)"

store=$(sqlite3 "file:$db?mode=ro" "SELECT name || '|' || is_initialized FROM stores")
admin=$(sqlite3 "file:$db?mode=ro" "SELECT username || '|' || role || '|' || (pin LIKE '\$2%') FROM users WHERE _deleted = 0")
echo "store: $store; administrator: $admin"
[ "$store" = 'Desktop Pharmacy|1' ] || fail "unexpected store row: $store"
[ "$admin" = 'deskadmin|admin|1' ] || fail "unexpected administrator row: $admin"
if grep -q '4826\|desk password' "$db" 2>/dev/null; then fail "a PIN or password reached the database file in the clear"; fi
echo "setup road test passed"
