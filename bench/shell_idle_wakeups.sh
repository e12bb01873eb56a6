#!/usr/bin/env bash
# Wake-ups of an idle shell: ZUB1 waits for a key in a real terminal (a
# tmux pane) and the kernel counts how often it is woken (its voluntary
# context switches) over a few seconds of doing nothing.  The reference is
# the clock's tick rate, 18.2 a second, at which a shell polling each tick
# would wake.  Then the same with the editor open on a changed text, from
# its last key: the recovery file is written once and nothing else wakes it.
#   bench/shell_idle_wakeups.sh BUILD_DIR [SECONDS]
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)"
seconds="${2:-5}"
work="$(mktemp -d)"
socket="zub-idle-bench-$$"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export LANG=C.UTF-8
tmux -L "$socket" -f /dev/null new-session -d -s idle -x 80 -y 25 \
  "TERM=tmux-256color; export TERM; cd '$work' && '$build/shell/ZUB1' IDLE; sleep 600"
for ((i = 0; i < 200; i++)); do
  [[ "$(tmux -L "$socket" capture-pane -p -t idle)" == *"<F1>=Help"* ]] && break
  sleep 0.05
done
pane=$(tmux -L "$socket" display -p -t idle '#{pane_pid}')
pid=$(pgrep -P "$pane" -x ZUB1) || { echo "ZUB1 did not start" >&2; exit 1; }
switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status"; }
before=$(switches)
sleep "$seconds"  # a measurement over time, not a wait for a state
after=$(switches)
awk -v n=$((after - before)) -v s="$seconds" 'BEGIN {
  w = n / s
  printf "idle shell: %.2f wake-ups per second (a poll at every tick: 18.2); ratio_idle_wakeups_to_ticks=%.3f\n", w, w / 18.2
}'

# The editor open on a changed text, then idle: the recovery file is
# written once, 2 s after the last key, and then nothing wakes the shell.
# Measured from the last key over the same seconds: the one write is in it.
tmux -L "$socket" send-keys -t idle IC
for ((i = 0; i < 200; i++)); do
  [[ "$(tmux -L "$socket" capture-pane -p -t idle)" == *"What do you want?"* ]] && break
  sleep 0.05
done
tmux -L "$socket" send-keys -t idle d
for ((i = 0; i < 200; i++)); do
  [[ "$(tmux -L "$socket" capture-pane -p -t idle)" == *"Type the name"* ]] && break
  sleep 0.05
done
tmux -L "$socket" send-keys -t idle -l "NOTE"
tmux -L "$socket" send-keys -t idle Enter
for ((i = 0; i < 200; i++)); do
  [[ "$(tmux -L "$socket" capture-pane -p -t idle)" == *"<ESC>=Finish"* ]] && break
  sleep 0.05
done
tmux -L "$socket" send-keys -t idle -l "typed and left"
for ((i = 0; i < 200; i++)); do
  [[ "$(tmux -L "$socket" capture-pane -p -t idle)" == *"typed and left"* ]] && break
  sleep 0.05
done
before=$(switches)
sleep "$seconds"  # a measurement over time, not a wait for a state
after=$(switches)
[ -f "$work/IDLE.ZUB-recover" ] || { echo "no recovery file was written" >&2; exit 1; }
awk -v n=$((after - before)) -v s="$seconds" 'BEGIN {
  w = n / s
  printf "idle editor, recovery file on: %d wake-ups in %d s after the last key, %.2f per second; ratio_idle_editor_wakeups_to_ticks=%.3f\n", n, s, w, w / 18.2
}'
