#!/usr/bin/env bash
# The installed layout in a real terminal: the tree cmake --install makes,
# run by a user who may not write it.  `zub DEMO` from another directory
# opens the user's own copy of the demo in $XDG_DATA_HOME/zub (by default
# ~/.local/share/zub), `zub` alone the user's ZUB.ZUB there, a program item
# runs and the shell comes back; nothing is written into the prefix or the
# caller's directory.  Then SETUP over symbolic links: it replaces each link
# with a fresh file and never writes through one.
source "$(dirname "$0")/lib.sh"

PREFIX="$WORK/prefix"
cmake --install "$ZUB_BINARY_DIR" --prefix "$PREFIX" >/dev/null || fail "cmake --install failed"
USER_HOME="$WORK/home"
mkdir -p "$USER_HOME" "$WORK/elsewhere"

# The user: as root, the unprivileged "nobody" (the prefix stays root's);
# otherwise this user, with the prefix made read-only.  Root without a way
# to drop its rights can only run on a read-only prefix, which root may
# write all the same: said so.
AS=""
DROP="setpriv --reuid=65534 --regid=65534 --clear-groups --"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && $DROP true 2>/dev/null; then
  chmod 755 "$WORK"
  chown -R 65534:65534 "$USER_HOME" "$WORK/elsewhere"
  AS=$DROP
  $DROP sh -c ": > '$PREFIX/bin/probe'" 2>/dev/null \
    && fail "the user may write the prefix"
else
  chmod -R a-w "$PREFIX"
  if [ "$(id -u)" = 0 ]; then
    echo "e2e_install: running as root without setpriv: a read-only prefix stands in"
  fi
fi
ls -lR "$PREFIX" > "$WORK/prefix.before"
RUN="cd '$WORK/elsewhere' && env HOME='$USER_HOME' PATH='$PREFIX/bin':\"\$PATH\" $AS"
DATA="$USER_HOME/.local/share/zub"

# 1. zub DEMO: the user's copy of the demo, made the first time.
e2e_start "$RUN zub DEMO 2> '$WORK/err'"
e2e_wait_text "Welcome - read me first"
[ -f "$DATA/DEMO.ZUB" ] || fail "no copy of the demo in $DATA"
# 2. A program item runs (its batch file where the user may write) and the
#    shell comes back on it.
demo_run_which_system
e2e_type x
e2e_wait_text "ESC = Back to previous screen"
e2e_expect_bar "Which system is this"
e2e_keys Escape
leave
e2e_tmux kill-server
[ ! -s "$WORK/err" ] || fail "the launcher said: $(cat "$WORK/err")"
[ ! -e "$WORK/elsewhere/DEMO.ZUB" ] || fail "a DEMO.ZUB was made in the caller's directory"

# 3. zub alone: the user's ZUB.ZUB in the data directory.
e2e_start "$RUN zub"
e2e_wait_text "ESC = Leave Zub"
leave
e2e_tmux kill-server
[ -f "$DATA/ZUB.ZUB" ] || fail "no ZUB.ZUB in $DATA"
[ -z "$(ls -A "$WORK/elsewhere")" ] || fail "the caller's directory got: $(ls -A "$WORK/elsewhere")"
ls -lR "$PREFIX" > "$WORK/prefix.after"
diff "$WORK/prefix.before" "$WORK/prefix.after" >&2 || fail "the prefix changed"
if [ -z "$AS" ]; then chmod -R u+w "$PREFIX"; fi

# 4. SETUP where ~/.local/bin/zub is a symbolic link to the installed
#    launcher, and the target's launcher and a scratch name of a copy are
#    links to other files: each link is replaced, nothing written through.
SETUP_HOME="$WORK/setup-home"
mkdir -p "$SETUP_HOME/.local/bin" "$SETUP_HOME/zub"
cp "$PREFIX/bin/zub" "$WORK/launcher.before"
ln -s "$PREFIX/bin/zub" "$SETUP_HOME/.local/bin/zub"
printf 'keep me\n' > "$WORK/victim"
ln -s "$WORK/victim" "$SETUP_HOME/zub/zub"
ln -s "$WORK/victim" "$SETUP_HOME/zub/ZUB1.new"
printf '~/zub\nn\ny\n' | HOME="$SETUP_HOME" "$ZUB_BINARY_DIR/dist/SETUP" > "$WORK/setup.out" 2>&1 \
  || fail "SETUP failed: $(cat "$WORK/setup.out")"
cmp -s "$WORK/launcher.before" "$PREFIX/bin/zub" || fail "SETUP wrote through ~/.local/bin/zub"
[ "$(cat "$WORK/victim")" = "keep me" ] || fail "SETUP wrote through a link in the target"
for f in .local/bin/zub zub/zub; do
  [ -f "$SETUP_HOME/$f" ] && [ ! -L "$SETUP_HOME/$f" ] || fail "~/$f is not a file of its own"
done
grep -qF "$SETUP_HOME/zub/zub" "$SETUP_HOME/.local/bin/zub" || fail "the second launcher starts no target"
cmp -s "$ZUB_BINARY_DIR/dist/ZUB1" "$SETUP_HOME/zub/ZUB1" || fail "ZUB1 was not installed whole"
# The second launcher starts the shell (not itself for ever).
e2e_start "cd '$WORK/elsewhere' && HOME='$SETUP_HOME' '$SETUP_HOME/.local/bin/zub' DEMO"
e2e_wait_text "Welcome - read me first"
leave
echo "e2e_install: ok"
