#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, and provides
# zxing-cpp 2.x. Safe to run again: it installs only what is missing.
#
#   scripts/setup.sh [BUILD_DIR]     (default: build)
#
# zxing-cpp: the system package when it is 2.x or newer; otherwise the 2.3 source
# package of the next Debian release, fetched through a private apt sources list
# derived from the system's own (nothing under /etc/apt changes), built once as a
# static Release library into BUILD_DIR/_deps/zxing-prefix.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
case $build in /*) ;; *) build=$PWD/$build ;; esac

packages=(
  build-essential cmake pkg-config dpkg-dev
  libgtest-dev libgmock-dev
  libturbojpeg0-dev zlib1g-dev libopencv-core-dev libopencv-imgproc-dev
  libwxgtk3.2-dev libxtst-dev libx11-dev libsndfile1-dev libpulse-dev libglib2.0-dev
  fonts-wqy-zenhei espeak-ng libzint-dev
  xvfb xauth x11-utils pulseaudio pulseaudio-utils zint zbar-tools xclip python3-websockets ffmpeg
  trayer openbox xdotool
  chromium python3-tk
)

sudo_=()
[ "$(id -u)" = 0 ] || sudo_=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- zxing-cpp 2.x ------------------------------------------------------------
prefix=$build/_deps/zxing-prefix
if [ -f "$prefix/.done" ]; then
  exit 0
fi
sysver=$(dpkg-query -W -f='${Version}' libzxing-dev 2>/dev/null || true)
candidate=$(apt-cache policy libzxing-dev 2>/dev/null | awk '/Candidate:/ {print $2}')
if dpkg --compare-versions "${candidate:-0}" ge 2 2>/dev/null; then
  [ -n "$sysver" ] && dpkg --compare-versions "$sysver" ge 2 || \
    DEBIAN_FRONTEND=noninteractive "${sudo_[@]}" apt-get install -y -qq libzxing-dev
  mkdir -p "$prefix" && echo system > "$prefix/.done"
  exit 0
fi

work=$build/_deps/zxing-src
rm -rf "$work"; mkdir -p "$work/apt/lists/partial" "$work/apt/sources.list.d" "$work/src"

# Source entries for the release after the system's, derived from the system's
# own entries for its main archive (same mirror, same keyring).
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case $codename in
  bookworm) next=trixie ;;
  trixie) next=forky ;;
  *) next=trixie ;;
esac
src=$work/apt/sources.list.d/next.sources
: > "$src"
if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
  # deb822 stanzas: keep those whose Suites name the release itself.
  awk -v cur="$codename" -v nxt="$next" '
    BEGIN { RS=""; ORS="\n\n" }
    {
      if ($0 !~ ("Suites:[^\n]*(^|[ \t])" cur "([ \t\n]|$)")) next
      if ($0 ~ /security/) next
      out=""
      n=split($0, L, "\n")
      for (i=1; i<=n; i++) {
        if (L[i] ~ /^#/) continue
        if (L[i] ~ /^Types:/) L[i]="Types: deb-src"
        else if (L[i] ~ /^Suites:/) L[i]="Suites: " nxt
        out = out L[i] "\n"
      }
      printf "%s\n", out
    }' /etc/apt/sources.list.d/*.sources >> "$src"
fi
if [ ! -s "$src" ] && [ -f /etc/apt/sources.list ]; then
  list=$work/apt/sources.list.d/next.list
  awk -v cur="$codename" -v nxt="$next" '
    $1=="deb" && $0 !~ /security/ {
      for (i=2; i<=NF; i++) if ($i==cur) { $1="deb-src"; $i=nxt; print; break }
    }' /etc/apt/sources.list > "$list"
  rm -f "$src"
fi

aptopts=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
  -o Dir::State::Lists="$work/apt/lists"
  -o Dir::Cache="$work/apt/cache"
  -o APT::Sandbox::User=root
)
mkdir -p "$work/apt/cache/archives/partial"
echo "setup: fetching the zxing-cpp source package from $next"
apt-get "${aptopts[@]}" update -qq
ver=$(apt-cache "${aptopts[@]}" showsrc zxing-cpp 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -n 1)
[ -n "$ver" ] || { echo "setup: no zxing-cpp source package in $next" >&2; exit 1; }
(cd "$work/src" && apt-get "${aptopts[@]}" source -qq "zxing-cpp=$ver")
dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'zxing-cpp-*' | head -n 1)
[ -n "$dir" ] || { echo "setup: the zxing-cpp source did not unpack" >&2; exit 1; }

echo "setup: building zxing-cpp $ver"
cmake -S "$dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DZXING_READERS=ON -DZXING_WRITERS=OFF -DZXING_EXAMPLES=OFF -DZXING_BLACKBOX_TESTS=OFF \
  -DZXING_UNIT_TESTS=OFF -DZXING_PYTHON_MODULE=OFF -DZXING_C_API=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_BLACKBOX_TESTS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYTHON_MODULE=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$(nproc)" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
echo "$ver" > "$prefix/.done"
rm -rf "$work/build" "$work/src"
