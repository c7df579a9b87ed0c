#!/bin/sh
# Installs what building, playing and testing krel need, then builds it
# in build/. Safe to run again: installs only what is missing and
# rebuilds only what changed.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KREL_BUILD_DIR:-$ROOT/build}

PACKAGES="g++ make cmake pkg-config liballegro4-dev libasound2-dev
  googletest libgtest-dev xvfb xauth xdotool x11-utils x11-xserver-utils
  clang libclang-rt-dev python3 desktop-file-utils appstream dpkg-dev file
  libenet-dev libsodium-dev vde-switch vde-wirefilter nftables iproute2
  libloadpng4-dev imagemagick libsamplerate0-dev zlib1g-dev lintian
  libminiupnpc-dev libnatpmp-dev miniupnpd-nftables miniupnpc natpmpc
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
  elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "krel: need root or sudo to install:$missing" >&2
    exit 1
  fi
  echo "krel: installing$missing"
  # The test router's daemon (tests/net/home_router_test.cpp runs it in a
  # namespace) must not start as this machine's own service.
  echo "miniupnpd miniupnpd/start_daemon boolean false" | $SUDO debconf-set-selections
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing </dev/null
fi

cmake -S "$ROOT" -B "$BUILD" ${KREL_CMAKE_ARGS:-}
cmake --build "$BUILD" --parallel "$(nproc)"
