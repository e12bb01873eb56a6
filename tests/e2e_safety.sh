#!/usr/bin/env bash
# Data-file safety with the real programs: one program at a time on a data
# file (a second ZUB1 and ZUB_UTIL are refused while the first has it); a
# file that is no data file is refused by both programs, unchanged; text
# typed in the editor is stored when the terminal goes away or SIGTERM comes.
source "$(dirname "$0")/lib.sh"

# Ends the tmux server and waits until it is gone, so that the next start
# does not reach a server on its way out.
end_tmux() {
  e2e_tmux kill-server 2>/dev/null || true
  local i
  for ((i = 0; i < 100; i++)); do
    e2e_tmux list-sessions >/dev/null 2>&1 || return 0
    sleep 0.05
  done
}

# The exit status of a second program started in a pane of its own.
second_start() {
  rm -f "$WORK/.status2"
  e2e_tmux new-window -d -t e2e -n second \
    "TERM=tmux-256color; export TERM; $1; echo \$? > '$WORK/.status2'; sleep 600"
}
second_wait_exit() {
  local i
  for ((i = 0; i < 200; i++)); do
    if [ -s "$WORK/.status2" ]; then cat "$WORK/.status2"; return 0; fi
    sleep 0.05
  done
  fail "the second program did not end"
}

# 1. ZUB1 has CC.ZUB: a second ZUB1, an import into it and an export from
#    it all end with status 1 and say that another program is using it; the
#    file is as the first one left it.
e2e_start "cd '$WORK' && '$ZUB1' CC"
e2e_wait_text "ESC = Leave Zub"
e2e_wait_size "$WORK/CC.ZUB" 4096
cp "$WORK/CC.ZUB" "$WORK/CC.before"
second_start "cd '$WORK' && '$ZUB1' CC 2> '$WORK/err2'"
status=$(second_wait_exit)
[ "$status" = 1 ] || fail "a second ZUB1 on the same file ended with status $status"
grep -qxF "Another program is using CC.ZUB." "$WORK/err2" || fail "second ZUB1 said: $(cat "$WORK/err2")"
set +e
cp "$WORK/CC.before" "$WORK/OTHER.ZUB"
(cd "$WORK" && "$ZUB_UTIL" /import CC.ZUB 0.1 OTHER.ZUB > out 2> err)
import_status=$?
(cd "$WORK" && "$ZUB_UTIL" /export CC.ZUB 0.1 OUT > out2 2> err3)
export_status=$?
set -e
[ "$import_status" = 1 ] || fail "an import from a file ZUB1 has ended with status $import_status"
grep -qF "Another program is using CC.ZUB" "$WORK/err" || fail "import said: $(cat "$WORK/err")"
cmp -s "$WORK/OTHER.ZUB" "$WORK/CC.before" || fail "the refused import changed its destination"
[ "$export_status" = 1 ] || fail "an export from a file ZUB1 has ended with status $export_status"
grep -qF "Another program is using CC.ZUB" "$WORK/err3" || fail "export said: $(cat "$WORK/err3")"
[ ! -e "$WORK/OUT" ] || fail "the refused export wrote its destination"
# An export onto the file ZUB1 has open never deletes it, not even after a Yes.
set +e
(cd "$WORK" && echo y | "$ZUB_UTIL" /export OTHER.ZUB 0.1 CC.ZUB > out4 2> err4)
status=$?
set -e
[ "$status" = 1 ] || fail "an export onto a file ZUB1 has ended with status $status"
grep -qxF "Another program is using CC.ZUB." "$WORK/err4" || fail "export onto it said: $(cat "$WORK/err4")"
cp "$WORK/CC.ZUB" "$WORK/DEST.ZUB"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || fail "the first ZUB1 did not end normally"
cmp -s "$WORK/CC.ZUB" "$WORK/CC.before" || fail "the refused programs changed CC.ZUB"
end_tmux

# An import into a file ZUB1 has open is refused too, destination unchanged.
e2e_start "cd '$WORK' && '$ZUB1' DEST"
e2e_wait_text "ESC = Leave Zub"
cp "$WORK/DEST.ZUB" "$WORK/DEST.before"
set +e
(cd "$WORK" && "$ZUB_UTIL" /import CC.ZUB 0.1 DEST.ZUB > out 2> err)
status=$?
set -e
[ "$status" = 1 ] || fail "an import into a file ZUB1 has ended with status $status"
grep -qxF "Another program is using DEST.ZUB." "$WORK/err" || fail "import said: $(cat "$WORK/out" "$WORK/err")"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
e2e_wait_exit > /dev/null
cmp -s "$WORK/DEST.ZUB" "$WORK/DEST.before" || fail "the refused import changed DEST.ZUB"
# Once ZUB1 has ended the import goes through.
(cd "$WORK" && "$ZUB_UTIL" /import CC.ZUB 0.1 DEST.ZUB > out 2> err) || fail "import after the end: $(cat "$WORK/out" "$WORK/err")"
end_tmux

# 2. A file that is no data file: both programs refuse it, status 1, the
#    message names it, not one byte changes, the terminal is given back.
cp /etc/passwd "$WORK/PW.ZUB"
e2e_start "cd '$WORK' && '$ZUB1' PW 2> '$WORK/err'"
status=$(e2e_wait_exit)
[ "$status" = 1 ] || fail "ZUB1 on a foreign file ended with status $status"
grep -qxF "PW.ZUB is not a ZUB data file." "$WORK/err" || fail "ZUB1 said: $(cat "$WORK/err")"
[ "$(e2e_alternate_on)" = 0 ] || fail "the refusal left the terminal in the alternate screen"
cmp -s "$WORK/PW.ZUB" /etc/passwd || fail "ZUB1 changed the foreign file"
end_tmux
set +e
(cd "$WORK" && "$ZUB_UTIL" /import CC.ZUB 0.1 PW.ZUB > out 2> err)
status=$?
set -e
[ "$status" = 1 ] || fail "an import into a foreign file ended with status $status"
grep -qxF "PW.ZUB is not a ZUB data file." "$WORK/err" || fail "import said: $(cat "$WORK/out" "$WORK/err")"
cmp -s "$WORK/PW.ZUB" /etc/passwd || fail "the import changed the foreign file"

# 3. Text typed in the editor, then SIGTERM, or the terminal closed: the
#    document is stored as Esc would store it (a new item with its entry),
#    the shell ends, and the file is sound.
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
file_holds() { od -An -v -tx1 "$1" | tr -d ' \n' | grep -q "$2"; }
for ending in TERM close; do
  rm -f "$WORK/ED.ZUB"
  e2e_start "cd '$WORK' && '$ZUB1' ED"
  e2e_wait_text "INS"
  open_new_document "LETTER"
  e2e_type "Dear reader"
  e2e_keys Enter
  e2e_type "typed just before the end"
  e2e_wait_text "typed just before the end"
  pid=$(e2e_program_pid ZUB1)
  if [ "$ending" = TERM ]; then
    kill -TERM "$pid"
    status=$(e2e_wait_exit)
    [ "$status" = 143 ] || fail "status $status after SIGTERM in the editor"
    [ "$(e2e_alternate_on)" = 0 ] || fail "SIGTERM in the editor left the alternate screen on"
  else
    end_tmux
  fi
  for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "ZUB1 did not end after $ending"
  file_holds "$WORK/ED.ZUB" "$(hex "Dear reader")0a$(hex "typed just before the end")0a00" \
    || fail "the text typed before $ending is not in the file"
  file_holds "$WORK/ED.ZUB" "$(hex LETTER)0a" || fail "the new document has no entry after $ending"
  end_tmux
done

echo "e2e_safety: ok"
