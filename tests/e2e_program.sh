#!/usr/bin/env bash
# A program item in a real terminal.  Through the launcher (the one SETUP
# writes, made here by the build tool zub_launcher): Enter on the item ends
# the shell with status 5, the launcher runs BATCH.BAT, its commands run in
# the terminal (starting in the user's home directory), the pause waits for
# a key, and the shell comes back in the sub-menu the item was run from,
# with the bar on it; leaving then ends the launcher with status 0.  A
# relative data file name given to the launcher is the caller's file when
# it is there.  Without the launcher: the three-line message, nothing
# runs, status 0.
source "$(dirname "$0")/lib.sh"

PROBE="$ZUB_BINARY_DIR/shell/shell_tests"
LAUNCHER_TOOL="$ZUB_BINARY_DIR/setup/zub_launcher"

# An installed directory: ZUB1 and the launcher side by side, and a data
# file whose root lists the program item "Hello" (made through the store
# by the shell tests' probe).
INSTALL="$WORK/inst dir"  # a blank in the path on purpose
mkdir -p "$INSTALL"
ln -s "$ZUB1" "$INSTALL/ZUB1"
"$LAUNCHER_TOOL" "$INSTALL" || fail "zub_launcher failed"
[ -x "$INSTALL/zub" ] || fail "no launcher written"
ZUB_PROBE_MAKE="$INSTALL/DEMO.ZUB" \
  ZUB_PROBE_LINES="echo ran-the-item|pwd > '$WORK/pwd.txt'|cd /tmp|echo done > '$WORK/done.txt'" \
  "$PROBE" --gtest_filter=DataFileProbe.ForTheEndToEndRuns >/dev/null 2>&1 \
  || fail "the probe could not make the data file"

# 1. Through the launcher, started from elsewhere.  A sub-menu Apple after
#    the item first, so that a key left over from the pause (the tail of an
#    arrow key, ESC [ A, read as a first letter) would show: it would move
#    the bar from Hello to Apple.
HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR"
e2e_start "cd / && HOME='$HOME_DIR' '$INSTALL/zub' DEMO"
e2e_wait_text "Hello"
e2e_keys Down Enter
e2e_wait_text "What do you want?"
e2e_keys s
e2e_wait_text "Type the name of the item."
e2e_type Apple
e2e_keys Enter
e2e_wait_text "You are inside a new menu."
e2e_keys Escape
e2e_wait_text "ESC = Leave Zub"
e2e_expect_bar Apple
e2e_keys Up
e2e_expect_bar Hello
e2e_keys Enter
e2e_wait_text "ran-the-item"
e2e_wait_text "Press any key to continue"
[ -f "$WORK/done.txt" ] || fail "the item's last command did not run"
[ "$(cat "$WORK/pwd.txt")" = "$(cd "$HOME_DIR" && pwd -P)" ] \
  || fail "the commands did not start in the home directory: $(cat "$WORK/pwd.txt")"
e2e_screen | grep -qF "ESC = Leave Zub" && fail "the shell came back before the key"
[ -s "$WORK/.status" ] && fail "the launcher ended at the pause"
grep -q "^exec '$INSTALL/zub' '-start[0-9.,]*' 'DEMO'\$" "$INSTALL/BATCH.BAT" \
  || fail "BATCH.BAT does not restart the launcher: $(cat "$INSTALL/BATCH.BAT")"
e2e_keys Up
e2e_wait_text "ESC = Leave Zub"
e2e_wait_text "Hello"
e2e_expect_bar Hello
# Whatever the pause left unread has been read by now: the bar stays.
e2e_settle
e2e_expect_bar Hello
# The file the run went through: sound, and holding what the screen shows.
ZUB_PROBE_READ="$INSTALL/DEMO.ZUB" ZUB_PROBE_OUT="$WORK/probe.txt" \
  "$PROBE" --gtest_filter=DataFileProbe.ForTheEndToEndRuns >/dev/null 2>&1 \
  || fail "the probe could not read the data file"
[ "$(cat "$WORK/probe.txt")" = "problems: none
root: Hello(P) Apple(S)
Apple:" ] || fail "stored after the run: $(cat "$WORK/probe.txt")"

# 2. A program item inside the sub-menu Apple: the shell comes back in
#    Apple, titled so, with the bar on the item.
e2e_keys Down Enter
e2e_wait_text "You are inside a new menu."
e2e_keys Insert
e2e_wait_text "What do you want?"
e2e_keys p
e2e_wait_text "Type the name of the item."
e2e_type Inner
e2e_keys Enter
e2e_wait_text "<ESC>=Finish"
e2e_type "echo inner-ran"
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
e2e_expect_bar Inner
e2e_keys Enter
e2e_wait_text "inner-ran"
e2e_wait_text "Press any key to continue"
e2e_keys x
e2e_wait_text "ESC = Back to previous screen"
e2e_wait_text "Apple"
e2e_expect_bar Inner
e2e_keys Escape
e2e_wait_text "ESC = Leave Zub"
e2e_expect_bar Apple
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "the launcher ended with status $status"
e2e_tmux kill-server

# 3. A relative data file name: the caller's file when it is there, else
#    the one beside the launcher, else a new file in the caller's directory.
CALLER="$WORK/caller"
mkdir -p "$CALLER"
cp "$INSTALL/DEMO.ZUB" "$CALLER/MINE.ZUB"
e2e_start "cd '$CALLER' && '$INSTALL/zub' MINE"
e2e_wait_text "Hello"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "status $status for the caller's MINE"
[ ! -e "$INSTALL/MINE.ZUB" ] || fail "the launcher made MINE.ZUB in its own directory"
e2e_tmux kill-server
e2e_start "cd '$CALLER' && '$INSTALL/zub' DEMO"
e2e_wait_text "Hello"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
e2e_wait_exit >/dev/null
[ ! -e "$CALLER/DEMO.ZUB" ] || fail "DEMO beside the launcher was not the one opened"
e2e_tmux kill-server
e2e_start "cd '$CALLER' && '$INSTALL/zub' FRESH"
e2e_wait_text "ESC = Leave Zub"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
e2e_wait_exit >/dev/null
[ -f "$CALLER/FRESH.ZUB" ] || fail "a new file was not made in the caller's directory"
[ ! -e "$INSTALL/FRESH.ZUB" ] || fail "a new file was made beside the launcher"
e2e_tmux kill-server

# 4. Without the launcher: the message, and nothing is run.
rm -f "$WORK/done.txt"
e2e_start "cd '$INSTALL' && '$ZUB1' DEMO"
e2e_wait_text "Hello"
e2e_keys Enter
e2e_wait_text "You have to run Zub from the"
e2e_wait_text "batch file for this to work."
e2e_wait_text "Now you can only edit it."
e2e_keys x
e2e_wait_gone "You have to run Zub from the"
# The item is opened for editing, with its lines: leave it unchanged.
e2e_wait_text "<ESC>=Finish"
e2e_wait_text "echo ran-the-item"
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "status $status without the launcher"
[ -f "$WORK/done.txt" ] && fail "the item ran without the launcher"
echo "e2e_program: ok"
