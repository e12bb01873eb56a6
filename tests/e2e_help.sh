#!/usr/bin/env bash
# Help in a real terminal, on the demo data file.  In the editor F1 and S
# show the editor's topic; Enter follows the link on the marked row; Esc
# leaves help and the text under the window comes back.  F1, P keeps the
# help window on: walking the menu, the kind question and the editor, it shows
# the topic of each situation; F1, P switches it off again.  The shell finds
# its help file beside itself, and in an installed tree in ../share/zub/.
source "$(dirname "$0")/lib.sh"

MAKE_DEMO="$ZUB_BINARY_DIR/util/zub_make_demo"
"$MAKE_DEMO" "$WORK/DEMO.ZUB" >/dev/null

# Wait until the help window's first row (screen row 12) shows text $1.
help_top_shows() {
  local i
  for ((i = 0; i < 200; i++)); do
    if e2e_screen | sed -n 13p | grep -qF -- "$1"; then return 0; fi
    sleep 0.05
  done
  fail "the help window's first row never showed: $1"
}

# 1. F1, S in the editor: the editor's topic, browsed.
e2e_start "cd '$WORK' && '$ZUB1' DEMO"
e2e_wait_text "INS  = Insert an item"
e2e_keys Enter
e2e_wait_text "<F1>=Help,  <F2>=Tools,  <ESC>=Finish"
e2e_keys F1
e2e_wait_text "S)Help with this situation"
e2e_keys s
help_top_shows "THE EDITOR"
e2e_wait_text "<ESC>=leave help"

# 2. The marked row holds a link: Enter shows its topic at the top.
e2e_keys Enter
help_top_shows "TYPING, LINES AND MARKING"

# 3. Esc leaves help: the window goes and the editor's prompt is back.
e2e_keys Escape
e2e_wait_gone "TYPING, LINES AND MARKING"
e2e_wait_text "<F1>=Help,  <F2>=Tools,  <ESC>=Finish"
e2e_keys Escape
e2e_wait_text "INS  = Insert an item"

# 4. Permanent help on: the window stays and shows the menu's topic.
e2e_keys F1
e2e_wait_text "P)ermanent Help"
e2e_keys p
help_top_shows "WALKING THE MENUS"
e2e_wait_text "<INS>=Create new item"

# 5. It follows the situation: the kind question, its alternatives, the
#    menu again, a document in the editor, and the menu.
e2e_keys IC
e2e_wait_text "What do you want?"
help_top_shows "A DOCUMENT"
e2e_keys Tab
help_top_shows "WHAT KIND OF ITEM?  SUB-MENU"
e2e_keys Escape
e2e_wait_gone "What do you want?"
help_top_shows "WALKING THE MENUS"
e2e_keys Enter
e2e_wait_text "<F1>=Help,  <F2>=Tools,  <ESC>=Finish"
help_top_shows "THE EDITOR"
e2e_keys Escape
e2e_wait_text "<INS>=Create new item"
help_top_shows "WALKING THE MENUS"

# 6. Permanent help off.
e2e_keys F1
e2e_wait_text "P)ermanent Help Off"
e2e_keys p
e2e_wait_gone "WALKING THE MENUS"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || fail "the shell did not end with status 0"

# 7. An installed tree: the program in bin/, the help file in share/zub/,
#    started from a directory that holds neither.
mkdir -p "$WORK/tree/bin" "$WORK/tree/share/zub" "$WORK/elsewhere"
cp "$ZUB1" "$WORK/tree/bin/"
cp "$ZUB_BINARY_DIR/shell/ZUB.HLP" "$WORK/tree/share/zub/"
cp "$WORK/DEMO.ZUB" "$WORK/elsewhere/"
e2e_start "cd '$WORK/elsewhere' && '$WORK/tree/bin/ZUB1' DEMO"
e2e_wait_text "INS  = Insert an item"
e2e_keys F1
e2e_wait_text "S)Help with this situation"
e2e_keys s
help_top_shows "WALKING THE MENUS"
e2e_keys Escape
e2e_wait_gone "WALKING THE MENUS"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || fail "the installed shell did not end with status 0"
echo "e2e_help: ok"
