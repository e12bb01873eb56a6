#!/usr/bin/env bash
# Data files as Linux users name them: a file in lower case (notes.zub) is
# the one "notes" names in ZUB1, in the launcher and in ZUB_UTIL, and
# nothing new is made beside it; a file that cannot be opened is named with
# its full path and the system's reason.
source "$(dirname "$0")/lib.sh"

DEMO="$ZUB_BINARY_DIR/DEMO.ZUB"
mkdir -p "$WORK/caller" "$WORK/bin"
cp "$DEMO" "$WORK/caller/notes.zub"
cp "$ZUB1" "$ZUB_UTIL" "$WORK/bin/"
"$ZUB_BINARY_DIR/setup/zub_launcher" "$WORK/bin"

# 1. ZUB1 notes beside notes.zub opens it.
e2e_start "cd '$WORK/caller' && '$ZUB1' notes"
e2e_wait_text "Welcome - read me first"
leave
e2e_tmux kill-server
[ ! -e "$WORK/caller/notes.ZUB" ] || fail "ZUB1 made notes.ZUB beside notes.zub"
cp "$WORK/caller/notes.zub" "$WORK/notes.before"

# 2. The launcher too, from the caller's directory, when the launcher's own
#    directory has a NOTES of the other case: the caller's file comes first.
cp "$DEMO" "$WORK/bin/notes.ZUB"
e2e_start "cd '$WORK/caller' && '$WORK/bin/zub' notes"
e2e_wait_text "Welcome - read me first"
e2e_keys IC
e2e_wait_text "What do you want?"
e2e_keys s
e2e_wait_text "Type the name of the item."
e2e_type "Marked"
e2e_keys Enter
e2e_wait_text "You are inside a new menu."
e2e_keys Escape
e2e_wait_text "ESC = Leave Zub"
leave
e2e_tmux kill-server
cmp -s "$DEMO" "$WORK/bin/notes.ZUB" || fail "the launcher opened the file beside itself"
cmp -s "$WORK/notes.before" "$WORK/caller/notes.zub" && fail "the caller's notes.zub did not get the change"
[ ! -e "$WORK/caller/notes.ZUB" ] || fail "the launcher made notes.ZUB beside notes.zub"

# 3. ZUB_UTIL: an import into out1 finds out1.zub; an export from notes.
cd "$WORK/caller"
cp "$DEMO" out1.zub
"$ZUB_UTIL" /import notes.zub 0.1 out1 > out 2> err || fail "the import failed: $(cat out err)"
grep -q "didn't exist" out err && fail "ZUB_UTIL did not find out1.zub: $(cat out err)"
cmp -s "$DEMO" out1.zub && fail "out1.zub was not imported into"
[ ! -e out1.ZUB ] || fail "ZUB_UTIL made out1.ZUB"

# 4. Messages name the full path and the reason.
"$ZUB_UTIL" /import nonexist.zub 0.1 out1 > out 2> err && fail "an import from nothing succeeded"
grep -qF "I couldn't open \"$WORK/caller/nonexist.zub\": No such file or directory" err \
  || fail "the message was: $(cat err)"
e2e_start "cd '$WORK/caller' && '$ZUB1' '$WORK/missing/dir/X' 2> '$WORK/err'"
[ "$(e2e_wait_exit)" = 1 ] || fail "status $(cat "$WORK/.status") for a file that cannot be made"
grep -qF "Couldn't open the data-file \"$WORK/missing/dir/X.ZUB\": No such file or directory" \
  "$WORK/err" || fail "the message was: $(cat "$WORK/err")"
e2e_tmux kill-server
echo "e2e_names: ok"
