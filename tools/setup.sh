#!/usr/bin/env bash
# Everything a fresh machine needs before Tavimor runs or is tested: Debian packages, the
# SQLite amalgamation, npm packages, then the WebAssembly, client and native builds.
# A second run only redoes what changed.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
jobs="$(nproc)"

packages=(
  cmake ninja-build pkg-config g++ libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsqlite3-dev sqlite3 libsodium-dev libcurl4-openssl-dev libbrotli-dev libcpp-httplib-dev
  libwebkit2gtk-4.1-dev xvfb x11-utils xdotool imagemagick openbox
  emscripten nodejs chromium
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "== installing Debian packages: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${missing[@]}"
fi

echo "== SQLite amalgamation"
tools/fetch-sqlite.sh
# em++ must never see the host's /usr/include, so it gets a folder holding only nlohmann/.
if [ ! -f .deps/json-include/nlohmann/json.hpp ]; then
  mkdir -p .deps/json-include
  cp -r /usr/include/nlohmann .deps/json-include/
fi

echo "== npm packages"
lock_hash="$(sha256sum client/package-lock.json | cut -d' ' -f1)"
if [ ! -f client/node_modules/.lock-hash ] || [ "$(cat client/node_modules/.lock-hash)" != "$lock_hash" ]; then
  (cd client && npm ci --no-audit --no-fund)
  echo "$lock_hash" > client/node_modules/.lock-hash
fi

echo "== WebAssembly core"
export NODE_PATH=/usr/share/nodejs  # the Emscripten optimizer needs acorn from there
if [ ! -f build-wasm/build.ninja ]; then
  emcmake cmake -S core -B build-wasm -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build-wasm -j "$jobs"
mkdir -p client/public/core
for file in tavimor-core.js tavimor-core.wasm; do
  cmp -s "build-wasm/$file" "client/public/core/$file" || cp "build-wasm/$file" "client/public/core/$file"
done

echo "== client"
stamp=client/dist/index.html
if [ ! -f "$stamp" ] || [ -n "$(find client/app client/components client/lib client/public client/index.html \
      client/package.json client/vite.config.ts client/scripts/app-constants.ts core/config \
      -newer "$stamp" -print -quit 2>/dev/null)" ]; then
  (cd client && npm run build)
fi
# The check-only pages of the browser tests, built apart so they never ship.
checks_stamp=client/tests/dist/tests/settings-check.html
if [ ! -f "$checks_stamp" ] || [ -n "$(find client/app client/components client/lib client/tests client/package.json \
      client/scripts/app-constants.ts core/config -path client/tests/dist -prune -o \
      -newer "$checks_stamp" -print -quit 2>/dev/null)" ]; then
  (cd client && npm run build:checks)
fi

echo "== native build"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$jobs"
echo "== set-up done"
