#!/usr/bin/env python3
"""Plays a sanitizer build of krel under its own Xvfb with random keys of
both players, Space, P and F12, then quits with Esc, and checks: exit
status 0, no AddressSanitizer, UndefinedBehaviorSanitizer or
LeakSanitizer report, and resident memory flat after the warm-up.

Usage: soak.py GAME [--seconds N] [--warmup N] [--keep DIR] [--seed N] [--scale N]

The suppression files lsan.supp and ubsan.supp beside this script say
which reports are the libraries' own and why.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Right Ctrl goes by keycode: xdotool's keysym route presses left Ctrl.
PLAYER_KEYS = [
    "Left", "Right", "Up", "Down", "KP_Left", "KP_Right", "KP_Up", "KP_Down",
    "105",
    "f", "h", "t", "g", "Control_L",
]
HELD_KEYS = PLAYER_KEYS + ["space"]
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                   "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer",
                   "SUMMARY: AddressSanitizer")
HERE = os.path.dirname(os.path.abspath(__file__))
RSS_SAMPLE_SECONDS = 1
# Resident memory may move by this much after the warm-up: the sanitizer's
# allocator fills its caches for minutes (in ten minutes it settled within
# 8 MiB after the first), so a short run allows more. Dirty rectangles
# kept a frame too long grow by tens of MiB a second, far beyond either.
RSS_SLACK_KIB = 8192
SHORT_RUN_RSS_SLACK_KIB = 32768
SHORT_RUN_SECONDS = 180


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(condition, limit, step=0.05):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def start_xvfb(work, scale):
    read_end, write_end = os.pipe()
    size = "%dx%dx24" % (640 * scale, 480 * scale)
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL,
        stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        fail("Xvfb did not start")
    return xvfb, ":" + number


def xdotool(env, *args):
    return subprocess.run(["xdotool"] + list(args), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout


def vm_rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def sanitizer_reports(work, stderr_path):
    reports = []
    for name in sorted(os.listdir(work)):
        if name.startswith(("asan.", "ubsan.")):
            with open(os.path.join(work, name), errors="replace") as f:
                text = f.read()
            if text.strip():
                reports.append(name + ":\n" + text)
    with open(stderr_path, errors="replace") as f:
        text = f.read()
    if any(mark in text for mark in SANITIZER_MARKS):
        reports.append("stderr:\n" + text)
    return reports


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    return (ordered[middle - 1] + ordered[middle]) / 2


def rss_growth(samples, warmup):
    """Growth of resident memory after the warm-up, in KiB: the median of
    the last third of the samples minus that of the first third. Medians,
    because the sanitizer's allocator moves memory in and out in bursts."""
    after = [rss for at, rss in samples if at >= warmup]
    if None in after or len(after) < 3:
        return None, after
    third = len(after) // 3
    return median(after[-third:]) - median(after[:third]), after


def play(env, game, seconds, rng, run_dir, samples):
    held = set()
    screenshots = 0
    pauses = 0
    start = time.monotonic()
    next_sample = start
    while time.monotonic() - start < seconds:
        if game.poll() is not None:
            fail("the game ended during play, status %d" % game.returncode)
        now = time.monotonic()
        if now >= next_sample:
            samples.append((now - start, vm_rss_kib(game.pid)))
            next_sample += RSS_SAMPLE_SECONDS
            # Holding F12 writes a file every frame; old ones go, so names
            # are found free again and the disk stays small.
            for name in os.listdir(run_dir):
                if name.startswith("krel") and name.endswith(".bmp"):
                    screenshots += 1
                    os.remove(os.path.join(run_dir, name))
        roll = rng.random()
        if roll < 0.04:
            # Short holds: the game reads held states once a frame, so a
            # tap may fall between two frames.
            command = "F12" if roll < 0.02 else "p"
            pauses += command == "p"
            xdotool(env, "keydown", command, "sleep",
                    "%.3f" % rng.uniform(0.02, 0.06), "keyup", command)
        elif roll < 0.55 or not held:
            key = rng.choice(HELD_KEYS)
            if key not in held:
                xdotool(env, "keydown", key)
                held.add(key)
        else:
            key = rng.choice(sorted(held))
            xdotool(env, "keyup", key)
            held.discard(key)
        time.sleep(rng.uniform(0.005, 0.08))
    for key in held:
        xdotool(env, "keyup", key)
    return screenshots, pauses


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("game")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--warmup", type=float, default=None,
                        help="seconds before memory must stay flat "
                             "(default: a minute, or a third of short runs)")
    parser.add_argument("--keep", help="copy logs and samples here")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--scale", type=int, default=None,
                        help="play in a window with the picture enlarged")
    args = parser.parse_args()
    warmup = args.warmup
    if warmup is None:
        warmup = 60 if args.seconds >= SHORT_RUN_SECONDS else args.seconds / 3
    slack = (RSS_SLACK_KIB if args.seconds >= SHORT_RUN_SECONDS
             else SHORT_RUN_RSS_SLACK_KIB)
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    print("soak: %.0f s, seed %d" % (args.seconds, seed))

    work = tempfile.mkdtemp(prefix="krel-soak.")
    run_dir = os.path.join(work, "run")
    home = os.path.join(work, "home")
    os.makedirs(run_dir)
    os.makedirs(home)
    with open(os.path.join(home, ".allegrorc"), "w") as rc:
        rc.write("[graphics]\ngfx_card = XWIN\n")

    xvfb, display = start_xvfb(work, args.scale or 1)
    game = None
    try:
        env = dict(os.environ, DISPLAY=display, HOME=home)
        game_env = dict(env)
        # A small quarantine keeps resident memory close to what the game
        # holds; a use after free of recently freed memory is still caught.
        game_env["ASAN_OPTIONS"] = (
            "detect_leaks=1:quarantine_size_mb=16:log_path=%s/asan" % work)
        game_env["UBSAN_OPTIONS"] = (
            "print_stacktrace=1:log_path=%s/ubsan:suppressions=%s"
            % (work, os.path.join(HERE, "ubsan.supp")))
        game_env["LSAN_OPTIONS"] = (
            "suppressions=%s:print_suppressions=1"
            % os.path.join(HERE, "lsan.supp"))
        stderr_path = os.path.join(work, "stderr")
        with open(stderr_path, "w") as err, \
                open(os.path.join(work, "stdout"), "w") as out:
            command = [os.path.abspath(args.game)]
            if args.scale:
                command += ["--window", "--scale", str(args.scale)]
            game = subprocess.Popen(command, cwd=run_dir,
                                    env=game_env, stdout=out, stderr=err)

        # The game's window has the class its desktop entry names.
        def window():
            return xdotool(env, "search", "--onlyvisible", "--class",
                           "^krel$").split()
        if not wait_for(window, 60):
            fail("no game window")
        xdotool(env, "windowfocus", "--sync", window()[0])

        samples = []
        screenshots, pauses = play(env, game, args.seconds, rng,
                                   run_dir, samples)

        # A pause may be on: each Esc press ends it or quits.
        def quit_game():
            if game.poll() is not None:
                return True
            xdotool(env, "key", "Escape")
            return False
        if not wait_for(quit_game, 60, step=0.2):
            fail("the game did not quit on Esc")
        status = game.returncode

        growth, after = rss_growth(samples, warmup)
        print("RSS KiB over time (s: KiB): " +
              ", ".join("%.0f: %s" % s for s in samples))
        print("screenshot files seen: %d, pause presses: %d"
              % (screenshots, pauses))
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True,
                            ignore=shutil.ignore_patterns("run"))

        reports = sanitizer_reports(work, stderr_path)
        if reports:
            print("\n".join(reports), file=sys.stderr)
            fail("sanitizer reports")
        if status != 0:
            fail("exit status %d" % status)
        if growth is None:
            fail("too few RSS samples after the warm-up")
        print("RSS growth after %.0f s warm-up: %.0f KiB" % (warmup, growth))
        if growth > slack:
            fail("resident memory grew by %.0f KiB after the warm-up" % growth)
        if screenshots == 0:
            fail("no screenshot written: the frame loop did not run")
        print("soak passed")
    finally:
        if game is not None and game.poll() is None:
            game.kill()
            game.wait()
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
