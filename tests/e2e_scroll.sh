#!/usr/bin/env bash
# What the terminal shows after the presenter's incremental frames (rows
# shifted by scroll regions, gaps written over, runs erased, single cells)
# equals what it shows after a full redraw.  A long menu is walked with
# random keys that scroll it by lines and pages; at each checkpoint the pane
# (text and colours) is captured, the terminal is made small and large
# again so the shell redraws everything, and the two captures must show the
# same.  A blank shows its background only: its foreground (which tmux
# keeps, and which an erased blank has not) is left out of the comparison.
source "$(dirname "$0")/lib.sh"

PROBE="$ZUB_BINARY_DIR/shell/shell_tests"
ZUB_PROBE_MAKE="$WORK/LONG.ZUB" ZUB_PROBE_LINES="echo" ZUB_PROBE_ENTRIES=80 \
  "$PROBE" --gtest_filter=DataFileProbe.ForTheEndToEndRuns >/dev/null 2>&1 \
  || fail "the probe could not make the data file"

# The pane as lines of cells: each glyph with the SGR in force, a blank
# with its background alone.  The blanks that end a line are left out: the
# capture lists written ones but not erased ones, which tmux shows all the
# same.
capture() {
  e2e_tmux capture-pane -p -e -t e2e | python3 -c '
import re, sys
fg, bg, modes = "d", "d", set()
for line in sys.stdin:
    cells = []
    for sgr, text in re.findall(r"\x1b\[([0-9;]*)m|([^\x1b\n])", line):
        if text == "":
            for p in (sgr or "0").split(";"):
                n = int(p or 0)
                if n == 0: fg, bg, modes = "d", "d", set()
                elif 30 <= n <= 39 or 90 <= n <= 97: fg = str(n)
                elif 40 <= n <= 49: bg = str(n)
                elif 1 <= n <= 9: modes.add(n)
                elif n == 22: modes -= {1, 2}
                elif 23 <= n <= 29: modes.discard(n - 20)
        else:
            shown = "".join(sorted(str(m) for m in modes))
            cells.append(("bg" + bg + shown if modes & {4, 7} else "bg" + bg) if text == " "
                         else text + fg + "/" + bg + shown)
    while cells and cells[-1].startswith("bg"):
        cells.pop()
    print(" ".join(cells))
'
}

# The shell draws everything anew: shrink the terminal (the banner at row
# 24, column 59 drops out of it), then give it its size back and wait for
# the banner.
full_redraw() {
  e2e_tmux resize-window -t e2e -x 60 -y 20
  e2e_wait_gone "ZUB1  Version 1.1"
  e2e_tmux resize-window -t e2e -x 80 -y 25
  e2e_wait_text "ZUB1  Version 1.1"
}

# The walk, with ZUB1 told the terminal is TERM=$1: tmux's own name (SU
# and SD scroll), or the Linux console's (a line feed or reverse index at a
# margin scrolls instead; tmux understands both).
walk() {
  e2e_start "TERM=$1; export TERM; cd '$WORK' && '$ZUB1' /k LONG"
  e2e_wait_text "Hello"
  keys=(Down Down Down Up NPage PPage Down Up t g n C-NPage C-PPage)
  RANDOM=2026
  for round in 1 2 3 4 5; do
    for ((i = 0; i < 25; i++)); do
      e2e_keys "${keys[RANDOM % ${#keys[@]}]}"
    done
    e2e_wait_idle ZUB1
    before=$(capture)
    full_redraw
    e2e_wait_idle ZUB1
    after=$(capture)
    if [ "$before" != "$after" ]; then
      diff <(echo "$before") <(echo "$after") | head -20 >&2
      fail "TERM=$1, round $round: the incremental frames left the terminal showing something else"
    fi
  done
  e2e_keys Escape
  e2e_wait_text "Are you sure you want to exit?"
  e2e_keys y
  status=$(e2e_wait_exit)
  [ "$status" = 0 ] || fail "TERM=$1: status $status"
}

walk tmux-256color
walk linux
echo "e2e_scroll: ok"
