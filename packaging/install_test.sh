#!/bin/bash
# Installs a build into a temporary prefix, checks what lands where, and
# plays the installed game from PATH under its own Xvfb: it must find its
# data through the link, draw frames (F12 writes a screenshot) and quit on
# Esc with status 0.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail

build=$1
work=$(mktemp -d /tmp/krel-install.XXXXXX)
xvfb_pid=
game_pid=

cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Polls a command for up to $1 seconds.
wait_for() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  fail "cmake --install: $(cat "$work/install.log")"

game=$prefix/lib/krel/krel
[ -x "$game" ] || fail "no program at lib/krel/krel"
[ -s "$prefix/lib/krel/krel.dat" ] || fail "no krel.dat beside the program"
[ -L "$prefix/bin/krel" ] || fail "bin/krel is not a symbolic link"
[ "$(readlink -f "$prefix/bin/krel")" = "$(readlink -f "$game")" ] ||
  fail "bin/krel points to $(readlink "$prefix/bin/krel")"
[ "$(readlink "$prefix/bin/krel")" = ../lib/krel/krel ] ||
  fail "bin/krel is not relative, so it breaks when the tree moves"

desktop=$(ls "$prefix"/share/applications/*.desktop)
metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml)
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
ls "$prefix"/share/icons/hicolor/*/apps/"$icon_name".png >/dev/null 2>&1 ||
  fail "no icon '$icon_name' under share/icons/hicolor"
[ "$(sed -n 's/^Exec=//p' "$desktop")" = krel ] || fail "desktop entry does not run krel"
gzip -dc "$prefix/share/man/man6/krel.6.gz" | grep -q '^\.TH KREL 6' ||
  fail "no manual page krel(6)"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  echo "desktop-file-validate not installed: desktop entry not validated"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
else
  echo "appstreamcli not installed: metainfo not validated"
fi

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/displayfd" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <"$work/displayfd" || fail "Xvfb did not start"
export DISPLAY=:$display_number

export HOME=$work/home
mkdir -p "$HOME" "$work/run"
printf '[graphics]\ngfx_card = XWIN\n' >"$HOME/.allegrorc"

cd "$work/run"
PATH=$prefix/bin:$PATH krel >"$work/stdout" 2>"$work/stderr" &
game_pid=$!

game_window() {
  xdotool search --onlyvisible --pid "$game_pid" >/dev/null 2>&1 ||
    xdotool search --onlyvisible --name krel >/dev/null 2>&1
}
wait_for 30 game_window || fail "no game window; stdout: $(cat "$work/stdout")"
window=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null ||
  xdotool search --onlyvisible --name krel | head -1)
xdotool windowfocus --sync "$window" 2>/dev/null || true

# A held key acts in every frame, so a tap is seen once the loop runs.
screenshot_taken() {
  [ -s krel0.bmp ] && return 0
  xdotool key F12
  return 1
}
wait_for 30 screenshot_taken || fail "F12 wrote no screenshot: the frame loop is not running"

xdotool keydown Escape
exited() { ! kill -0 "$game_pid" 2>/dev/null; }
wait_for 20 exited || fail "the game did not quit on Esc"
xdotool keyup Escape
status=0
wait "$game_pid" || status=$?
game_pid=
[ "$status" -eq 0 ] || fail "exit status $status; stderr: $(cat "$work/stderr")"
[ ! -s "$work/stdout" ] || fail "the game printed: $(cat "$work/stdout")"
echo "installed game ran and quit with status 0"
