#!/usr/bin/env bash
# ZUB_UTIL /fix end to end: the demo data file with a garbled block head and
# a started block of junk after its end is repaired by the real binary, which keeps the damaged file
# beside it; the shell then opens the repaired file and walks it without a
# consistency report; a second repair finds nothing and changes no byte.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

"$ZUB_BINARY_DIR/util/zub_make_demo" DEMO.ZUB
blocks=$(($(stat -c %s DEMO.ZUB) / 4096))
# saway and shome of block 0 garbled, 100 bytes of junk after the end.
printf '\xad\x0b\x07\x00' | dd of=DEMO.ZUB bs=1 seek=4 conv=notrunc status=none
head -c 100 /dev/zero | tr '\0' 'x' >> DEMO.ZUB
cp DEMO.ZUB damaged.copy

status=0
"$ZUB_UTIL" /fix DEMO.ZUB > out 2> err || status=$?
[ "$status" = 4 ] || fail "/fix ended with $status, not 4 (mended): $(cat out err)"
grep -qF 'The damaged file is kept as "DEMO.BAK".' out || fail "no copy named: $(cat out)"
grep -qF -- "--Done--" out || fail "no --Done--: $(cat out)"
grep -qF "Away offset in 0" err || fail "the garbled head was not reported: $(cat err)"
grep -qF "NoOfBlocks was $blocks, now is $((blocks + 1))." err || fail "the junk block was not reported: $(cat err)"
cmp -s DEMO.BAK damaged.copy || fail "the copy is not the damaged file"
[ ! -e DEMO.ZUB-journal ] || fail "the repair left its journal"
[ $(($(stat -c %s DEMO.ZUB) % 4096)) = 0 ] || fail "the repaired file is not whole blocks"

# The shell opens it, shows the root and opens the first item (a document),
# with no consistency report on the way.
e2e_start "cd '$WORK' && '$ZUB1' DEMO"
e2e_wait_text "ESC = Leave Zub"
e2e_keys Enter
e2e_wait_text "<ESC>=Finish"
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
e2e_screen | grep -q "Corrupted data" && fail "a consistency report on the repaired file"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "status $status after leaving the repaired file"
e2e_tmux kill-server

# A second repair finds nothing and changes nothing.
cp DEMO.ZUB repaired.copy
"$ZUB_UTIL" /fix DEMO.ZUB > out 2> err || fail "the second /fix failed: $(cat out err)"
[ -z "$(tr -d ' \t\n' < err)" ] || fail "the second /fix found: $(cat err)"
cmp -s DEMO.ZUB repaired.copy || fail "the second /fix changed the file"
echo "e2e_fix: ok"
