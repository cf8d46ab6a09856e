#!/usr/bin/env bash
# Sets up, builds and starts the main program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh" "$top/build"
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" -j"$(nproc)"
exe="$top/build/scanner/Tarvex批扫平台"
if [ ! -x "$exe" ]; then
  echo "run: the main program is not built yet; the libraries and tests are." >&2
  exit 0
fi
cd "$(dirname "$exe")"
exec "$exe" "$@"
