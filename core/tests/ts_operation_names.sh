#!/usr/bin/env bash
# Every operation the client's typed call names must be registered in the core: each name in
# client/lib/core/operations.ts is called through tavimor-cli, and "unknown operation" fails.
#   ts_operation_names.sh TAVIMOR_CLI OPERATIONS_TS
set -euo pipefail
cli=$1 operations=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=$(sed -n '/^export interface CoreOperations {/,/^}/p' "$operations" | sed -nE 's/^  ([A-Za-z]+): \{.*/\1/p')
[ -n "$names" ] || { echo "no operation names found in $operations"; exit 1; }
args=()
for name in $names; do args+=('plugin:core|call' "{\"op\":\"$name\",\"args\":[]}"); done
output=$("$cli" --config-dir "$work" invoke "${args[@]}")
missing=0
i=0
for name in $names; do
  i=$((i + 1))
  line=$(sed -n "${i}p" <<<"$output")
  if grep -q '"code":"UNKNOWN_OPERATION"' <<<"$line"; then echo "not registered in the core: $name"; missing=1; fi
done
echo "$(wc -w <<<"$names") operation names checked"
exit $missing
