#!/usr/bin/env bash
# Text typed in an open editor survives a kill -9.  In a real terminal a
# new document (and in the last run an existing one) gets bursts of typed
# words; after each burst the test waits until the recovery file beside the
# data file holds it (the write 2 s after the last key), then a few runs
# type one more burst and kill ZUB1 with SIGKILL at once, at whatever moment
# that is.  Started again, ZUB1 offers the kept text; R)ecover stores it:
# the document is listed under its name and holds every burst that was in
# the recovery file, the data file passes the checker and the recovery file
# is gone.  A kill while the editor of an existing item is open gives that
# item its text back the same way; D)iscard leaves the item as stored.
# Last, on a full disk (a small tmpfs, when the tests run as root): a long
# document that cannot be stored and a hang-up at the disk-full question;
# the error output says the text is kept in the recovery file, and the
# next start recovers it whole.
source "$(dirname "$0")/lib.sh"

CHECK="$ZUB_BINARY_DIR/util/zub_check"
DATA="$WORK/KEEP.ZUB"
KEPT="$DATA-recover"

# Whether file $1 holds text $2 (waits up to 10 seconds).
wait_holds() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -f "$1" ] && grep -aqF -- "$2" "$1" && return 0
    sleep 0.05
  done
  fail "$1 never held: $2"
}

start_shell() {
  e2e_start "cd '$WORK' && '$ZUB1' KEEP 2>'$WORK/err'"
}

kill_shell() {
  kill -KILL "$(e2e_program_pid ZUB1)"
  e2e_wait_exit >/dev/null
  e2e_tmux kill-server
}

# Burst $2 of run $1: a word that names both (word wrap moves it whole),
# then more words; and that word alone.
burst() { printf 'r%sb%s more words ' "$1" "$2"; }
mark() { printf 'r%sb%s' "$1" "$2"; }

for run in 1 2 3; do
  start_shell
  e2e_wait_text "INS"
  open_new_document "DOC$run"
  bursts=$((1 + RANDOM % 3))
  for ((b = 1; b <= bursts; b++)); do
    e2e_type "$(burst "$run" "$b")"
    wait_holds "$KEPT" "$(mark "$run" "$b")"
  done
  # One more burst, and the kill at once: it may or may not have been kept.
  e2e_tmux send-keys -t e2e -l "$(burst "$run" extra)"
  kill_shell
  [ -f "$KEPT" ] || fail "run $run: no recovery file after the kill"

  start_shell
  e2e_wait_text "Unstored text of \"DOC$run\" was kept:"
  e2e_keys r
  e2e_wait_text "ESC = Leave Zub"
  e2e_keys Escape
  e2e_wait_text "Are you sure you want to exit?"
  e2e_keys y
  [ "$(e2e_wait_exit)" = 0 ] || fail "run $run: ZUB1 did not end normally"
  e2e_tmux kill-server
  [ ! -e "$KEPT" ] || fail "run $run: the recovery file stays after Recover"
  "$CHECK" "$DATA" || fail "run $run: the data file fails the checker"
  for ((b = 1; b <= bursts; b++)); do
    grep -aqF -- "$(mark "$run" "$b")" "$DATA" || fail "run $run: burst $b was not recovered"
  done
  names="$("$ZUB_UTIL" /export "$DATA" 0.1 "$WORK/names.zub" < /dev/null)"
  rm -f "$WORK/names.zub"
  for ((r = 1; r <= run; r++)); do
    grep -qF "DOC$r" <<<"$names" || fail "run $run: DOC$r is not listed: $names"
  done
done

# An existing item: the first one opened again, more typed, killed; Recover
# gives it the new text, and a second kill answered with Discard leaves it.
start_shell
e2e_wait_text "DOC1"
e2e_keys Home Enter
e2e_wait_text "<ESC>=Finish"
e2e_type "changedword "
wait_holds "$KEPT" "changedword"
kill_shell
start_shell
e2e_wait_text "Unstored text of \"DOC"
e2e_keys r
e2e_wait_text "ESC = Leave Zub"
e2e_wait_idle ZUB1
[ ! -e "$KEPT" ] || fail "the recovery file of DOC1 stays after Recover"
grep -aqF "changedword" "$DATA" || fail "the item did not get its text back"
e2e_keys Home Enter
e2e_wait_text "<ESC>=Finish"
e2e_type "droppedword "
wait_holds "$KEPT" "droppedword"
kill_shell
before="$(od -An -v -tx1 "$DATA")"
start_shell
e2e_wait_text "Unstored text of \"DOC"
e2e_keys d
e2e_wait_text "ESC = Leave Zub"
e2e_wait_idle ZUB1
[ ! -e "$KEPT" ] || fail "Discard left the recovery file"
[ "$(od -An -v -tx1 "$DATA")" = "$before" ] || fail "Discard changed the data file"

# A hang-up on a full disk.
MNT="$WORK/mnt"
mkdir -p "$MNT"
if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=1m tmpfs "$MNT" 2>/dev/null; then
  echo "PASS (the full disk needs root for a tmpfs: not run)"
  exit 0
fi
trap 'umount "$MNT" 2>/dev/null || umount -l "$MNT" || true; e2e_cleanup' EXIT
DATA="$MNT/FULL.ZUB"
KEPT="$DATA-recover"
e2e_start "cd '$MNT' && '$ZUB1' FULL"
e2e_wait_text "INS"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
e2e_wait_exit >/dev/null
e2e_tmux kill-server
e2e_start "cd '$MNT' && '$ZUB1' FULL 2>'$WORK/err'"
e2e_wait_text "INS"
open_new_document "LONG"
text=""
for i in $(seq 1 160); do text+="Line $i of the long document that fills the disk.\r"; done
e2e_tmux send-keys -t e2e -l "$(printf "$text")"
e2e_wait_text "Line 160 of the long" 30
wait_holds "$KEPT" "Line 160 of the long"
# The disk full but for 4 KiB, then Esc: the store cannot write the text.
dd if=/dev/zero of="$MNT/fill" bs=4096 status=none 2>/dev/null || true
truncate -s -4096 "$MNT/fill"
e2e_keys Escape
e2e_wait_text "Disk Error - Disk full or disk removed?" 20
kill -HUP "$(e2e_program_pid ZUB1)"
e2e_wait_exit 30 >/dev/null
e2e_tmux kill-server
grep -qF "ZUB1: the text of \"LONG\" was not stored; it is kept in $KEPT" "$WORK/err" \
  || fail "the error output does not say where the text is: $(cat "$WORK/err")"
rm -f "$MNT/fill"
start_full() { e2e_start "cd '$MNT' && '$ZUB1' FULL"; }
start_full
e2e_wait_text "Unstored text of \"LONG\" was kept:"
e2e_keys r
e2e_wait_text "LONG"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || fail "ZUB1 did not end normally after recovering LONG"
e2e_tmux kill-server
"$CHECK" "$DATA" || fail "the data file fails the checker after the recovery"
[ ! -e "$KEPT" ] || fail "the recovery file stays after LONG was recovered"
for i in 1 80 160; do
  grep -aqF "Line $i of the long document" "$DATA" || fail "line $i of LONG was not recovered"
done
echo "PASS"
