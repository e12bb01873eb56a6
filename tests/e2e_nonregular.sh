#!/usr/bin/env bash
# Names of things that are no regular files, given to every program in
# every role: a FIFO, a link to /dev/zero, a directory, a socket.  Each run
# ends at once with status 1 and "NAME is not a ZUB data file (KIND).",
# reads and writes nothing, and leaves nothing behind (no journal, no file
# made by adding .ZUB, no export output, the other file byte for byte).
source "$(dirname "$0")/lib.sh"

cd "$WORK"
mkfifo fifo.ZUB pipe
ln -s /dev/zero zero.ZUB
mkdir dir.ZUB
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' sock.ZUB

# A sound source and an import destination, both with the root sub-menu 0.1.
"$ZUB_UTIL" /export "$ZUB_BINARY_DIR/DEMO.ZUB" 0.1 good.ZUB > /dev/null 2>&1 \
  || fail "the fixture export failed"
cp good.ZUB dst.ZUB
cp good.ZUB good.before

# name kind: the kinds and the message each gets.
kinds=("fifo.ZUB|a FIFO" "zero.ZUB|a device" "dir.ZUB|a directory" "sock.ZUB|a socket"
       "pipe|a FIFO" "/dev/zero|a device")

listing() { ls -A "$WORK" | grep -v '^\.status$' | grep -v '^err$' | grep -v '^out$'; }
BEFORE=$(listing)

# Runs ZUB_UTIL with arguments; a blocked run is cut off and fails.
util_case() {
  local name="$1" kind="$2" status
  shift 2
  set +e
  timeout 20 "$ZUB_UTIL" "$@" > out 2> err < /dev/null
  status=$?
  set -e
  [ "$status" != 124 ] || fail "ZUB_UTIL $* did not end"
  [ "$status" = 1 ] || fail "ZUB_UTIL $* ended with status $status: $(cat out err)"
  grep -qxF "$name is not a ZUB data file ($kind)." err || fail "ZUB_UTIL $* said: $(cat out err)"
  [ "$(listing)" = "$BEFORE" ] || fail "ZUB_UTIL $* left: $(listing)"
  cmp -s good.ZUB good.before || fail "ZUB_UTIL $* changed the source"
  cmp -s dst.ZUB good.before || fail "ZUB_UTIL $* changed the destination"
}

for entry in "${kinds[@]}"; do
  name=${entry%%|*}
  kind=${entry#*|}
  util_case "$name" "$kind" /fix "$name"
  util_case "$name" "$kind" /export "$name" 0.1 out.ZUB
  util_case "$name" "$kind" /export good.ZUB 0.1 "$name"
  util_case "$name" "$kind" /import "$name" 0.1 dst.ZUB
  util_case "$name" "$kind" /import good.ZUB 0.1 "$name"
  util_case "$name" "$kind" "$name"

  # The shell, in a real terminal: it ends before it takes the screen.
  e2e_start "cd '$WORK' && '$ZUB1' '$name' 2> err"
  status=$(e2e_wait_exit)
  [ "$status" = 1 ] || fail "ZUB1 $name ended with status $status: $(cat err)"
  grep -qxF "$name is not a ZUB data file ($kind)." err || fail "ZUB1 $name said: $(cat err)"
  [ "$(listing)" = "$BEFORE" ] || fail "ZUB1 $name left: $(listing)"
  e2e_tmux kill-server 2>/dev/null || true
done
[ ! -e /dev/zero.ZUB ] || fail "a /dev/zero.ZUB was made"
echo "ok"
