#!/usr/bin/env bash
# Runs Tavimor: the desktop window when a display is present, otherwise browser mode
# served on http://localhost:PORT (PORT from the environment, 4173 by default).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
"$repo/tools/setup.sh"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$repo/build/host/tavimor" ]; then
  exec "$repo/build/host/tavimor" "$@"
fi
port="${PORT:-4173}"
echo "Tavimor (browser mode) at http://localhost:$port/"
cd "$repo/client"
exec npx vite preview --host localhost --port "$port" --strictPort
