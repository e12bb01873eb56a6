#!/usr/bin/env bash
# A full disk, for real: the data file on a small tmpfs with about 4 KiB
# free (when the tests run as root), or else under a file-size limit
# (ulimit -f).  ZUB1 stores a long document and gets the question "Disk
# Error - Disk full or disk removed?": Ignore tells the user the change was
# not stored and does not list the item, Abort ends with status 2, Retry
# once space is freed (tmpfs only) stores it.  ZUB_UTIL's import and export
# fail with a status other than 0 and 5 and the system's reason, the
# destination as it was, no output left.  Every file afterwards passes the
# whole-file checker and holds all its original items; no journal is left.
source "$(dirname "$0")/lib.sh"

CHECK="$ZUB_BINARY_DIR/util/zub_check"
MNT="$WORK/mnt"
mkdir -p "$MNT"
mode=ulimit
if [ "$(id -u)" = 0 ] && [ -z "${ZUB_E2E_NO_TMPFS:-}" ] &&
   mount -t tmpfs -o size=1m tmpfs "$MNT" 2>/dev/null; then
  mode=tmpfs
  trap 'umount "$MNT" 2>/dev/null || umount -l "$MNT" || true; e2e_cleanup' EXIT
fi
# Under a limit, writes past 8 KiB fail (EFBIG; SIGXFSZ is ignored).
LIMIT="trap '' XFSZ; ulimit -f 8"
[ "$mode" = tmpfs ] && LIMIT=":"
REASON="No space left on device"
[ "$mode" = ulimit ] && REASON="File too large"

DATA="$MNT/DEMO.ZUB"

# Every name in the tree of data file $1, one per line (the export's
# progress lines, without its summary), through a copy outside the full
# disk.
names_of() {
  rm -f "$WORK/names.zub"
  "$ZUB_UTIL" /export "$1" 0.1 "$WORK/names.zub" < /dev/null | sed '$d'
  rm -f "$WORK/names.zub"
}

# Leaves about 4 KiB free on the tmpfs.
fill_disk() {
  [ "$mode" = tmpfs ] || return 0
  rm -f "$MNT/fill"
  dd if=/dev/zero of="$MNT/fill" bs=4096 status=none 2>/dev/null || true
  truncate -s -4096 "$MNT/fill"
}
free_disk() { rm -f "$MNT/fill"; }

expect_sound() {  # expect_sound FILE NAMES
  "$CHECK" "$1" || fail "$1 fails the checker"
  [ ! -e "$1-journal" ] || fail "a journal is left beside $1"
  [ "$(names_of "$1")" = "$2" ] || fail "$1 holds other items: $(names_of "$1")"
  # The editor's recovery file of a text not stored (e2e_recover.sh): gone
  # before the next start, which would offer it.
  rm -f "$1-recover"
}

"$ZUB_BINARY_DIR/util/zub_make_demo" "$DATA"
original="$(names_of "$DATA")"
[ -n "$original" ] || fail "the demo file lists nothing"

# A document of about 12 KB: lines typed with Enter between them.
text=""
for i in $(seq 1 160); do text+="Line $i of the long document that fills the disk.\r"; done
text="$(printf "$text")"

# A first start stores the colours it detects; after that a start writes
# nothing.
start_and_leave() {
  e2e_start "cd '$MNT' && '$ZUB1' DEMO"
  e2e_wait_text "INS"
  e2e_keys Escape
  e2e_wait_text "Are you sure you want to exit?"
  e2e_keys y
  [ "$(e2e_wait_exit)" = 0 ] || fail "ZUB1 did not end normally"
  e2e_tmux kill-server
}
start_and_leave
original="$(names_of "$DATA")"

# Types the long document into a new item of ZUB1, up to its last line.
type_long_document() {
  e2e_start "cd '$MNT' && $LIMIT && '$ZUB1' DEMO"
  e2e_wait_text "INS"
  open_new_document "LONG"
  e2e_tmux send-keys -t e2e -l "$text"
  e2e_wait_text "Line 160 of the long" 30
}

# Stores the long document in ZUB1 up to the question.
store_long_document() {
  type_long_document
  e2e_keys Escape
  e2e_wait_text "Disk Error - Disk full or disk removed?" 20
}

# 1. Ignore: told in words, the item not listed, the file as it was.
fill_disk
store_long_document
e2e_keys i
e2e_wait_text "The change was not stored:" 20
e2e_wait_text "$REASON"
e2e_keys x
e2e_wait_gone "The change was not stored:"
e2e_screen | grep -q "LONG" && fail "the item that was not stored is listed"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || fail "ZUB1 did not end normally after Ignore"
e2e_tmux kill-server
free_disk
# The text that was not stored stays beside the file, as far as the disk
# took it before it was full.
grep -aqF "Line 1 of the long" "$DATA-recover" || fail "the text that was not stored was not kept"
expect_sound "$DATA" "$original"

# 2. Abort: status 2, the reason said, the file as it was.
fill_disk
store_long_document
e2e_keys a
[ "$(e2e_wait_exit 20)" = 2 ] || fail "Abort did not end with status 2"
e2e_wait_text "The change was not stored"
e2e_tmux kill-server
free_disk
expect_sound "$DATA" "$original"

# 3. Retry once space is freed: the document is stored.
if [ "$mode" = tmpfs ]; then
  fill_disk
  store_long_document
  free_disk
  e2e_keys r
  e2e_wait_text "LONG" 20
  e2e_keys Escape
  e2e_wait_text "Are you sure you want to exit?"
  e2e_keys y
  [ "$(e2e_wait_exit)" = 0 ] || fail "ZUB1 did not end normally after Retry"
  e2e_tmux kill-server
  expect_sound "$DATA" "$(printf 'LONG\n%s' "$original")"
  rm "$DATA"
  "$ZUB_BINARY_DIR/util/zub_make_demo" "$DATA"
  start_and_leave
fi

# 3a. The terminal closes while the long document is being edited on the
#     full disk: the editor stores it on its way out, the write fails, and
#     with no one to answer the question the change is rolled back and ZUB1
#     ends with status 2 saying so; then the same with the question on
#     screen.  No journal, no partly written file.
for at in editing question; do
  fill_disk
  type_long_document
  if [ "$at" = question ]; then
    e2e_keys Escape
    e2e_wait_text "Disk Error - Disk full or disk removed?" 20
  fi
  kill -HUP "$(e2e_program_pid ZUB1)"
  [ "$(e2e_wait_exit 20)" = 2 ] || fail "a hang-up ($at) on the full disk did not end with status 2"
  e2e_wait_text "The change was not stored: DEMO.ZUB: $REASON"
  e2e_tmux kill-server
  free_disk
  expect_sound "$DATA" "$original"
done

# 4. ZUB_UTIL /import of a bigger file into the full disk's data file.
SRC="$WORK/SRC.ZUB"
"$ZUB_BINARY_DIR/util/zub_make_demo" "$SRC"
for k in 1 2 3 4; do  # doubled each time
  cp "$SRC" "$WORK/half.zub"
  "$ZUB_UTIL" /import "$WORK/half.zub" 0.1 "$SRC" >/dev/null || fail "the source could not be built"
done
[ "$(stat -c %s "$SRC")" -gt 16384 ] || fail "the source is too small to fill the disk"
cp "$DATA" "$WORK/before.zub"
fill_disk
status=0
(eval "$LIMIT"; "$ZUB_UTIL" /import "$SRC" 0.1 "$DATA") > "$WORK/out" 2>&1 || status=$?
free_disk
[ "$status" != 0 ] && [ "$status" != 5 ] || fail "the failed import ended with status $status"
grep -qF "$REASON" "$WORK/out" || fail "the import's message lacks the reason: $(cat "$WORK/out")"
grep -qF "DEMO.ZUB" "$WORK/out" || fail "the import's message does not name the file: $(cat "$WORK/out")"
cmp -s "$DATA" "$WORK/before.zub" || fail "the failed import changed the destination"
expect_sound "$DATA" "$original"

# 5. ZUB_UTIL /export of that bigger file onto the full disk.
fill_disk
status=0
(eval "$LIMIT"; "$ZUB_UTIL" /export "$SRC" 0.1 "$MNT/OUT.ZUB") > "$WORK/out" 2>&1 < /dev/null || status=$?
free_disk
[ "$status" != 0 ] && [ "$status" != 5 ] || fail "the failed export ended with status $status"
grep -qF "$REASON" "$WORK/out" || fail "the export's message lacks the reason: $(cat "$WORK/out")"
grep -qF "OUT.ZUB" "$WORK/out" || fail "the export's message does not name the file: $(cat "$WORK/out")"
[ ! -e "$MNT/OUT.ZUB" ] || fail "the failed export left its output"
[ ! -e "$MNT/OUT.ZUB-journal" ] || fail "the failed export left a journal"
"$CHECK" "$SRC" || fail "the export's source fails the checker"
echo "full disk ($mode): every file sound"
