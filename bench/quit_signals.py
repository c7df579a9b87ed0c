#!/usr/bin/env python3
"""How long the game takes to end after SIGTERM or SIGINT.

Starts a private Xvfb, runs build/krel with the arguments given (default
--window) ten times, sends SIGTERM and SIGINT in turn once it has run for
a second, and prints the exit status and the time to exit of each.
Usage: bench/quit_signals.py [BUILD_DIR] [krel options]
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
args = sys.argv[2:] or ["--window"]
with tempfile.TemporaryDirectory() as home:
    with open(os.path.join(home, ".allegrorc"), "w") as rc:
        rc.write("[graphics]\ngfx_card = XWIN\n")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "1024x768x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = os.read(read_end, 16).decode().strip()
    env = dict(os.environ, DISPLAY=":" + display, HOME=home)
    try:
        for sig in [signal.SIGTERM, signal.SIGINT] * 5:
            game = subprocess.Popen([os.path.join(build, "krel")] + args, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(1.0)
            start = time.monotonic()
            game.send_signal(sig)
            game.wait(timeout=30)
            print("%s: status %d after %.1f ms" % (signal.Signals(sig).name, game.returncode,
                                                   (time.monotonic() - start) * 1000))
    finally:
        xvfb.terminate()
        xvfb.wait()
