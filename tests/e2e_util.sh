#!/usr/bin/env bash
# ZUB_UTIL end to end: the real binary on a small data file built here byte
# by byte.  Export of a sub-menu and of a document, the question before an
# existing destination is replaced (answered through a pipe and, one key
# without Enter, in a real terminal), the demo file's tree with its link,
# import into a sub-menu checked by exporting the result again, the
# failures that must leave every file as it was, and the messages.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

# ---- a data file of one block ------------------------------------------------
# Objects of block 0 (handles are block.slot):
#   0.1 root menu  [Letter -> 0.2, Old -> 0.3]
#   0.2 document   "Dear Mum,"
#   0.3 menu       [Note -> 0.4], parent 0.1
#   0.4 document   "Remember"
put_hex() {  # put_hex FILE OFFSET "hex bytes"
  local bytes
  bytes=$(echo "$3" | sed 's/ //g; s/\(..\)/\\x\1/g')
  printf "$bytes" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
put_text() { printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
le16() { printf '%02x %02x' $(($1 & 255)) $(($1 >> 8)); }

make_source() {
  local f="$1"
  head -c 4096 /dev/zero > "$f"
  # Home records, packed down from the header at 4064 (offset: type flag size data).
  put_hex "$f" 4036 "01 00 $(le16 24) 00 00 00 00"        # root: parent 0.0
  put_text "$f" 4044 "Letter"; put_hex "$f" 4050 "0a 02 00 00 00"
  put_text "$f" 4055 "Old";    put_hex "$f" 4058 "0a 03 00 00 00 00"
  put_hex "$f" 4018 "03 00 $(le16 14) 08 02 46"            # Letter
  put_text "$f" 4025 "Dear Mum,"; put_hex "$f" 4034 "0a 00"
  put_hex "$f" 4000 "01 00 $(le16 14) 01 00 00 00"        # Old: parent 0.1
  put_text "$f" 4008 "Note";   put_hex "$f" 4012 "0a 04 00 00 00 00"
  put_hex "$f" 3983 "03 00 $(le16 13) 08 02 46"            # Note
  put_text "$f" 3990 "Remember"; put_hex "$f" 3998 "0a 00"
  # Block head: sfree 20, lfree 3983-20-2, saway = shome = 3983; the table.
  put_hex "$f" 0 "$(le16 20) $(le16 3961) $(le16 3983) $(le16 3983)"
  put_hex "$f" 8 "$(le16 4064) $(le16 4036) $(le16 4018) $(le16 4000) $(le16 3983) 00 00"
  # Header: version, no free chain, one block, root 0.1, menu height 12.
  put_hex "$f" 4064 "01 01 00 00 01 00 01 00 00 00"
  put_hex "$f" 4095 "0c"
}
make_source src.zub

run_util() {  # run_util INPUT ARGS...: status in $status, output in out/err
  local input="$1"
  shift
  status=0
  printf '%s' "$input" | "$ZUB_UTIL" "$@" > out 2> err || status=$?
}
expect_status() { [ "$status" = "$1" ] || fail "status $status, wanted $1 ($(cat out err))"; }
expect_out() { grep -qF -- "$1" out || fail "the output lacks '$1': $(cat out)"; }
expect_err() { grep -qF -- "$1" err || fail "the error output lacks '$1': $(cat err)"; }
names() { sed '$d' out; }  # the names copied: every line but the summary
blocks_of() { echo $(($(stat -c %s "$1") / 4096)); }

# ---- export ---------------------------------------------------------------------
# 1. The sub-menu Old becomes the root of a new file; its entry is listed.
run_util "" /export src.zub 0.3 old.zub
expect_status 0
[ "$(names)" = "Note" ] || fail "export of Old listed: $(cat out)"
[ "$(tail -n 1 out)" = "2 items copied from src.zub into old.zub." ] || fail "the summary: $(tail -n 1 out)"
[ $(($(stat -c %s old.zub) % 4096)) = 0 ] || fail "old.zub is not whole blocks"

# 2. Exporting old.zub's root again lists the same entry: the copy reads back.
run_util "" /export old.zub 0.1 again.zub
expect_status 0
[ "$(names)" = "Note" ] || fail "the exported file does not read back: $(cat out)"

# 3. A document goes under a new root whose one entry is the file's name;
#    the name without an extension gets ".ZUB", as the shell's rule has it.
run_util "" /export src.zub 0.2 letter
expect_status 0
[ -f letter.ZUB ] && [ ! -e letter ] || fail "export to 'letter' did not write letter.ZUB"
run_util "" /export letter.ZUB 0.1 root-of-letter.zub
expect_status 0
[ "$(names)" = "letter" ] || fail "the entry is not named after the file: $(cat out)"

# 4. An existing destination: "n" keeps it, "y" replaces it.
cp letter.ZUB letter.kept
run_util "n" /export src.zub 0.3 letter
expect_status 1
expect_out 'Is it OK for me to delete the old "letter.ZUB"?'
cmp -s letter.ZUB letter.kept || fail "the answer n changed the file"
run_util "y" /export src.zub 0.3 letter
expect_status 0
cmp -s letter.ZUB old.zub || fail "the answer y did not give the export of Old"

# 5. The same question in a real terminal takes one key, without Enter.
e2e_start "cd '$WORK' && '$ZUB_UTIL' /export src.zub 0.2 letter"
e2e_wait_text 'Is it OK for me to delete the old "letter.ZUB"? (' 10
e2e_tmux send-keys -t e2e -l y
[ "$(e2e_wait_exit)" = 0 ] || fail "the key y in the terminal did not replace the file"
e2e_tmux kill-server
run_util "" /export letter.ZUB 0.1 check.zub
[ "$(names)" = "letter" ] || fail "the terminal run did not export the document: $(cat out)"

# 6. The demo file's whole tree, its link included, goes across with
#    nothing reported: no entry is left empty.
"$ZUB_BINARY_DIR/util/zub_make_demo" DEMO.ZUB
run_util "" /export DEMO.ZUB 0.1 demo-copy.zub
expect_status 0
[ ! -s err ] || fail "the demo's export reported: $(cat err)"

# ---- import -----------------------------------------------------------------------
# 7. A destination that does not exist is not created.
run_util "" /import old.zub 0.1 nodest.zub
expect_status 1
expect_err "The file $(pwd -P)/nodest.zub didn't exist."
[ ! -e nodest.zub ] || fail "import created the missing destination"

# 8. old.zub's items go into Old of a copy of the source: Old then lists
#    Note twice, and nothing else changed around it.
cp src.zub dest.zub
run_util "" /import old.zub 0.3 dest.zub
expect_status 0
[ "$(tail -n 1 out)" = "1 item copied from old.zub into dest.zub." ] || fail "the import's summary: $(tail -n 1 out)"
run_util "" /export dest.zub 0.3 old2.zub
expect_status 0
[ "$(names | tr '\n' ' ')" = "Note Note " ] || fail "Old after the import lists: $(cat out)"
run_util "" /export dest.zub 0.1 whole.zub
[ "$(names | tr '\n' ' ')" = "Letter Old Note Note " ] || fail "the root after the import: $(cat out)"

# ---- failures leave every file alone -------------------------------------------------
sum_all() { md5sum src.zub dest.zub old.zub letter.ZUB; }
before=$(sum_all)
check_failure() {  # check_failure STATUS MESSAGE ARGS...
  local want="$1" message="$2"
  shift 2
  run_util "" "$@"
  expect_status "$want"
  if [ -n "$message" ]; then grep -qF -- "$message" out err || fail "no '$message' for: $*"; fi
  [ "$(sum_all)" = "$before" ] || fail "files changed by: $*"
}
check_failure 1 "Usage: ZUB_UTIL /fix <filename.zub>"
check_failure 1 "Usage: ZUB_UTIL /fix <filename.zub>" /import src.zub 0.1
check_failure 1 "Usage: ZUB_UTIL /fix <filename.zub>" -z
check_failure 1 'The handle "0.0" is wrong: 0.0 is the null handle' /export src.zub 0.0 x
check_failure 1 'The handle "3.5x" is wrong: something follows the slot number.' /export src.zub 3.5x x
check_failure 1 'Illegal file extension: "WORK.TXT"' /export src.zub 0.2 WORK.TXT
check_failure 1 "The object 9.9 doesn't exist." /export src.zub 9.9 new.zub
check_failure 1 "The object 0.2 is not a sub-menu" /import old.zub 0.2 dest.zub
check_failure 1 "The object 0.9 doesn't exist." /import old.zub 0.9 dest.zub
check_failure 1 "I couldn't open \"$(pwd -P)/missing.zub\": No such file or directory." /import missing.zub 0.1 dest.zub
check_failure 1 "the same file" /export src.zub 0.2 src.zub
printf 'just a note\n' > notes.zub
check_failure 1 "is not a data file" /fix notes.zub
[ "$(cat notes.zub)" = "just a note" ] || fail "/fix changed a file that is no data file"
[ ! -e new.zub ] || fail "a failed export left new.zub behind"
[ ! -e x.ZUB ] && [ ! -e WORK.TXT ] || fail "a refused export left a file behind"

# ---- messages ------------------------------------------------------------------------
run_util "" --help
expect_status 0
expect_out "Usage: ZUB_UTIL /fix <filename.zub>"
run_util "" /export src.zub 0.2 no/such/dir/out.zub
expect_status 1
expect_err "Couldn't open the data-file \"$(pwd -P)/no/such/dir/out.zub\": No such file or directory"

echo "e2e_util: all checks passed"
