#!/usr/bin/env bash
# The tools in a real terminal: a sub-menu copied into another with F2 C
# and Ins there, a document linked into the root with F2 L, the original
# sub-menu deleted with F2 D (both questions) and the link then selected
# (offered for removal), a rename with F2 R, a sort with F2 A, two levels
# exploded with F5 and imploded again.  After each step the data file
# passes the whole-file checker and holds what the screen shows; the file
# reopened holds the same tree.
source "$(dirname "$0")/lib.sh"

DATA="$WORK/TOOLS.ZUB"

# 1. The tree to work on: Letters (Zeta, Inner with Deep) and Archive.
e2e_start "cd '$WORK' && '$ZUB1' TOOLS"
e2e_wait_text "ESC = Leave Zub"
new_sub_menu Letters
new_sub_menu Inner
new_document Deep "deep text"
e2e_keys Escape
e2e_wait_text "Inner"
e2e_keys Up
new_document Zeta "zeta text"
back_to_root
new_sub_menu Archive
back_to_root
original="Letters: Zeta(D) Inner(S)
Letters/Inner: Deep(D)"
expect_tree "root: Archive(S) Letters(S)
Archive:
$original" root

# 2. Copy Letters into Archive: the window, a key, the place, Ins, the name.
e2e_keys Down
e2e_expect_bar Letters
tool c
e2e_wait_text '"Letters".'
e2e_wait_text "( ) First hit any key to"
e2e_wait_text "Go to the place you want it & hit <INS>:"
e2e_keys Space
e2e_wait_text "<INS>=Put the new item here"
e2e_keys Up Enter
e2e_wait_text "ESC = Back to previous screen"
e2e_keys IC
e2e_wait_text "You can change the name of the item."
e2e_keys Enter
e2e_wait_text "Letters"
copied="Archive: Letters(S)
Archive/Letters: Zeta(D) Inner(S)
Archive/Letters/Inner: Deep(D)"
expect_tree "root: Archive(S) Letters(S)
$copied
$original" Archive
back_to_root

# 3. Link Zeta of the original Letters into the root.
e2e_keys Down Enter
e2e_wait_text "Zeta"
e2e_expect_bar Zeta
tool l
e2e_wait_text "( ) First hit any key to"
e2e_wait_text "Go to the place you want it & hit <INS>:"
e2e_keys Space
e2e_keys Escape
e2e_wait_text "ESC = Leave Zub"
e2e_keys IC
e2e_wait_text "You can change the name of the item."
e2e_keys Enter
e2e_wait_text "Zeta"
expect_tree "root: Archive(S) Zeta(DL) Letters(S)
$copied
$original" root

# 4. Delete the original Letters with everything in it; then the link to
#    its Zeta offers its own removal when selected.
e2e_keys Down
e2e_expect_bar Letters
tool d
e2e_wait_text "Are you sure?"
e2e_keys y
e2e_wait_text "This sub-menu contains things, e.g."
e2e_wait_text "Zeta and Inner"
e2e_keys y
e2e_wait_gone "This sub-menu contains things"
e2e_expect_bar Archive
e2e_keys Down
e2e_expect_bar Zeta
e2e_keys Enter
e2e_wait_text "That object has been deleted"
e2e_keys y
e2e_wait_gone "That object has been deleted"
expect_tree "root: Archive(S)
$copied" root

# 5. Rename Archive.
e2e_keys Up
e2e_expect_bar Archive
tool r
e2e_wait_text "Now change it:"
e2e_type "93"
e2e_keys Enter
e2e_wait_text "Archive93"
renamed="root: Archive93(S)
Archive93: Letters(S)
Archive93/Letters: Zeta(D) Inner(S)
Archive93/Letters/Inner: Deep(D)"
expect_tree "$renamed" root

# 6. Sort the copy of Letters.
e2e_keys Enter
e2e_wait_text "ESC = Back to previous screen"
e2e_keys Enter
e2e_wait_text "Zeta"
tool a
e2e_wait_text "into alphabetical order:"
e2e_wait_text "Are you sure?"
e2e_keys y
e2e_wait_gone "Are you sure?"
sorted="root: Archive93(S)
Archive93: Letters(S)
Archive93/Letters: Inner(S) Zeta(D)
Archive93/Letters/Inner: Deep(D)"
expect_tree "$sorted" Archive93/Letters
e2e_keys Escape
e2e_wait_text "ESC = Back to previous screen"
e2e_expect_bar Letters

# 7. Explode Letters, then Inner inside it; implode Letters.
e2e_keys F5
e2e_wait_text "Inner"
e2e_keys Down
e2e_expect_bar Inner
e2e_keys F5
e2e_wait_text "Deep"
rows=$(window_rows | sed -n '3,6p')
[ "$rows" = "Letters
Inner
Deep
Zeta" ] || fail "exploded rows: [$rows]"
e2e_screen | grep -q "█         Letters" || fail "Letters not at level 0"
e2e_screen | grep -q "█            Inner" || fail "Inner not one level deeper"
e2e_screen | grep -q "█               Deep" || fail "Deep not two levels deeper"
e2e_keys Up
e2e_expect_bar Letters
e2e_keys F5
e2e_wait_gone "Deep"
e2e_wait_gone "Zeta"
expect_tree "$sorted" Archive93

# 8. Leave; reopened, the file holds what was shown.
back_to_root
leave
e2e_tmux kill-server
e2e_start "cd '$WORK' && '$ZUB1' TOOLS"
e2e_wait_text "Archive93"
expect_tree "$sorted" root
e2e_keys Enter
e2e_wait_text "Letters"
e2e_keys Enter
e2e_wait_text "Zeta"
expect_tree "$sorted" Archive93/Letters
e2e_keys Escape Escape
e2e_wait_text "ESC = Leave Zub"
leave
echo "e2e_tools: ok"
