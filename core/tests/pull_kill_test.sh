#!/usr/bin/env bash
# A till killed (SIGKILL) at random moments while it applies a large pulled page: the database
# file stays sound, and the page is there with its window's cursor, or neither is.
#   pull_kill_test.sh TAVIMOR_CLI
# PULL_KILL_ROUNDS (default 100) sets the number of kills; PULL_KILL_SEED repeats a run.
set -euo pipefail
cli=$1
rounds=${PULL_KILL_ROUNDS:-100}
seed=${PULL_KILL_SEED:-$(( $(date +%s) % 32768 ))}
RANDOM=$seed
echo "seed $seed, $rounds rounds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rows=480  # one page, kept under the longest argument a command line takes
page=$(
  printf '{"changes":{"products":['
  for ((i = 0; i < rows; i++)); do
    [ "$i" -gt 0 ] && printf ','
    printf '{"id":"k-%04d","name":"Killed page product %d","selling_price":%d,"store_id":"store-k","updated_at":"2026-12-01T10:00:%02d.%03dZ","_version":2,"_deleted":false}' \
      "$i" "$i" "$i" $((i / 1000)) $((i % 1000))
  done
  printf ']},"server_timestamp":"2026-12-01T11:00:00.000Z","has_more":{"products":true}}'
)
last_id=$(printf 'k-%04d' $((rows - 1)))

template="$work/template"
mkdir -p "$template"
call() { printf '{"op":"%s","args":%s}' "$1" "$2"; }
begun=$("$cli" --config-dir "$template" invoke 'plugin:core|call' "$(call initDatabase '[]')" \
  'plugin:core|call' "$(call beginPull '[{"id":"run-k","storeId":"store-k"},{}]')" | sed -n 2p)
state=$(sed -E 's/^\{"ok":\{"result":\{"state":(.*),"request":.*$/\1/' <<<"$begun")
[[ "$state" == \{* ]] || { echo "could not read the pull state: $begun"; exit 1; }
db=$(cd "$template" && ls ./*.db 2>/dev/null | head -1)
[ -n "$db" ] || { echo "no database file in the configuration folder"; ls -la "$template"; exit 1; }
sqlite3 "$template/$db" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null

apply=$(call applyPullPage "[$state,$page]")
active=$(call setActiveStoreId '["store-k"]')
# exec, so the background job's id is the till's own and the kill reaches it.
run_once() {
  local dir=$1
  exec "$cli" --config-dir "$dir" invoke 'plugin:core|call' "$active" 'plugin:core|call' "$apply" >"$dir/out" 2>&1
}

# How long one uninterrupted application takes, so kills spread over all of it.
full="$work/full"
cp -r "$template" "$full"
started=$(date +%s%N)
(run_once "$full")
span_us=$(( ($(date +%s%N) - started) / 1000 ))
grep -q '"pulled":'"$rows" "$full/out" || { echo "the page did not apply:"; head -c 600 "$full/out"; exit 1; }
echo "one application takes ${span_us} us"

landed=0 absent=0
for ((round = 1; round <= rounds; round++)); do
  dir="$work/round"
  rm -rf "$dir"
  cp -r "$template" "$dir"
  delay_us=$(( (RANDOM * 32768 + RANDOM) % (span_us + 1) ))
  (run_once "$dir") &
  pid=$!
  sleep "$(printf '0.%06d' "$delay_us")" 2>/dev/null || sleep 0
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check=$(sqlite3 "$dir/$db" "PRAGMA integrity_check;")
  [ "$check" = "ok" ] || { echo "round $round (delay ${delay_us} us): integrity_check says $check"; exit 1; }
  count=$(sqlite3 "$dir/$db" "SELECT count(*) FROM products WHERE id LIKE 'k-%';")
  cursor=$(sqlite3 "$dir/$db" "SELECT coalesce(json_extract(server_cursor, '\$.id'), '') FROM _sync_state WHERE store_id = 'store-k' AND table_name = 'products';")
  if [ "$count" = "$rows" ] && [ "$cursor" = "$last_id" ]; then
    landed=$((landed + 1))
  elif [ "$count" = "0" ] && [ -z "$cursor" ]; then
    absent=$((absent + 1))
  else
    echo "round $round (delay ${delay_us} us): $count of $rows rows with cursor '$cursor'"
    exit 1
  fi
done
echo "$rounds kills: $landed pages landed whole with their cursor, $absent left no trace"
