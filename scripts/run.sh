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
# into build/scanner/txt, no typing into the focused window, the window left open) is written unless one exists.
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
AutoMin=0
INI
  fi
  echo "run: no camera found; using the demo camera $VONDREL_FILE_CAMERA" >&2
fi
cd "$(dirname "$exe")"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi

# No desktop (a server, CI): the program runs on a virtual screen of its own (Xvfb with the
# openbox window manager and the trayer tray), and a picture of that screen is written every few
# seconds to the file below, for a look at what the window shows.
shot=${VONDREL_SCREENSHOT:-$top/build/screen.png}
every=${VONDREL_SCREENSHOT_SECONDS:-3}
size=1920x1080
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 0' INT TERM
numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 ${size}x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$numfile" ] && break; sleep 0.1; done
if [ ! -s "$numfile" ]; then
  echo "run: no display, and the virtual display (Xvfb) does not start" >&2
  exit 1
fi
export DISPLAY=:$(head -n1 "$numfile")
rm -f "$numfile"
export NO_AT_BRIDGE=1
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 28 \
  --SetDockType true --SetPartialStrut true >/dev/null 2>&1 &
pids+=($!)
(
  while sleep "$every"; do
    ffmpeg -loglevel error -y -f x11grab -video_size "$size" -i "$DISPLAY" -frames:v 1 "$shot.part.png" \
      && mv -f "$shot.part.png" "$shot"
  done
) &
pids+=($!)
echo "run: no display; the program runs on the virtual display $DISPLAY, and a screenshot of it is written to $shot every ${every} s" >&2
"$exe" "$@" &
pids+=($!)
wait "${pids[-1]}"
