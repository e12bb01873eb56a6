# Shared helpers of the end-to-end tests: drive the real programs in tmux.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_start "cd $WORK && $ZUB1 NEW"   # runs in an 80x25 pane; status -> $WORK/.status
#   e2e_wait_text "ESC = Return"       # until the pane shows it (or fail)
#   e2e_keys Down Enter                # tmux key names
#   e2e_wait_exit                      # until the program ended; echoes its status
#   e2e_screen                         # the pane's text
# Every test gets its own tmux server socket and scratch directory, removed
# at exit.
set -euo pipefail

: "${ZUB_BINARY_DIR:?ZUB_BINARY_DIR must name the build directory}"
ZUB1="$ZUB_BINARY_DIR/shell/ZUB1"
ZUB_UTIL="$ZUB_BINARY_DIR/util/ZUB_UTIL"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zub-e2e.XXXXXX")"
E2E_SOCKET="zub-e2e-$$"
export LANG=C.UTF-8

e2e_tmux() { tmux -L "$E2E_SOCKET" "$@"; }

e2e_cleanup() {
  e2e_tmux kill-server >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  e2e_screen >&2 || true
  exit 1
}

# Start a command in a detached 80x25 pane; its exit status goes to
# $WORK/.status.
e2e_start() {
  rm -f "$WORK/.status"
  e2e_tmux -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "TERM=tmux-256color; export TERM; $1; echo \$? > '$WORK/.status'; sleep 600"
  e2e_tmux set-option -g default-terminal tmux-256color >/dev/null
}

e2e_screen() { e2e_tmux capture-pane -p -t e2e; }

# Wait (up to $2 seconds, default 10) until the pane shows text $1.
e2e_wait_text() {
  local text="$1" limit="${2:-10}" i
  for ((i = 0; i < limit * 20; i++)); do
    if e2e_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "the screen never showed: $text"
}

# Wait until the pane no longer shows text $1.
e2e_wait_gone() {
  local text="$1" limit="${2:-10}" i
  for ((i = 0; i < limit * 20; i++)); do
    if ! e2e_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "the screen still shows: $text"
}

# Send tmux key names, one at a time with a short pause (a lone Escape needs
# the pause so it is not read as the start of a sequence).
e2e_keys() {
  local k
  for k in "$@"; do
    e2e_tmux send-keys -t e2e "$k"
    sleep 0.15
  done
}

# Send literal text.
e2e_type() { e2e_tmux send-keys -t e2e -l "$1"; sleep 0.15; }

# Wait until the program ended and print its exit status.
e2e_wait_exit() {
  local limit="${1:-10}" i
  for ((i = 0; i < limit * 20; i++)); do
    if [ -s "$WORK/.status" ]; then cat "$WORK/.status"; return 0; fi
    sleep 0.05
  done
  fail "the program did not end"
}

# Whether the pane is in the alternate screen (1) or not (0).
e2e_alternate_on() { e2e_tmux display -p -t e2e '#{alternate_on}'; }

# Wait until file $1 is $2 bytes long.
e2e_wait_size() {
  local file="$1" size="$2" limit="${3:-10}" i
  for ((i = 0; i < limit * 20; i++)); do
    [ -f "$file" ] && [ "$(stat -c %s "$file")" = "$size" ] && return 0
    sleep 0.05
  done
  fail "$file never became $size bytes"
}

# The text of the row holding the navigator's selection bar (background
# cyan), without the frame.
e2e_bar_row() {
  e2e_tmux capture-pane -p -e -t e2e | grep '\[46m' | head -1 \
    | sed -e 's/\x1b\[[0-9;]*m//g' -e 's/█//g' -e 's/^ *//' -e 's/ *$//'
}

# Wait until the selection bar is on the line with text $1.
e2e_expect_bar() {
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(e2e_bar_row)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "the bar is on '$(e2e_bar_row)', not on '$1'"
}
