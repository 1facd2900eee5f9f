#!/usr/bin/env bash
# Runs every test of Tavimor after doing all set-up: native tests (core, SQL bridge, host,
# the desktop window under Xvfb) through CTest, the client's unit tests, and the browser
# tests in headless Chromium. Ends with one line "tests: N passed, N failed".
set -uo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
"$repo/tools/setup.sh" || { echo "set-up failed"; echo "tests: 0 passed, 1 failed"; exit 1; }
mkdir -p test-output

passed=0
failed=0
status=0
# Adds a runner's counts; a runner whose counts cannot be read counts as one test.
tally() {  # name exit-code passed-count failed-count
  local name="$1" code="$2" p="${3:-}" f="${4:-}"
  if [ -z "$p" ] && [ -z "$f" ]; then
    if [ "$code" -eq 0 ]; then p=1; f=0; else p=0; f=1; fi
  fi
  p="${p:-0}"; f="${f:-0}"
  if [ "$code" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p)); failed=$((failed + f))
  [ "$code" -eq 0 ] || status=1
  echo "== $name: $p passed, $f failed"
}

echo "== native tests (CTest)"
ctest --test-dir build --output-on-failure -j "$(nproc)" 2>&1 | tee test-output/ctest.log
code=${PIPESTATUS[0]}
line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' test-output/ctest.log | tail -1)"
total="$(sed -nE 's/.* out of ([0-9]+).*/\1/p' <<<"$line")"
bad="$(sed -nE 's/.*, ([0-9]+) tests failed.*/\1/p' <<<"$line")"
tally "native" "$code" "$(( ${total:-0} - ${bad:-0} ))" "${bad:-}"

echo "== client unit tests (Vitest)"
(cd client && npx vitest run 2>&1) | tee test-output/vitest.log
code=${PIPESTATUS[0]}
plain="$(sed -E 's/\x1b\[[0-9;]*m//g' test-output/vitest.log)"
p="$(grep -E '^ +Tests ' <<<"$plain" | sed -nE 's/.* ([0-9]+) passed.*/\1/p' | tail -1)"
f="$(grep -E '^ +Tests ' <<<"$plain" | sed -nE 's/.* ([0-9]+) failed.*/\1/p' | tail -1)"
tally "client" "$code" "${p:-}" "${f:-0}"

# The browser tests compare the schema with a database the native CLI makes.
export TAVIMOR_CLI="$repo/build/tools/tavimor-cli/tavimor-cli"
echo "== browser tests (Chromium)"
(cd client && npm run --silent test:browser 2>&1) | tee test-output/browser.log
code=${PIPESTATUS[0]}
line="$(grep -E '^[0-9]+ passed, [0-9]+ failed' test-output/browser.log | tail -1)"
tally "browser" "$code" "$(sed -nE 's/^([0-9]+) passed.*/\1/p' <<<"$line")" "$(sed -nE 's/.*, ([0-9]+) failed.*/\1/p' <<<"$line")"

echo "tests: $passed passed, $failed failed"
exit $status
