#!/usr/bin/env python3
"""Bytes a terminal receives for one Down while a long menu scrolls.

ZUB1 walks a menu of 200 entries in a pseudo-terminal of 80x25; vim walks
a file of the same 200 names beside it, in the same run (vim -u NONE: no
settings, no plug-ins, no swap file).  Both first walk far enough that
every further line scrolls, then each takes 60 more, one at a time: a key
is sent when the program has answered the last one (no byte for 30 ms).
Prints bytes per line for both and their ratio (goal: at most 1.2).
TERM is xterm-256color for both: a terminal with back-colour erase, so ZUB1
erases runs of blanks and knows the row a scroll frees.  Where vim scrolls
the whole screen and writes the new line (about 57 bytes), ZUB1 shifts the
window's rows with the scroll region it left set (one SU), writes the two
rows the bar leaves and enters (their text again, in the new colours: the
bar keeps two rows of the list below it) and the row the shift freed with
its frame: about 122 bytes here, of which 51 are the three texts, 6 the
frame, 15 three colours, 13 erasures, 34 cursor moves and 3 the scroll.
The goal of 1.2 is out of reach while the bar keeps two rows below it:
texts, frame, colours and erasures alone take 85 bytes, 1.5 times vim's
whole line, before any cursor move.  (Tried with the bar on the window's
last row instead: the presenter then shifts only the band above the bar,
two texts, about 90 bytes, 1.58 times vim, most of the rest the freed
row's frame.)

    bench/scroll_bytes.py BUILD_DIR [--dump]

--dump also prints the bytes of the last line each program was sent, to
compare the two streams byte by byte.
"""
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

ENTRIES = 200
WARM_UP = 40    # lines walked before counting: the bar is at the window's end
COUNTED = 60    # lines counted
QUIET = 0.03    # seconds without output that end a key's answer


def spawn(argv, cwd):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.environ["TERM"] = "xterm-256color"
        os.environ["LANG"] = "C.UTF-8"
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd


def drain(fd, quiet=QUIET, limit=5.0):
    """What the program writes until it has been quiet for `quiet` s."""
    got = b""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return got
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return got
        if not chunk:
            return got
        got += chunk
    return got


def bytes_per_line(argv, cwd, key):
    """Mean bytes of a counted line, and the last line's bytes."""
    pid, fd = spawn(argv, cwd)
    try:
        drain(fd, quiet=0.3)            # the first screen
        for _ in range(WARM_UP):
            os.write(fd, key)
            drain(fd)
        total = 0
        for _ in range(COUNTED):
            os.write(fd, key)
            last = drain(fd)
            total += len(last)
        return total / COUNTED, last
    finally:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(fd)


def main():
    args = [a for a in sys.argv[1:] if a != "--dump"]
    dump = len(args) < len(sys.argv) - 1
    build = os.path.abspath(args[0] if args else "build")
    work = tempfile.mkdtemp(prefix="zub_scroll_bench_")
    try:
        env = dict(os.environ, ZUB_PROBE_MAKE=os.path.join(work, "LONG.ZUB"),
                   ZUB_PROBE_LINES="echo", ZUB_PROBE_ENTRIES=str(ENTRIES))
        subprocess.run([os.path.join(build, "shell/shell_tests"),
                        "--gtest_filter=DataFileProbe.ForTheEndToEndRuns"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        zub, zub_last = bytes_per_line([os.path.join(build, "shell/ZUB1"), "/k", "LONG"], work, b"\x1b[B")
        print(f"ZUB1 scrolling a menu: {zub:.1f} bytes per Down")
        if dump:
            print(f"  last Down: {zub_last!r}")
        vim = shutil.which("vim")
        if not vim:
            print("vim is not installed: no reference")
            return
        words = ["Letters", "Tax", "Garden", "Recipes", "Old", "Music",
                 "Work", "Notes", "Friends", "Bills", "Travel", "Books"]
        with open(os.path.join(work, "list.txt"), "w") as f:
            for i in range(ENTRIES):
                h = ((i + 1) * 2654435761) & 0xFFFFFFFF
                f.write(f"{words[h % 12]} {words[(h >> 7) % 12]} {i}\n")
        ref, ref_last = bytes_per_line([vim, "-u", "NONE", "-N", "-i", "NONE", "-n", "list.txt"], work, b"j")
        if dump:
            print(f"  vim's last line: {ref_last!r}")
        print(f"vim scrolling a file: {ref:.1f} bytes per line; "
              f"ratio_scroll_bytes_to_vim={zub / ref:.3f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
