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
# Without a camera the program runs the demo camera of data/democam: its frames are shown in
# turn, and a settings file made for it (camera 0, format 0, the demo's symbologies, text output
# into build/scanner/txt, no typing into the focused window) is written unless one exists.
if ! compgen -G "/dev/video*" >/dev/null && [ -z "${VONDREL_FILE_CAMERA:-}" ]; then
  export VONDREL_FILE_CAMERA="$top/data/democam/democam.txt"
  ini="$(dirname "$exe")/Tarvex批扫平台.ini"
  if [ ! -e "$ini" ]; then
    cat >"$ini" <<'INI'
[Setting]
CameraByDb=0
CameraIndex=0
ResolutionIndex=0
OpenEAN13=1
OpenEAN8=1
OpenUPCA=1
OpenUPCE=1
OpenQR=1
OpenDM=1
OpenCODE39=1
OutputTxt=1
OutputKeyevent=0
INI
  fi
  echo "run: no camera found; using the demo camera $VONDREL_FILE_CAMERA" >&2
fi
cd "$(dirname "$exe")"
exec "$exe" "$@"
