#!/usr/bin/env bash
# ZUB1 start-up and shutdown in a real terminal: a new data file, the
# banner, one key to end with status 0; a file that cannot be opened; the
# terminal given back after SIGTERM, SIGHUP and a crash; a stop and fg from a
# job-control shell.
source "$(dirname "$0")/lib.sh"

# 1. A new data file: the shell starts, shows its banner, and the file holds
#    block 0 with the root sub-menu as object 1.
e2e_start "cd '$WORK' && '$ZUB1' NEW"
e2e_wait_size "$WORK/NEW.ZUB" 4096
[ "$(e2e_alternate_on)" = 1 ] || fail "the shell does not use the alternate screen"
root_type=$(od -An -tu1 -j4054 -N1 "$WORK/NEW.ZUB" | tr -d ' ')
[ "$root_type" = 1 ] || fail "object 1 of block 0 is not a sub-menu (type $root_type)"
e2e_tmux kill-server

# 2. A data file that cannot be opened: status 1, the message with the
#    system's error text, and the terminal left as it was.
e2e_start "cd '$WORK' && '$ZUB1' '$WORK/missing/dir/X' 2> '$WORK/err'"
status=$(e2e_wait_exit)
[ "$status" = 1 ] || fail "status $status for a file that cannot be created"
grep -qF "Couldn't open the data-file \"$WORK/missing/dir/X.ZUB\": No such file or directory" "$WORK/err" \
  || fail "message was: $(cat "$WORK/err")"
[ "$(e2e_alternate_on)" = 0 ] || fail "the terminal was left in the alternate screen"
e2e_tmux kill-server

# 3. An illegal extension: status 1.
e2e_start "cd '$WORK' && '$ZUB1' WORK.TXT 2> '$WORK/err'"
status=$(e2e_wait_exit)
[ "$status" = 1 ] || fail "status $status for WORK.TXT"
grep -qF "Illegal file extension" "$WORK/err" || fail "message was: $(cat "$WORK/err")"
e2e_tmux kill-server

# 4. Signals: the terminal is given back and the file is on disk.
for case in TERM:143 HUP:129 SEGV:139; do
  sig=${case%%:*} expected=${case##*:}
  rm -f "$WORK/SIG.ZUB"
  e2e_start "cd '$WORK' && '$ZUB1' SIG"
  e2e_wait_size "$WORK/SIG.ZUB" 4096
  e2e_wait_text "ESC = Leave Zub"
  pid=$(e2e_program_pid ZUB1)
  kill -"$sig" "$pid"
  status=$(e2e_wait_exit)
  [ "$status" = "$expected" ] || fail "status $status after SIG$sig (expected $expected)"
  [ "$(e2e_alternate_on)" = 0 ] || fail "SIG$sig left the terminal in the alternate screen"
  [ "$(stat -c %s "$WORK/SIG.ZUB")" = 4096 ] || fail "the data file is damaged after SIG$sig"
  e2e_tmux kill-server
done

# 5. Ctrl+C and a break signal do not end the shell; then a normal end: Esc
#    in the root, Yes: status 0, terminal given back.
e2e_start "cd '$WORK' && '$ZUB1' NEW"
e2e_wait_text "ESC = Leave Zub"
e2e_keys C-c
kill -INT "$(e2e_program_pid ZUB1)"
# Still there: the next key is answered.
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "status $status after a normal end"
[ "$(e2e_alternate_on)" = 0 ] || fail "a normal end left the terminal in the alternate screen"

e2e_tmux kill-server

# 6. Stopped from a job-control shell: the terminal is the shell's while ZUB1
#    is stopped; after fg the screen is taken and drawn again, and it goes on.
rm -f "$WORK/JOB.ZUB"
e2e_start "bash --norc --noprofile -i"
e2e_wait_text "bash"
e2e_type "PS1='$ '; cd '$WORK' && '$ZUB1' JOB"
e2e_keys Enter
e2e_wait_text "ESC = Leave Zub"
pid=$(e2e_program_pid ZUB1)
kill -TSTP "$pid"
for ((i = 0; i < 100; i++)); do
  [ "$(awk '{print $3}' "/proc/$pid/stat")" = T ] && break
  sleep 0.05
done
[ "$(awk '{print $3}' "/proc/$pid/stat")" = T ] || fail "SIGTSTP did not stop the shell"
[ "$(e2e_alternate_on)" = 0 ] || fail "a stopped shell kept the alternate screen"
e2e_wait_text "Stopped"
e2e_type "fg"
e2e_keys Enter
e2e_wait_text "ESC = Leave Zub"
[ "$(e2e_alternate_on)" = 1 ] || fail "after fg the shell is not on the alternate screen"
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
e2e_wait_gone "Are you sure you want to exit?"
for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "the shell did not end after fg"
[ "$(e2e_alternate_on)" = 0 ] || fail "the end after a stop left the alternate screen on"
[ "$(stat -c %s "$WORK/JOB.ZUB")" = 4096 ] || fail "the data file is not whole after the stop"

echo "e2e_startup: ok"
