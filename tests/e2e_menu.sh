#!/usr/bin/env bash
# The navigator and the main loop in a real terminal: a new data file,
# sub-menus three deep made with Ins, walked into and out of with Enter and
# Esc (the bar back on the entry left), first-letter jumps, delete with its
# question, the exit question answered No and then Yes (status 0), the
# file reopened with the same tree, and its last change undone with Ctrl+Z
# and redone with Ctrl+R after the restart.  After each step the data file passes
# the whole-file checker and holds exactly the entries on the screen (read
# back through the store by the shell tests' probe, from a copy).
source "$(dirname "$0")/lib.sh"

DATA="$WORK/MENU.ZUB"

# 1. A new data file: the empty root.
e2e_start "cd '$WORK' && '$ZUB1' MENU"
e2e_wait_text "ESC = Leave Zub"
e2e_wait_size "$DATA" 4096
expect_tree "root:" root

# 2. Three deep with Ins: each new sub-menu is entered at once, titled with
#    its name.
new_sub_menu One
e2e_wait_text "ESC = Back to previous screen"
e2e_screen | sed -n 6p | grep -q " One " || fail "the window is not titled One"
new_sub_menu Two
new_sub_menu Three
expect_tree "root: One(S)
One: Two(S)
One/Two: Three(S)
One/Two/Three:" One/Two/Three

# 3. Out with Esc: each time the bar is back on the sub-menu just left, and
#    no question is asked.
e2e_keys Escape
e2e_wait_text "Three"
e2e_expect_bar Three
expect_tree "root: One(S)
One: Two(S)
One/Two: Three(S)
One/Two/Three:" One/Two
e2e_keys Escape
e2e_expect_bar Two
e2e_keys Escape
e2e_wait_text "ESC = Leave Zub"
e2e_expect_bar One
e2e_screen | grep -qF "Are you sure" && fail "Esc in a sub-menu asked to exit"

# 4. In with Enter, and out again.
e2e_keys Enter
e2e_wait_text "ESC = Back to previous screen"
e2e_expect_bar Two
e2e_keys Enter
e2e_expect_bar Three
e2e_keys Escape Escape
e2e_expect_bar One
e2e_wait_text "ESC = Leave Zub"

# 5. More entries in the root, and first-letter jumps (wrapping).
for name in Apple Banana Berry; do
  new_sub_menu "$name"
  e2e_keys Escape
  e2e_wait_text "ESC = Leave Zub"
done
e2e_expect_bar Berry
with_apple="root: Berry(S) Banana(S) Apple(S) One(S)
Berry:
Banana:
Apple:
One: Two(S)
One/Two: Three(S)
One/Two/Three:"
expect_tree "$with_apple" root
e2e_keys b
e2e_expect_bar Banana
e2e_keys b
e2e_expect_bar Berry
e2e_keys o
e2e_expect_bar One
e2e_keys a
e2e_expect_bar Apple

# 6. Delete asks first: No keeps it, Yes deletes it.  A sub-menu with
#    entries asks again, and "Leave it" keeps it.
e2e_keys DC
e2e_wait_text "Are you sure you want to"
e2e_keys n
e2e_wait_gone "Are you sure you want to"
e2e_expect_bar Apple
e2e_keys DC
e2e_wait_text "Are you sure you want to"
e2e_keys y
e2e_wait_gone "Are you sure you want to"
e2e_expect_bar One
# The tree after the deletes; it stays so to the end of the run.
final_tree="root: Berry(S) Banana(S) One(S)
Berry:
Banana:
One: Two(S)
One/Two: Three(S)
One/Two/Three:"
expect_tree "$final_tree" root
e2e_keys DC
e2e_wait_text "Are you sure you want to"
e2e_keys y
e2e_wait_text "The directory is not empty. Shall we:"
e2e_keys l
e2e_wait_gone "The directory is not empty."
e2e_expect_bar One
expect_tree "$final_tree" root

# 7. Esc at the root: No stays, Yes ends with status 0.
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys n
e2e_wait_gone "Are you sure you want to exit?"
e2e_wait_text "Banana"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "status $status after leaving"
e2e_tmux kill-server

# 8. Reopened: the same tree, on the screen and in the file.
e2e_start "cd '$WORK' && '$ZUB1' MENU"
e2e_wait_text "Berry"
expect_tree "$final_tree" root
e2e_keys o Enter
e2e_wait_text "Two"
e2e_expect_bar Two
e2e_keys Escape
e2e_wait_text "ESC = Leave Zub"

# 9. The history of changes lasted: Ctrl+Z (a key here, never a suspend)
#    undoes the last delete, with the bar on it; Ctrl+R redoes it.
e2e_keys C-z
e2e_wait_text "Undone: delete of Apple"
e2e_expect_bar Apple
expect_tree "$with_apple" root
e2e_keys C-r
e2e_wait_text "Redone: delete of Apple"
expect_tree "$final_tree" root
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "status $status after leaving the reopened file"
echo "e2e_menu: ok"
