#!/usr/bin/env bash
# A new business set up in the desktop window under its own Xvfb, with real key presses, from
# the welcome page's "Launch System" to the signed-in frame, against a local cloud started
# here. The check page (client/tests/desktop-road) moves the focus to the road's next field on
# F2 and reports through the device's configuration rows, which this test reads from the file.
#   setup_road_test.sh TAVIMOR-CHECK-WINDOW LOCAL-CLOUD X11_SNAPSHOT OUTPUT_DIR [RUN-APP]
# With RUN-APP (tools/run-app.sh) the run command starts the cloud and the window, as a person
# would, and nothing tells the page where the cloud is but the window itself; once signed in,
# SIGTERM to the run command must end the window and the cloud.
set -euo pipefail
host_bin=$1 cloud_bin=$2 snapshot_bin=$3 out_dir=$4 run_app=${5:-}

for tool in Xvfb xdotool xwininfo xdpyinfo sqlite3 dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

work=$(mktemp -d -t tavimor-setup-road-XXXXXX)
xvfb_pid="" session_pid="" cloud_pid=""
cleanup() {
  [ -f "$work/host.pid" ] && kill "$(cat "$work/host.pid")" 2>/dev/null || true
  [ -f "$work/run.pid" ] && kill "$(cat "$work/run.pid")" 2>/dev/null || true
  [ -n "$session_pid" ] && wait "$session_pid" 2>/dev/null || true
  [ -n "$cloud_pid" ] && kill "$cloud_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  remove_work_dir "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/xvfb_session.sh"

start_xvfb 341 400 "$work/xvfb.log" || exit 1
export DISPLAY=$display
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache NO_AT_BRIDGE=1 GTK_A11Y=none
db=$XDG_CONFIG_HOME/com.orlenvale.tavimor/tavimor.db
write_bus_config "$work/bus.conf"

if [ -z "$run_app" ]; then
  # The local cloud on a port of the system's choosing; its first line names the address.
  mkfifo "$work/cloud.out"
  "$cloud_bin" --data-dir "$work/cloud" --port 0 >"$work/cloud.out" 2>"$work/cloud.log" &
  cloud_pid=$!
  exec 3<"$work/cloud.out"
  read -r -t 30 first_line <&3 || { echo "the local cloud did not start"; cat "$work/cloud.log"; exit 1; }
  cat <&3 >/dev/null &
  api="${first_line#listening on }/api/v1"
  echo "local cloud at $api"
  export TAVIMOR_CHECK_START_PATH="/tests/desktop-road.html?api=$api" TAVIMOR_CLOUD_URL=$api
  dbus-run-session --config-file="$work/bus.conf" -- bash -c "\"$host_bin\" >\"$work/host.log\" 2>&1 & echo \$! >\"$work/host.pid\"; wait" &
  session_pid=$!
  log=$work/host.log
else
  # The run command on its own: set-up has just run, the window is the check window.
  unset TAVIMOR_CLOUD_URL
  export TAVIMOR_CHECK_START_PATH="/tests/desktop-road.html" TAVIMOR_SKIP_SETUP=1 TAVIMOR_DESKTOP_PROGRAM=$host_bin \
    TAVIMOR_LOCAL_CLOUD=$cloud_bin
  dbus-run-session --config-file="$work/bus.conf" -- bash -c "echo \$\$ >\"$work/run.pid\"; exec \"$run_app\" >\"$work/run.log\" 2>&1" &
  session_pid=$!
  log=$work/run.log
  for _ in $(seq 600); do grep -q '^Cloud API at http://127.0.0.1:[0-9]*/api/v1$' "$log" 2>/dev/null && break; sleep 0.1; done
  grep -q '^Cloud API at ' "$log" || { echo "the run command printed no cloud address"; cat "$log"; exit 1; }
  grep '^Cloud API at ' "$log"
  [ -f "$XDG_DATA_HOME/tavimor/cloud/local-cloud.sqlite" ] || { echo "the cloud keeps no data in the user data folder"; exit 1; }
fi
wait_for_window "$log" || exit 1

config() {  # KEY: the stored JSON text of a configuration row, or nothing
  [ -f "$db" ] && sqlite3 "file:$db?mode=ro" "SELECT value FROM system_configs WHERE key = '$1'" 2>/dev/null || true
}
fail() {
  mkdir -p "$out_dir"
  "$snapshot_bin" "$out_dir/setup-road-failed.png" || true
  echo "$1"
  [ -f "$db" ] && sqlite3 "file:$db?mode=ro" "SELECT key, value FROM system_configs" 2>&1 | head -n 20
  tail -n 40 "$log"; exit 1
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

if [ -n "$run_app" ]; then
  run_pid=$(cat "$work/run.pid")
  children=$(ps -o pid= --ppid "$run_pid" | tr -s ' \n' ' ')
  names=$(ps -o comm= --ppid "$run_pid" | sort | tr '\n' ' ')
  echo "the run command's processes: $names"
  [[ $names == *tavimor-local* ]] || fail "the run command started no local cloud ($names)"
  [ "$(wc -w <<<"$children")" -eq 2 ] || fail "expected the cloud and the window, got: $names"
  kill -TERM "$run_pid"
  for _ in $(seq 200); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$run_pid" 2>/dev/null && fail "the run command did not end on SIGTERM"
  for pid in $children; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "process $pid ($(ps -o comm= -p "$pid")) outlived the run command"
  done
fi
echo "setup road test passed"
