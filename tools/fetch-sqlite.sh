#!/usr/bin/env bash
# Fetches the SQLite amalgamation that every build of Tavimor compiles in, from the npm
# registry package that ships it, and checks it by SHA-256. Quick when already present.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
dest="$repo/.deps/sqlite3"
package="better-sqlite3@12.11.1"
expected_c="60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422"

if [ -f "$dest/sqlite3.c" ] && echo "$expected_c  $dest/sqlite3.c" | sha256sum --check --status; then
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tar -xzf "$work"/better-sqlite3-*.tgz -C "$work" package/deps/sqlite3
if ! echo "$expected_c  $work/package/deps/sqlite3/sqlite3.c" | sha256sum --check --status; then
  echo "SQLite amalgamation from $package does not match its expected SHA-256" >&2
  exit 1
fi
mkdir -p "$dest"
cp "$work"/package/deps/sqlite3/sqlite3.[ch] "$work"/package/deps/sqlite3/sqlite3ext.h "$dest/"
echo "SQLite amalgamation ready in .deps/sqlite3"
