#!/usr/bin/env bash
# The search in a real terminal.  In the navigator: F4 finds a word in a
# document two levels down and opens it at the hit, F3 finds the next one,
# Esc in the middle of a long search through many texts interrupts it, and
# F3 goes on to the end.  In the editor: F4 finds the word, Replace with
# Replace All changes every occurrence, Change width gives the narrow
# window, and Revert leaves the stored text byte for byte as it was; the
# same replace ended with Esc stores the new text.
source "$(dirname "$0")/lib.sh"

DATA="$WORK/FIND.ZUB"
PROBE="$ZUB_BINARY_DIR/shell/shell_tests"

ZUB_SEARCH_TREE="$DATA" "$PROBE" --gtest_filter=SearchTreeProbe.ForTheEndToEndRuns >/dev/null 2>&1 \
  || fail "the probe could not write the data file"

# Whether the data file holds this stored line (bytes between two 0x0A).
file_holds_line() { LC_ALL=C grep -qaxF -- "$1" "$DATA"; }

e2e_start "cd '$WORK' && '$ZUB1' FIND"
e2e_wait_text "Archive"

# 1. F4 from the root: the first hit is the text of Receipts, in
#    Archive / Year 1990, opened in the editor.
e2e_keys F4
e2e_wait_text "What word/s are you looking for?"
e2e_type "the dentist"
e2e_keys Enter
e2e_wait_text "<ESC>=Finish"
e2e_wait_text "Paid the dentist 40."
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"

# 2. F3: the next hit, the text of Insurance.
e2e_keys F3
e2e_wait_text "<ESC>=Finish"
e2e_wait_text "the dentist as well."
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"

# 3. F3 again: the search goes through the many texts of Bulk; Esc in the
#    middle interrupts it.  The Esc follows F3 at once, in the same write.
#    Every text of Bulk holds "the", the term's first word, so each is
#    matched line by line: that takes long enough to be interrupted.
e2e_tmux send-keys -t e2e F3 Escape
e2e_wait_text "Search interrupted" 30
e2e_keys x
e2e_wait_gone "Search interrupted"

# 4. F3 goes on from there to the end of the tree.
e2e_keys F3
e2e_wait_text "No more occurrences." 60
e2e_keys x
e2e_wait_gone "No more occurrences."

# 5. In the editor: Receipts opened, F4 finds the word.
e2e_wait_text "Receipts"
e2e_expect_bar "Insurance"
e2e_keys Down
e2e_expect_bar "Receipts"
before="$(md5sum < "$DATA")"
e2e_keys Enter
e2e_wait_text "<ESC>=Finish"
e2e_keys F4
e2e_wait_text "What word/s are you looking for?"
e2e_keys Enter
e2e_wait_gone "What word/s are you looking for?"

# 6. Replace all: the dentist -> the doctor everywhere, asked once.
e2e_keys F2
e2e_wait_text "Editor Tools"
e2e_keys Down Down Down Enter
e2e_wait_text "You want to replace:"
e2e_keys Enter
e2e_type "the doctor"
e2e_keys Enter
e2e_wait_text "Do you want to replace this one?"
e2e_keys r
e2e_wait_text "Paid the doctor again 25."
e2e_wait_text "Paid the doctor 40."

# 7. Change width, Small: the window is 40 columns wide.
e2e_keys F2
e2e_wait_text "Editor Tools"
e2e_keys Down Enter
e2e_wait_text "New size:"
e2e_keys s
e2e_wait_gone "New size:"
row="$(e2e_screen | grep -F 'Paid the doctor 40.' | head -1)"
width=$(( $(printf '%s' "$row" | sed 's/^ *█ *//' | sed 's/ *█ *$//' | wc -m) ))
[ "$width" -le 40 ] || fail "the window is not the narrow one: '$row'"

# 8. Revert: the run ends and nothing is stored.
e2e_keys F2
e2e_wait_text "Editor Tools"
e2e_keys Up Enter
e2e_wait_text "Are you sure?"
e2e_keys y
e2e_wait_gone "<ESC>=Finish"
sleep 0.3
[ "$(md5sum < "$DATA")" = "$before" ] || fail "Revert changed the data file"
file_holds_line "Paid the dentist again 25." || fail "the stored text of Receipts changed"

# 9. The same replace ended with Esc is stored.
e2e_keys Enter
e2e_wait_text "<ESC>=Finish"
e2e_keys F2
e2e_wait_text "Editor Tools"
e2e_keys Down Down Down Enter
e2e_wait_text "You want to replace:"
e2e_keys Enter
e2e_wait_text "with:"
e2e_keys Enter
e2e_wait_text "Do you want to replace this one?"
e2e_keys r
e2e_wait_text "Paid the doctor 40."
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
sleep 0.3
file_holds_line "Paid the doctor again 25." || fail "the replaced text was not stored"
file_holds_line "Bus fare 2." || fail "the rest of the text was not stored"

e2e_keys Escape
e2e_wait_text "Year 1990"
e2e_keys Escape
e2e_wait_text "Bulk"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || fail "the shell did not end with status 0"
echo "e2e_search: passed"
