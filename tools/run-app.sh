#!/usr/bin/env bash
# Runs Tavimor with its cloud: the desktop window when a display is present, otherwise browser
# mode served on http://localhost:PORT (PORT from the environment, 4173 by default).
#
# Without TAVIMOR_CLOUD_URL it starts the local cloud as the app's cloud, its data kept across
# runs in ${XDG_DATA_HOME:-~/.local/share}/tavimor/cloud. With it (an https:// address, or
# http:// on this machine) no local cloud starts. Either way both homes learn the address when
# they start, and the desktop window may reach that cloud and no other. Ctrl+C or SIGTERM stops
# everything this script started.
#
#   TAVIMOR_SKIP_SETUP=1      set-up has just run (the test command does it first): skip it
#   TAVIMOR_DESKTOP_PROGRAM   the desktop program to run instead of build/host/tavimor
#   TAVIMOR_LOCAL_CLOUD       the local cloud program instead of build/local-cloud/tavimor-local-cloud
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

# The API address a setting names; an origin alone gets "/api/v1". Refuses anything that would
# send the till's token and data in clear over the network.
cloud_api_address() {
  local setting=$1 pattern='^([A-Za-z]+)://([A-Za-z0-9.-]+|\[::1\])(:[0-9]{1,5})?(/[A-Za-z0-9._~/-]*)?$'
  if [[ $setting =~ $pattern ]]; then
    local scheme=${BASH_REMATCH[1],,} host=${BASH_REMATCH[2],,} port=${BASH_REMATCH[3]} path=${BASH_REMATCH[4]}
    while [[ $path == */ ]]; do path=${path%/}; done
    if [ "$scheme" = https ] || { [ "$scheme" = http ] && [[ $host =~ ^(127\.0\.0\.1|localhost|\[::1\])$ ]]; }; then
      echo "$scheme://$host$port${path:-/api/v1}"
      return 0
    fi
  fi
  echo "TAVIMOR_CLOUD_URL must be an https:// address, or http:// on this machine (127.0.0.1, localhost or [::1]); got \"$setting\"." >&2
  return 2
}

api=""
if [ -n "${TAVIMOR_CLOUD_URL:-}" ]; then
  api="$(cloud_api_address "$TAVIMOR_CLOUD_URL")" || exit 2
fi

[ "${TAVIMOR_SKIP_SETUP:-}" = 1 ] || "$repo/tools/setup.sh"

pids=()
run_dir="$(mktemp -d -t tavimor-run-XXXXXX)"
stop_all() {
  trap - INT TERM EXIT
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$run_dir"
}
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap stop_all EXIT

if [ -z "$api" ]; then
  cloud_program="${TAVIMOR_LOCAL_CLOUD:-$repo/build/local-cloud/tavimor-local-cloud}"
  [ -x "$cloud_program" ] || { echo "The local cloud is not built ($cloud_program): run tools/setup.sh first." >&2; exit 1; }
  cloud_data="${XDG_DATA_HOME:-$HOME/.local/share}/tavimor/cloud"
  mkdir -p "$cloud_data"
  "$cloud_program" --data-dir "$cloud_data" >"$run_dir/cloud.out" &
  pids+=("$!")
  # Its first line names the port the system gave it, once it accepts connections.
  for _ in $(seq 300); do
    line="$(head -n 1 "$run_dir/cloud.out")"
    if [[ $line =~ ^listening\ on\ (http://127\.0\.0\.1:[0-9]+)$ ]]; then
      api="${BASH_REMATCH[1]}/api/v1"
      break
    fi
    kill -0 "${pids[0]}" 2>/dev/null || { echo "The local cloud stopped before it was ready (data in $cloud_data)." >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$api" ] || { echo "The local cloud did not start within 30 seconds." >&2; exit 1; }
fi
echo "Cloud API at $api"

desktop_program="${TAVIMOR_DESKTOP_PROGRAM:-$repo/build/host/tavimor}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$desktop_program" ]; then
  TAVIMOR_CLOUD_URL="$api" "$desktop_program" "$@" &
  pids+=("$!")
else
  port="${PORT:-4173}"
  echo "Tavimor (browser mode) at http://localhost:$port/"
  (cd "$repo/client" && TAVIMOR_CLOUD_URL="$api" exec node_modules/.bin/vite preview --host localhost --port "$port" --strictPort) &
  pids+=("$!")
fi

# Whichever ends first (the window closed, the server or the cloud failed) ends the run.
status=0
wait -n "${pids[@]}" || status=$?
exit "$status"
