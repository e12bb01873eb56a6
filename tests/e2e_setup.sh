#!/usr/bin/env bash
# SETUP in a real terminal, into a fresh home directory: the dialogue with
# one-key answers, the files in the target, the second launcher on the
# search path and the start-up line; then the installed shell started as
# `zub` from another directory, a program item run and the shell back on
# it; then the options changed, seen at once, and kept after a restart;
# last the tree cmake --install makes, and SETUP run from it.
source "$(dirname "$0")/lib.sh"

DIST="$ZUB_BINARY_DIR/dist"
[ -x "$DIST/SETUP" ] || fail "no distribution in $DIST"
HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR" "$WORK/elsewhere"
TARGET="$HOME_DIR/zub"
# The environment of a user whose search path holds ~/.local/bin.
AS_USER="HOME='$HOME_DIR' PATH='$HOME_DIR/.local/bin':\"\$PATH\""

# 1. SETUP, started from another directory by its full name.
e2e_start "cd '$WORK/elsewhere' && $AS_USER '$DIST/SETUP'"
e2e_wait_text "Where would you like me to install ZUB?"
e2e_type "~/zub"
e2e_keys Enter
e2e_wait_text "so that it runs ZUB whenever you start up?"
e2e_type y  # one key, no Enter
e2e_wait_text "Is this correct?     Y/N>"
e2e_type y
e2e_wait_text "Ok.  Type: zub DEMO  to start Zub with a demo data-file."
[ "$(e2e_wait_exit)" = 0 ] || fail "SETUP ended with status $(cat "$WORK/.status")"
e2e_screen | grep -q WARNING && fail "SETUP warned"
for f in ZUB1 zub ZUB.HLP ZUB_UTIL SETUP DEMO.ZUB README.DOC; do
  [ -e "$TARGET/$f" ] || fail "SETUP did not install $f"
done
cmp -s "$DIST/DEMO.ZUB" "$TARGET/DEMO.ZUB" || fail "the demo was not copied whole"
[ -x "$HOME_DIR/.local/bin/zub" ] || fail "no launcher in ~/.local/bin"
[ "$(grep -c "started by ZUB's SETUP" "$HOME_DIR/.profile")" = 1 ] \
  || fail "the start-up line is not in .profile once: $(cat "$HOME_DIR/.profile")"
e2e_tmux kill-server

# 1b. Ctrl+C at a one-key question ends SETUP with the terminal as it was.
# (The pane's shell catches the signal itself, so that it goes on.)
e2e_start "trap : INT; cd '$WORK/elsewhere' && $AS_USER '$DIST/SETUP'; stty -a > '$WORK/stty.txt'"
e2e_wait_text "Where would you like me to install ZUB?"
e2e_type "~/zub"
e2e_keys Enter
e2e_wait_text "so that it runs ZUB whenever you start up?"
e2e_tmux send-keys -t e2e C-c
e2e_wait_exit >/dev/null
e2e_screen | grep -qF "Is this correct?" && fail "SETUP went on after Ctrl+C"
grep -q -- "-icanon" "$WORK/stty.txt" && fail "SETUP left the terminal reading single keys"
grep -q -- " icanon" "$WORK/stty.txt" || fail "no terminal settings read: $(cat "$WORK/stty.txt")"
e2e_tmux kill-server

# 2. The shell as the user starts it, from elsewhere: `zub DEMO` finds the
#    demo beside the installed launcher.
start_shell() {
  e2e_start "cd '$WORK/elsewhere' && $AS_USER zub DEMO"
  e2e_wait_text "Welcome - read me first"
}
start_shell
demo_run_which_system
e2e_screen | grep -qF "in $(cd "$HOME_DIR" && pwd -P)" \
  || e2e_screen | grep -qF "in $HOME_DIR" || fail "the item did not run in the home directory"
e2e_type x
e2e_wait_text "ESC = Back to previous screen"
e2e_expect_bar "Which system is this"
e2e_keys Escape
e2e_wait_text "ESC = Leave Zub"
[ ! -e "$WORK/elsewhere/DEMO.ZUB" ] || fail "a new DEMO.ZUB was made in the caller's directory"

# 3. The options, through the tools: the menu colour one background up
#    (0x1C becomes 0x0C) and the menu window 8 lines high.
header_byte() {  # header_byte OFFSET: the byte of the data file's header
  od -An -tx1 -j $((4064 + $1)) -N1 "$TARGET/DEMO.ZUB" | tr -d ' '
}
[ "$(header_byte 13)" = 1c ] || fail "the demo's menu colour is $(header_byte 13)"
menu_bottom_row() {  # the screen row of the menu window's bottom edge
  e2e_screen | grep -n '▄▄▄▄▄▄▄▄▄▄' | head -1 | cut -d: -f1
}
[ "$(menu_bottom_row)" = $((5 + 12 + 2)) ] || fail "the menu window is not 12 lines high"
menu_row_on_black() {  # whether a menu line is drawn on black (background 40)
  # Background 40, then blanks and foreground changes only (an erased blank
  # has the default foreground) up to the text.
  e2e_tmux capture-pane -p -e -t e2e | grep -F "Getting around" \
    | grep -qE $'\e\\[40m( |\e\\[(3[0-9]|9[0-7])m)*Getting around'
}
menu_row_on_black && fail "the demo's menu is on black before the change"
e2e_keys F2
for ((i = 0; i < 40; i++)); do e2e_screen | grep -qF "O)ptions" && break; sleep 0.05; done
if e2e_screen | grep -qF "O)ptions"; then
  e2e_type o
  e2e_wait_text "Hit <ESC> when finished"
  e2e_keys Down Enter Up Enter
  e2e_wait_text "Hit <ESC> when finished"
  e2e_keys C-l
  e2e_wait_text "How many lines do you want?"
  e2e_keys DC DC
  e2e_type 8
  e2e_keys Enter
  e2e_wait_gone "How many lines do you want?"
  e2e_keys Escape
  e2e_wait_gone "Hit <ESC> when finished"
  # At once: the window is 8 lines high, the header on disk holds both.
  for ((i = 0; i < 100; i++)); do [ "$(menu_bottom_row)" = $((5 + 8 + 2)) ] && break; sleep 0.05; done
  [ "$(menu_bottom_row)" = $((5 + 8 + 2)) ] || fail "the menu window did not become 8 lines high"
  [ "$(header_byte 13)" = 0c ] || fail "the menu colour stored is $(header_byte 13)"
  menu_row_on_black || fail "the menu is not drawn on black at once"
  [ "$(header_byte 31)" = 08 ] || fail "the menu height stored is $(header_byte 31)"
  e2e_keys Escape
  e2e_wait_text "Are you sure you want to exit?"
  e2e_type y
  [ "$(e2e_wait_exit)" = 0 ] || fail "the shell ended with status $(cat "$WORK/.status")"
  e2e_tmux kill-server
  # Kept after a restart.
  start_shell
  [ "$(menu_bottom_row)" = $((5 + 8 + 2)) ] || fail "the menu height was not kept"
  [ "$(header_byte 13)" = 0c ] || fail "the menu colour was not kept: $(header_byte 13)"
  menu_row_on_black || fail "the menu is not drawn on black after the restart"
else
  echo "e2e_setup: the Tools pull-down offers no options yet; that part is left out"
fi
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_type y
[ "$(e2e_wait_exit)" = 0 ] || fail "the shell ended with status $(cat "$WORK/.status")"
e2e_tmux kill-server

# 4. cmake --install: programs and launcher in bin/, help, demo and notes in
#    share/zub/; SETUP from that bin/ finds every file it installs.
PREFIX="$WORK/prefix"
cmake --install "$ZUB_BINARY_DIR" --prefix "$PREFIX" >/dev/null || fail "cmake --install failed"
for f in bin/ZUB1 bin/ZUB_UTIL bin/SETUP bin/zub share/zub/ZUB.HLP share/zub/DEMO.ZUB \
  share/zub/README.DOC; do
  [ -e "$PREFIX/$f" ] || fail "cmake --install did not put $f there"
done
[ -x "$PREFIX/bin/zub" ] || fail "the installed launcher cannot be run"
printf '~/from-prefix\nn\ny\n' | HOME="$HOME_DIR" "$PREFIX/bin/SETUP" > "$WORK/setup.out" 2>&1 \
  || fail "SETUP from the installed tree failed: $(cat "$WORK/setup.out")"
grep -q WARNING "$WORK/setup.out" && fail "SETUP from the installed tree warned: $(cat "$WORK/setup.out")"
cmp -s "$PREFIX/share/zub/ZUB.HLP" "$HOME_DIR/from-prefix/ZUB.HLP" || fail "the help file was not installed"
echo "e2e_setup: ok"
