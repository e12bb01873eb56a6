# Shared helpers of the end-to-end tests: drive the real programs in tmux.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_start "cd $WORK && $ZUB1 NEW"   # runs in an 80x25 pane; status -> $WORK/.status
#   e2e_wait_text "ESC = Leave Zub"    # until the pane shows it (or fail)
#   e2e_keys Down Enter                # tmux key names
#   e2e_wait_exit                      # until the program ended; echoes its status
#   e2e_screen                         # the pane's text
# Every test gets its own tmux server socket and scratch directory, removed
# at exit.
set -euo pipefail

: "${ZUB_BINARY_DIR:?ZUB_BINARY_DIR must name the build directory}"
ZUB1="$ZUB_BINARY_DIR/shell/ZUB1"
ZUB_UTIL="$ZUB_BINARY_DIR/util/ZUB_UTIL"
ZUB_TTYQUEUE="$ZUB_BINARY_DIR/tests/zub_ttyqueue"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zub-e2e.XXXXXX")"
# Each e2e_start gets a tmux server of its own, on a socket name never used
# before: a server that was just told to end goes on existing for a moment,
# and a new session started on its socket meets it dying ("server exited
# unexpectedly").
E2E_SERVERS=0
E2E_SOCKET="zub-e2e-$$-0"
export LANG=C.UTF-8

e2e_tmux() { tmux -L "$E2E_SOCKET" "$@"; }

e2e_cleanup() {
  local n
  for ((n = 0; n <= E2E_SERVERS; n++)); do
    tmux -L "zub-e2e-$$-$n" kill-server >/dev/null 2>&1 || true
  done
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
  E2E_SERVERS=$((E2E_SERVERS + 1))
  E2E_SOCKET="zub-e2e-$$-$E2E_SERVERS"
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

# Wait until the program in the pane has read every byte sent to it: the
# pane's terminal holds no unread input (or $1 seconds, default 10, pass).
# This replaces guesses at how long a busy machine takes to schedule it.
e2e_settle() {
  local limit="${1:-10}" tty i
  tty=$(e2e_tmux display -p -t e2e '#{pane_tty}') || return 0
  for ((i = 0; i < limit * 100; i++)); do
    [ "$("$ZUB_TTYQUEUE" "$tty" 2>/dev/null)" = 0 ] && return 0
    sleep 0.01
  done
  fail "the program did not read its input"
}

# Send tmux key names, one at a time, each read by the program before the
# next is sent.  A lone Escape also needs the decoder's short delay (40 ms)
# to pass once it has been read, so that the next key is not taken as the
# rest of an escape sequence.
e2e_keys() {
  local k
  for k in "$@"; do
    e2e_tmux send-keys -t e2e "$k"
    e2e_settle
    [ "$k" != Escape ] || sleep 0.1
  done
}

# Send literal text and wait until it has been read.
e2e_type() { e2e_tmux send-keys -t e2e -l "$1"; e2e_settle; }

# The process id of the program named $1 (its command name) running in the
# test's own pane, as a child of the pane's shell or further down; waits up
# to 10 seconds for it to start.  Never looks at the rest of the machine, so
# tests running side by side cannot signal each other's programs.
e2e_program_pid() {
  local name="$1" root i
  root=$(e2e_tmux display -p -t e2e '#{pane_pid}') || fail "no pane to look in"
  for ((i = 0; i < 200; i++)); do
    if e2e_descendant "$root" "$name"; then return 0; fi
    sleep 0.05
  done
  fail "no $name runs in the pane"
}

# Wait until program $1 (its command name) in the pane is idle: it has read
# its input, blocks in poll() (it presents its frame before it blocks), and
# tmux has taken everything it wrote.  Then a capture shows its screen.
e2e_wait_idle() {
  local pid tty i
  pid=$(e2e_program_pid "$1")
  tty=$(e2e_tmux display -p -t e2e '#{pane_tty}')
  for ((i = 0; i < 1000; i++)); do
    if [ "$("$ZUB_TTYQUEUE" "$tty")" = 0 ] && [ "$("$ZUB_TTYQUEUE" --out "$tty")" = 0 ] &&
       [[ "$(cat "/proc/$pid/wchan" 2>/dev/null)" == *poll* ]]; then
      return 0
    fi
    sleep 0.01
  done
  fail "$1 never became idle"
}

# Breadth-first over the children of process $1: the first named $2.
e2e_descendant() {
  local queue=("$1") p c
  while [ ${#queue[@]} -gt 0 ]; do
    p=${queue[0]}
    queue=("${queue[@]:1}")
    for c in $(pgrep -P "$p" 2>/dev/null); do
      if [ "$(cat "/proc/$c/comm" 2>/dev/null)" = "$2" ]; then
        echo "$c"
        return 0
      fi
      queue+=("$c")
    done
  done
  return 1
}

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

# Leave the shell from its root menu (Esc, then Yes), check that it ended
# with status 0, and start command $1 in a fresh pane.
e2e_restart_shell() {
  e2e_keys Escape
  e2e_wait_text "Are you sure you want to exit?"
  e2e_keys y
  [ "$(e2e_wait_exit)" = 0 ] || fail "the shell did not end with status 0"
  e2e_tmux kill-server >/dev/null 2>&1 || true
  e2e_start "$1"
}

# ---- the stored tree (tests that set DATA to the data file) ----------------

PROBE="$ZUB_BINARY_DIR/shell/shell_tests"

# The checker's findings and the stored tree, one line per sub-menu:
#   path: name(kind) ...      (kind S sub-menu, D document, P program)
stored_tree() {
  ZUB_PROBE_READ="$DATA" ZUB_PROBE_OUT="$WORK/probe.txt" \
    "$PROBE" --gtest_filter=DataFileProbe.ForTheEndToEndRuns >/dev/null 2>&1 \
    || fail "the probe could not read $DATA"
  cat "$WORK/probe.txt"
}

# The item names the menu window shows above the insert line (below the
# Esc line when that is in view), one per line.
window_rows() {
  e2e_screen | sed -n '7,18p' | sed 's/█/ /g' | cut -c13-68 | sed -e 's/^ *//' -e 's/ *$//'
}
shown_entries() {
  window_rows | awk 'BEGIN{on=1} /^ESC = /{on=1; next} /^INS  = /{on=0} on && NF'
}

# The stored tree is $1 (lines), the file is sound, and the sub-menu at
# path $2 ("root" for the root) holds exactly what the screen shows.
expect_tree() {
  local want="$1" path="$2" tree stored shown i
  # The shell flushes the file before it waits for the next key; give it
  # the time to get there.
  for ((i = 0; i < 50; i++)); do
    tree=$(stored_tree)
    [ "$tree" = "problems: none
$want" ] && break
    sleep 0.1
  done
  [ "$tree" = "problems: none
$want" ] || fail "stored tree:
$tree
expected:
problems: none
$want"
  stored=$(printf '%s\n' "$tree" | grep "^$path:" | sed -e 's/^[^:]*://' -e 's/([A-Z]*)//g' \
    | tr ' ' '\n' | sed '/^$/d')
  shown=$(shown_entries)
  if window_rows | grep -q '^ESC = '; then
    [ "$stored" = "$shown" ] || fail "$path stores [$stored] but the screen shows [$shown]"
  else
    # The view is scrolled (a jump that wrapped puts its line on row 1):
    # the screen shows the end of the list.
    case "$stored" in
      *"$shown") ;;
      *) fail "$path stores [$stored] but the screen shows [$shown] at its end" ;;
    esac
  fi
}

# A new sub-menu named $1 made with Ins on the current line; the shell is
# inside it afterwards.
new_sub_menu() {
  e2e_keys IC
  e2e_wait_text "What do you want?"
  e2e_keys s
  e2e_wait_text "Type the name of the item."
  e2e_type "$1"
  e2e_keys Enter
  e2e_wait_text "You are inside a new menu."
}

# A new document named $1, made with Ins on the current line: the editor
# is open on it.
open_new_document() {
  e2e_keys IC
  e2e_wait_text "What do you want?"
  e2e_keys d
  e2e_wait_text "Type the name of the item."
  e2e_type "$1"
  e2e_keys Enter
  e2e_wait_text "<ESC>=Finish"
}

# A new document named $1 holding text $2, made with Ins on the current line.
new_document() {
  open_new_document "$1"
  e2e_type "$2"
  e2e_keys Escape
  e2e_wait_gone "<ESC>=Finish"
}

# Esc in the root, Yes to the exit question: the shell ends with status 0.
leave() {
  e2e_keys Escape
  e2e_wait_text "Are you sure you want to exit?"
  e2e_keys y
  status=$(e2e_wait_exit)
  [ "$status" = 0 ] || fail "status $status after leaving"
}

back_to_root() {
  e2e_keys Escape
  e2e_wait_text "ESC = Leave Zub"
}

# In the demo's root menu: the program item "Which system is this" of its
# Programs sub-menu started, up to the pause after its commands.
demo_run_which_system() {
  e2e_type P
  e2e_expect_bar Programs
  e2e_keys Enter
  e2e_wait_text "Which system is this"
  e2e_type W
  e2e_expect_bar "Which system is this"
  e2e_keys Enter
  e2e_wait_text "Logged in as"
  e2e_wait_text "Press any key to continue"
}

# The Tools pull-down, tool letter $1, the tool window's first wait.
tool() {
  e2e_keys F2
  e2e_wait_text "Hit <F1> for Help"
  e2e_keys "$1"
}
