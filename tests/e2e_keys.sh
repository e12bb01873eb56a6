#!/usr/bin/env bash
# Keys and mouse in a real terminal.
#
# 1. Every key of the key-code table, sent by tmux under its own key name,
#    arrives through the decoder and GetKey as its code, with the Shift
#    history the editor's marking relies on; the characters a user types
#    as UTF-8 arrive as their code page 437 codes; mouse clicks on the
#    prompt line's key groups are those keys, and clicks, presses, drags
#    and releases elsewhere give the mouse codes with the place and the
#    position relative to the window; without the mouse (/k) the keys come
#    all the same.  zub_keyecho shows each event as
#    "n=<count> code=<code> shifted=<Shifted>" and the mouse place and
#    position on the row below; F10 twice in a row ends it.
# 2. The same mouse events through a terminal's own mouse encoding: an
#    inner tmux client reads the reports as any terminal reads the mouse and
#    passes them to the program in the reporting modes it asked for.
# 3. ZUB1 itself: Ins and a lone Escape, a click on a prompt key group,
#    UTF-8 names, the bar on Up/Down, a resize redraw.
#
# tmux 3.3 needs nothing set for this: xterm-keys is on by default, so the
# modified keys come as CSI 1;m X and CSI n;m ~, and extended-keys stays
# off, so Ctrl+letters come as the plain control bytes.
source "$(dirname "$0")/lib.sh"

KEYECHO="$ZUB_BINARY_DIR/shell/zub_keyecho"
[ -x "$KEYECHO" ] || fail "no $KEYECHO: build the zub_keyecho target"

events=0  # events zub_keyecho has shown so far

# The pane's line that shows event number $1 ("n=$1 code=..."), waiting up
# to 5 seconds for it.
event_line() {
  local i line
  for ((i = 0; i < 100; i++)); do
    line=$(e2e_screen | grep -o "n=$1 code=-\?[0-9]* shifted=[0-9]*" || true)
    if [ -n "$line" ]; then
      echo "$line"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# The mouse line of the event window ("place=.. x=.. y=.. ch=..").
mouse_line() { e2e_screen | grep -o "place=-\?[0-9]* x=-\?[0-9]* y=-\?[0-9]*" | head -1; }

# Check the event that sending $1 (a description) produced: code $2,
# Shifted $3.
expect_event() {
  local what="$1" code="$2" shifted="$3" line
  events=$((events + 1))
  line=$(event_line "$events") ||
    fail "$what: no event $events arrived (last: $(e2e_screen | grep -o 'n=[0-9]* code=[^ ]*'))"
  [ "$line" = "n=$events code=$code shifted=$shifted" ] ||
    fail "$what: got '$line', expected code=$code shifted=$shifted"
}

# Send tmux key name $1 and check that it arrived as code $2 with Shifted $3.
key() {
  e2e_tmux send-keys -t e2e "$1"
  expect_event "key $1" "$2" "$3"
}

# Send every key of a table read from stdin: tmux name, code, Shifted.
key_table() {
  local name code shifted
  while read -r name code shifted; do key "$name" "$code" "$shifted"; done
}

# Type text $1 literally (one character) and check its code $2.
typed() {
  e2e_tmux send-keys -t e2e -l "$1"
  expect_event "typed '$1'" "$2" 0
}

# SGR mouse report bytes for button field $1 at 0-based column $2, row $3,
# final byte $4 (M press or motion, m release).
sgr() { printf '\e[<%d;%d;%d%s' "$1" $(($2 + 1)) $(($3 + 1)) "$4"; }

# Send mouse report bytes $1 and check the code $2, Shifted $3 and, when
# given, the mouse line $4.  $mouse_gap seconds pass before each event.
mouse_gap=0
mouse() {
  local bytes="$1" code="$2" shifted="$3" where="${4:-}"
  sleep "$mouse_gap"
  e2e_tmux send-keys -t e2e -l "$bytes"
  expect_event "mouse $(printf '%q' "$bytes")" "$code" "$shifted"
  if [ -n "$where" ]; then
    [ "$(mouse_line)" = "$where" ] ||
      fail "mouse $(printf '%q' "$bytes"): '$(mouse_line)', expected '$where'"
  fi
}

# A quick left click at 0-based column $1, row $2.
click() { sgr 0 "$1" "$2" M; sgr 0 "$1" "$2" m; }

e2e_start "'$KEYECHO'"
e2e_wait_text "n=0 (no event yet)"
[ "$(e2e_tmux show -gv xterm-keys)" = on ] || fail "tmux does not send modified keys"

# ---- 1a. The cursor, editing and function keys, plain and modified -------
# name      code  Shifted
key_table <<'EOF'
Up        200  0
Down      208  0
Left      203  0
Right     205  0
Home      199  0
End       207  0
PPage     201  0
NPage     209  0
IC        210  0
DC        211  0
F1        187  0
F2        188  0
F3        189  0
F4        190  0
F5        191  0
F6        192  0
F7        193  0
F8        194  0
F9        195  0
F10       196  0
S-F1      212  2
S-F2      213  3
C-Up      -115 1
C-Down    -111 0
C-Left    243  0
C-Right   244  0
C-Home    247  0
C-End     245  0
C-PPage   132  0
C-NPage   246  0
C-IC      146  0
S-IC      212  2
S-DC      213  3
BTab      143  3
Tab       9    1
Enter     13   0
Escape    27   0
BSpace    8    0
EOF

# ---- 1b. The Shift history: Shift+arrows mark, a plain key ends it ---------
key_table <<'EOF'
S-Up      200  2
S-Down    208  3
S-Left    203  3
S-Right   205  3
S-Home    199  3
S-End     207  3
S-PPage   201  3
S-NPage   209  3
Up        200  1
S-Up      200  2
A         65   1
Escape    27   0
EOF

# ---- 1c. Ctrl+letters are 1-26 (Ctrl+H Backspace, Ctrl+I Tab, Ctrl+J
# Ctrl+Enter, Ctrl+M Enter); Ctrl+C and Ctrl+Z are keys, not signals -------
n=1
for letter in {a..z}; do
  key "C-$letter" "$n" 0
  n=$((n + 1))
done

# ---- 1d. Alt+W and Alt+E give 145 and 146: the low byte of Ctrl+Down and
# the code of Ctrl+Ins, as the system has always had them -----------------
key M-w 145 0
key M-e 146 0
key C-Down -111 0
key C-IC 146 0

# ---- 1e. Plain characters, and UTF-8 text in code page 437; a character
# code page 437 lacks types nothing ------------------------------------------
key a 97 0
key z 122 0
key Z 90 0
key 5 53 0
key Space 32 0
key C-Space 32 0
typed '~' 126
typed 'é' 130
typed 'ü' 129
typed '£' 156
typed 'ß' 225
typed '░' 176
typed '─' 196   # shares F10's code; once does not end the program
e2e_tmux send-keys -t e2e -l '€'
key x 120 0

# ---- 1f. The mouse ----------------------------------------------------------
# The prompt line's key groups: a click anywhere on a group, its "<" or a
# "/" inside the brackets that starts a further group, yields that group's
# key; a "/" between two groups belongs to the one before.
top=$(e2e_screen | head -1)
col_of() {
  local prefix=${top%%"$1"*}
  [ "$prefix" != "$top" ] || fail "no $1 on the top line: $top"
  echo ${#prefix}
}
mouse "$(click "$(col_of '<F1>')" 0)" 187 0
mouse "$(click $(($(col_of '<INS>') + 2)) 0)" 210 0
mouse "$(click "$(col_of '/<DEL>')" 0)" 210 0
mouse "$(click $(($(col_of '<DEL>') + 4)) 0)" 211 0
mouse "$(click $(($(col_of '<PGUP/') + 2)) 0)" 201 0
mouse "$(click $(($(col_of '/PGDN>'))) 0)" 209 0
mouse "$(click $(($(col_of 'PGDN>') + 2)) 0)" 209 0
mouse "$(click $(($(col_of '<ENTER>') + 3)) 0)" 13 0
# Left of every group: nothing arrives (the place stays from the event
# before, where the click did not happen); the key after it is next.
e2e_tmux send-keys -t e2e -l "$(click 1 0)"
e2e_settle
key x 120 0

# The event window: frame corner (4, 6), inner area 56 x 5 from (6, 7).
# The frame's left column and top row are outside, its right column and
# bottom row inside.
mouse "$(click 20 9)" 138 0 "place=0 x=14 y=2"
mouse "$(click 5 7)" 138 0 "place=0 x=-1 y=0"
mouse "$(click 4 9)" 138 0 "place=3 x=-1 y=0"
mouse "$(click 63 12)" 138 0 "place=0 x=57 y=5"
mouse "$(click 20 6)" 138 0 "place=3 x=57 y=5"
mouse "$(click 30 20)" 138 0 "place=3 x=57 y=5"
mouse "$(sgr 2 10 8 M)$(sgr 2 10 8 m)" 139 0 "place=0 x=4 y=1"

# Held down: a press (Shift held, so a drag marks), drags, the release.
mouse "$(sgr 0 10 8 M)" 135 2 "place=0 x=4 y=1"
mouse "$(sgr 32 12 8 M)" 136 3 "place=0 x=6 y=1"
mouse "$(sgr 32 15 9 M)" 136 3 "place=0 x=9 y=2"
mouse "$(sgr 0 15 9 m)" 137 3 "place=0 x=9 y=2"
# The wheel scrolls like Up and Down.
mouse "$(sgr 64 20 9 M)" 200 1
mouse "$(sgr 65 20 9 M)" 208 0

# ---- 1g. A burst in one write (a held key repeating, a paste, a click
# among keys): every event on its own, none lost, in order ------------------
# The event $1 events on must be code $2 with Shifted $3, and the codes
# before it, newest first, $4.
expect_burst() {
  local line history
  events=$((events + $1))
  line=$(event_line "$events") || fail "burst: no event $events arrived"
  [ "$line" = "n=$events code=$2 shifted=$3" ] || fail "burst: got '$line', expected code=$2 shifted=$3"
  history=$(e2e_screen | grep -o 'last:[ 0-9-]*' | sed 's/ *$//')
  [ "$history" = "last: $4" ] || fail "burst: '$history', expected 'last: $4'"
}
e2e_tmux send-keys -t e2e Down Down Down C-Up S-Up M-w F5 a
expect_burst 8 97 0 "191 145 200 -115 208 208 208 208"
e2e_tmux send-keys -t e2e -l "Grüße"
expect_burst 5 101 0 "225 129 114 71 97 191 145 200"
e2e_tmux send-keys -t e2e -l "x$(click "$(col_of '<INS>')" 0)y$(sgr 2 10 8 M)$(sgr 2 10 8 m)z"
expect_burst 5 122 0 "139 121 210 120 101 225 129 114"

# ---- 1h. F10 twice in a row ends; the count says no event was lost or
# doubled --------------------------------------------------------------------
e2e_keys F10 F10
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "zub_keyecho ended with status $status"
[ "$(e2e_alternate_on)" = 0 ] || fail "the terminal was left in the alternate screen"
e2e_wait_text "keyecho: $((events + 2)) events"

# ---- 1i. Without the mouse (/k) the keyboard loop alone takes the keys,
# and a mouse report that comes anyway types nothing -------------------------
e2e_tmux kill-server
e2e_start "'$KEYECHO' /k"
e2e_wait_text "n=0 (no event yet)"
events=0
key Up 200 0
key C-Up -115 0
key S-F1 212 2
e2e_tmux send-keys -t e2e -l "$(click 20 9)$(sgr 2 10 8 M)"
key x 120 1
e2e_keys F10 F10
e2e_wait_text "keyecho: $((events + 2)) events"

# ---- 2. The mouse through a terminal's own encoding ------------------------
# The outer pane runs a tmux client of a second server, whose one pane runs
# zub_keyecho with the whole 80x25 screen (no status line).  Reports sent to
# the outer pane are the mouse as that client's terminal reports it; the
# inner server passes them on only in the modes the program switched on
# (drags need button-motion reporting).  A terminal may take a press soon
# after a click for part of a double click (tmux drops such a right press),
# so the events here come at a user's pace.
INNER_SOCKET="$E2E_SOCKET-inner"
e2e_inner_cleanup() { tmux -L "$INNER_SOCKET" kill-server >/dev/null 2>&1 || true; e2e_cleanup; }
trap e2e_inner_cleanup EXIT
printf 'set -g status off\nset -g default-terminal tmux-256color\n' >"$WORK/inner.conf"
e2e_tmux kill-server
e2e_start "unset TMUX; tmux -L '$INNER_SOCKET' -f '$WORK/inner.conf' new-session -s inner '$KEYECHO'"
e2e_wait_text "n=0 (no event yet)"
events=0
mouse_gap=0.35
top=$(e2e_screen | head -1)
mouse "$(click 20 9)" 138 0 "place=0 x=14 y=2"
mouse "$(click 63 12)" 138 0 "place=0 x=57 y=5"
mouse "$(click $(($(col_of '<INS>') + 1)) 0)" 210 0
mouse "$(click $(($(col_of '/PGDN>'))) 0)" 209 0
mouse "$(sgr 2 10 8 M)$(sgr 2 10 8 m)" 139 0 "place=0 x=4 y=1"
mouse "$(sgr 0 10 8 M)" 135 2 "place=0 x=4 y=1"
mouse "$(sgr 32 12 8 M)" 136 3 "place=0 x=6 y=1"
mouse "$(sgr 0 12 8 m)" 137 3 "place=0 x=6 y=1"
key C-Up -115 1
e2e_keys F10 F10
e2e_wait_exit >/dev/null

# ---- 3. ZUB1 in a real terminal ---------------------------------------------
e2e_tmux kill-server
e2e_start "cd '$WORK' && '$ZUB1' KEYS"
e2e_wait_text "ESC = Leave Zub"

# Ins opens the choice of item types; a lone Escape closes it again.
e2e_keys IC
e2e_wait_text "What do you want?"
e2e_keys Escape
e2e_wait_gone "What do you want?"

# A click on <INS> in the prompt line is the Ins key.
top=$(e2e_screen | head -1)
e2e_tmux send-keys -t e2e -l "$(click $(($(col_of '<INS>') + 2)) 0)"
e2e_wait_text "What do you want?"

# Two sub-menus, one named in UTF-8: the name comes back as typed, as the
# title of the new sub-menu the shell enters and as its line.
e2e_keys s
e2e_type "Café"
e2e_keys Enter
e2e_wait_text "You are inside a new menu"
e2e_wait_text "▀ Café ▀"
e2e_keys Escape
e2e_wait_gone "You are inside a new menu"
e2e_keys IC s
e2e_type "Zebra"
e2e_keys Enter
e2e_wait_text "You are inside a new menu"
e2e_wait_text "▀ Zebra ▀"
e2e_keys Escape
e2e_wait_gone "You are inside a new menu"

# The bar follows Up and Down.
e2e_expect_bar Zebra
e2e_keys Down
e2e_expect_bar Café
e2e_keys Up
e2e_expect_bar Zebra

# A smaller terminal shows what fits; back at 80x25 all is drawn again.
e2e_tmux resize-window -t e2e -x 60 -y 20
e2e_wait_text "Zebra"
# The banner stands at row 24, column 59, outside the small window: it is
# on screen again only once the shell has drawn everything anew.
e2e_tmux resize-window -t e2e -x 80 -y 25
e2e_wait_text "ZUB1  Version 1.1"
[ "$(e2e_bar_row)" = "Zebra" ] || fail "the bar was lost in the resize: bar on '$(e2e_bar_row)'"

# Esc at the root asks, y ends with status 0 and gives the terminal back.
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "status $status after leaving"
[ "$(e2e_alternate_on)" = 0 ] || fail "the terminal was left in the alternate screen"
echo "e2e_keys: ok"
