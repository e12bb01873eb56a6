#!/usr/bin/env bash
# The document editor in a real terminal: a new document made with Ins,
# text typed that word-wraps at the 40-column width, a line split with
# Enter, a word marked with Shift+Right, cut with Shift+Del and pasted back
# at the end with Shift+Ins; Esc stores it.  The data file then holds the
# stored form byte for byte, and the document opened again shows the same
# lines.  An address card is filled in field by field; after the shell is
# ended and started again, the document and the card show what was stored.
source "$(dirname "$0")/lib.sh"

DATA="$WORK/EDIT.ZUB"

# Whether the data file holds these bytes (hex, no spaces) somewhere.
# Whether the data file holds the bytes of hex string $1, waiting up to 10
# seconds for the shell to store them (it flushes before its next key wait).
file_holds() {
  local i
  for ((i = 0; i < 200; i++)); do
    od -An -v -tx1 "$DATA" | tr -d ' \n' | grep -q "$1" && return 0
    sleep 0.05
  done
  return 1
}
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# Text of window row $1 of the editor (inner area from column 22), with
# frame blocks as '#' and the soft-break marker (shown as U+00A0) as a blank.
editor_row() {
  e2e_screen | sed -n "$(($1 + 12))p" \
    | LC_ALL=C sed -e 's/\xe2\x96[\x80\x84\x88]/#/g' -e 's/\xc2\xa0/ /g' | cut -c23-62 | sed 's/ *$//'
}

# 1. A new document.
e2e_start "cd '$WORK' && '$ZUB1' EDIT"
e2e_wait_text "INS"
e2e_keys IC
e2e_wait_text "What do you want?"
e2e_keys d
e2e_wait_text "Type the name of the item."
e2e_type "NOTE"
e2e_keys Enter
e2e_wait_text "<F1>=Help,  <F2>=Tools,  <ESC>=Finish"

# 2. Typing past the width wraps the last word onto the next line.
e2e_type "The quick brown fox jumps over the lazy dog"
e2e_wait_text "dog"
[ "$(editor_row 0)" = "The quick brown fox jumps over the lazy" ] \
  || fail "first row is '$(editor_row 0)'"
[ "$(editor_row 1)" = "dog" ] || fail "second row is '$(editor_row 1)'"

# 3. Enter splits; a word marked with Shift+Right, cut and pasted back.
e2e_keys Enter
e2e_type "alpha beta"
e2e_keys Home S-Right S-Right S-Right S-Right S-Right S-Right S-DC
e2e_wait_text "beta"
[ "$(editor_row 2)" = "beta" ] || fail "after the cut row 2 is '$(editor_row 2)'"
e2e_keys End S-IC
e2e_wait_text "betaalpha"

# 4. Esc stores the text; leave the shell.
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
want="08022854686520717569636b2062726f776e20666f78206a756d7073206f76657220746865206c617a79ff0a$(hex dog)0a$(hex betaalpha)0a00"
file_holds "$want" || fail "the data file does not hold the stored text $want"

# 5. Opened again, the document shows the same lines.
e2e_keys Enter
e2e_wait_text "<ESC>=Finish"
[ "$(editor_row 0)" = "The quick brown fox jumps over the lazy" ] \
  || fail "reopened, first row is '$(editor_row 0)'"
[ "$(editor_row 2)" = "betaalpha" ] || fail "reopened, row 2 is '$(editor_row 2)'"
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"

# 6. An address card: its fields typed, Enter from one to the next, and a
#    line of free text below the divider.
e2e_keys IC
e2e_wait_text "What do you want?"
e2e_keys a
e2e_wait_text "Type the name of the item."
e2e_type "CARD"
e2e_keys Enter
e2e_wait_text "<ESC>=Finish"
e2e_wait_text "Details:"
e2e_type "Ann Smith"; e2e_keys Enter
e2e_type "1 Mill Lane"; e2e_keys Enter
e2e_type "Old Town"; e2e_keys Enter Enter
e2e_type "555-0142"; e2e_keys Enter
e2e_type "friend"; e2e_keys Enter
e2e_type "Likes rye bread."
e2e_wait_text "Likes rye bread."
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
file_holds "080228$(hex 'Ann Smith')0a$(hex '1 Mill Lane')0a$(hex 'Old Town')0a0a$(hex 555-0142)0a$(hex friend)0a$(hex 'Likes rye bread.')0a00" \
  || fail "the data file does not hold the stored card"

# 7. The shell ended and started again: the document and the card show
#    what was stored.
e2e_restart_shell "cd '$WORK' && '$ZUB1' EDIT"
e2e_wait_text "NOTE"
# The card was inserted at the bar, above the document.
e2e_keys Home Down
e2e_keys Enter
e2e_wait_text "<ESC>=Finish"
[ "$(editor_row 0)" = "The quick brown fox jumps over the lazy" ] \
  || fail "after a restart, first row is '$(editor_row 0)'"
[ "$(editor_row 1)" = "dog" ] || fail "after a restart, row 1 is '$(editor_row 1)'"
[ "$(editor_row 2)" = "betaalpha" ] || fail "after a restart, row 2 is '$(editor_row 2)'"
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
e2e_keys Up Enter
e2e_wait_text "<ESC>=Finish"
e2e_wait_text "Name:"
[ "$(editor_row 0)" = "Name: Ann Smith" ] || fail "card row 0 is '$(editor_row 0)'"
[ "$(editor_row 1)" = "Address: 1 Mill Lane" ] || fail "card row 1 is '$(editor_row 1)'"
[ "$(editor_row 2)" = "       | Old Town" ] || fail "card row 2 is '$(editor_row 2)'"
[ "$(editor_row 4)" = "Phone: 555-0142" ] || fail "card row 4 is '$(editor_row 4)'"
[ "$(editor_row 5)" = "Details: friend" ] || fail "card row 5 is '$(editor_row 5)'"
[ "$(editor_row 7)" = "Likes rye bread." ] || fail "card row 7 is '$(editor_row 7)'"
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
echo "e2e_editor: passed"
