# Sourced by the network benches: games in the lab's namespaces, each
# under a private Xvfb. The caller sets root, work and pids=() and traps
# cleanup on EXIT.

# A game whose X server goes first may hang in the library's exit: the
# games go for good.
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  sh "$root/tests/net/netlab.sh" down "$work/lab"
  rm -rf "$work"
}

# Sets display to the new server's; not in a subshell, so that its pid
# stays in pids for the clean-up.
start_x() {
  mkfifo "$work/displayfd$1"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/displayfd$1" \
    >"$work/xvfb$1.log" 2>&1 &
  pids+=($!)
  read -r -t 20 number <"$work/displayfd$1" || { echo "Xvfb did not start" >&2; exit 1; }
  mkdir -p "$work/home$1"
  printf '[graphics]\ngfx_card = XWIN\n[sound]\ndigi_card = 0\nmidi_card = 0\n' \
    >"$work/home$1/.allegrorc"
  display=":$number"
}

# A figure from a --net-stats file, or nothing.
figure() { awk -v name="$2" '$1 == name { print $2 }' "$1" 2>/dev/null || true; }
