#!/usr/bin/env bash
# Export and import in a real terminal: a sub-menu exported to a directory
# with F2 E (its files read back with cat), that directory imported into
# another sub-menu with F2 I and Ins there, then a document exported to
# another data file: the shell hands it to ZUB_UTIL, which takes the
# shell's place, and the new file opens in the shell with the document in
# it.  Through the launcher the same copy runs as a program item does and
# the shell comes back with the utility's summary.  The programs run from a
# directory of their own, so that the shell finds ZUB_UTIL beside itself.
source "$(dirname "$0")/lib.sh"

DATA="$WORK/FILES.ZUB"
BIN="$WORK/bin"
mkdir -p "$BIN"
cp "$ZUB1" "$ZUB_UTIL" "$BIN/"

# 1. Books with two documents, and an empty Archive.
e2e_start "cd '$WORK' && '$BIN/ZUB1' FILES"
e2e_wait_text "ESC = Leave Zub"
new_sub_menu Books
new_document Letter "Dear Bob"
new_document Note "Gr$(printf '\303\266\303\237')e"
back_to_root
new_sub_menu Archive
back_to_root
tree=$(stored_tree)
books=$(printf '%s\n' "$tree" | grep '^Books:')
[ -n "$books" ] || fail "no Books in [$tree]"

# 2. F2 E on Books: the proposed name "Books." is the directory Books.
e2e_keys Down
[ "$(e2e_bar_row)" = Books ] || e2e_keys Down
e2e_expect_bar Books
tool e
e2e_wait_text "Extensions define file formats."
e2e_wait_text "Books."
e2e_keys Enter
e2e_wait_text "3 items written to Books"
e2e_keys Space
e2e_wait_gone "3 items written to Books"
e2e_wait_size "$WORK/Books/Letter.txt" 9
e2e_wait_size "$WORK/Books/Note.txt" 8
[ "$(cat "$WORK/Books/Letter.txt")" = "Dear Bob" ] || fail "Letter.txt: $(cat "$WORK/Books/Letter.txt")"
[ "$(cat "$WORK/Books/Note.txt")" = "Größe" ] || fail "Note.txt: $(cat "$WORK/Books/Note.txt")"
[ "$(ls "$WORK/Books" | sort | tr '\n' ' ')" = "Letter.txt Note.txt " ] || fail "Books holds: $(ls "$WORK/Books")"

# 3. F2 I of that directory (the name is still in the field), Ins inside
#    Archive: Archive lists Books with the same two documents.
tool i
e2e_wait_text "do you want imported?"
e2e_keys Enter
e2e_wait_text "( ) First hit any key to"
e2e_wait_text "Go to the place you want it & hit <INS>:"
e2e_keys Space
e2e_wait_text "<INS>=Put the new item here"
e2e_keys Up
[ "$(e2e_bar_row)" = Archive ] || e2e_keys Down
e2e_expect_bar Archive
e2e_keys Enter
e2e_wait_text "ESC = Back to previous screen"
e2e_keys IC
e2e_wait_text "You can change the name of the item."
e2e_keys Enter
e2e_wait_text "Books"
expect_tree "root: $(printf '%s\n' "$tree" | grep '^root:' | sed 's/^root: //')
Archive: Books(S)
Archive/Books: ${books#Books: }
$books" Archive
back_to_root

# 4. F2 E of Letter to OTHER.ZUB: ZUB_UTIL replaces the shell and ends.
e2e_expect_bar Archive
e2e_keys Down
e2e_expect_bar Books
e2e_keys Enter
e2e_wait_text "ESC = Back to previous screen"
e2e_keys Down
[ "$(e2e_bar_row)" = Letter ] || e2e_keys Down
e2e_expect_bar Letter
tool e
e2e_wait_text "a filename:"
e2e_keys C-y
e2e_type "OTHER.ZUB"
e2e_keys Enter
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "ZUB_UTIL ended with status $status"
[ "$(e2e_alternate_on)" = 0 ] || fail "the terminal was not given back"
[ -s "$WORK/OTHER.ZUB" ] || fail "no OTHER.ZUB"

# 5. The new data file opens in the shell: one entry, the document.
e2e_tmux kill-server
DATA="$WORK/OTHER.ZUB"
[ "$(stored_tree)" = "problems: none
root: OTHER.ZUB(D)" ] || fail "OTHER.ZUB holds: $(stored_tree)"
e2e_start "cd '$WORK' && '$BIN/ZUB1' OTHER"
e2e_wait_text "OTHER.ZUB"
e2e_expect_bar OTHER.ZUB
e2e_keys Enter
e2e_wait_text "<ESC>=Finish"
e2e_wait_text "Dear Bob"
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
leave

# 6. Through the launcher a copy to a data file runs as a program item
#    does: ZUB_UTIL copies Books, the shell comes back on Books and shows
#    the utility's one-line summary; the list of names went nowhere.
"$ZUB_BINARY_DIR/setup/zub_launcher" "$BIN" || fail "zub_launcher failed"
DATA="$WORK/FILES.ZUB"
e2e_start "cd '$WORK' && '$BIN/zub' FILES"
e2e_wait_text "ESC = Leave Zub"
e2e_keys Down
[ "$(e2e_bar_row)" = Books ] || e2e_keys Down
e2e_expect_bar Books
tool e
e2e_wait_text "a filename:"
e2e_type "COPY.ZUB"
e2e_keys Enter
e2e_wait_text "FILES.ZUB into COPY.ZUB." 20
e2e_wait_text "ZUB_UTIL has done it."
e2e_keys Space
e2e_wait_gone "ZUB_UTIL has done it."
e2e_expect_bar Books
[ -s "$BIN/COPY.ZUB" ] || fail "no COPY.ZUB"
[ ! -e "$BIN/ZUB_UTIL.OUT" ] && [ ! -e "$BIN/ZUB_UTIL.ERR" ] || fail "the utility's outputs were left"
leave
echo "e2e_files: ok"
