#!/usr/bin/env bash
# Makes the program's sound files in one folder:
#   <folder>/1.wav ... <folder>/128.wav  each count spoken in Mandarin (espeak-ng, voice cmn)
#   <folder>/warn.wav                    a short two-beep warning tone (ffmpeg)
# All are 16-bit mono WAV files at 22050 Hz, espeak-ng's own format.
# Usage: scripts/make_sounds.sh <folder>
set -euo pipefail
out=${1:?usage: $0 <folder>}
mkdir -p "$out"
for n in $(seq 1 128); do
  espeak-ng -v cmn -s 160 -w "$out/$n.wav.tmp" "$n"
  mv -f "$out/$n.wav.tmp" "$out/$n.wav"
done
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "sine=frequency=988:duration=0.12" \
  -f lavfi -i "anullsrc=r=22050:cl=mono:d=0.06" \
  -f lavfi -i "sine=frequency=988:duration=0.12" \
  -filter_complex "[0:a]aresample=22050,volume=0.5[a];[2:a]aresample=22050,volume=0.5[c];[a][1:a][c]concat=n=3:v=0:a=1" \
  -ac 1 -ar 22050 -c:a pcm_s16le -f wav "$out/warn.wav.tmp"
mv -f "$out/warn.wav.tmp" "$out/warn.wav"
