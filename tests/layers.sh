#!/bin/bash
# The layers of the code, bottom to top, and the check that no file
# includes one above its own (see doc/layers.md):
#
#   platform -> store -> shell/screen -> shell/help -> shell/editor
#            -> shell/menu -> shell/tools -> shell/ (start-up, main loop)
#
# util/ and setup/ sit beside the shell on top of the store: each includes
# only itself, the store and the platform.
#
# A file may include its own layer and those below it.  The one file
# placed apart from its folder is shell/help/help_table.h, the fixed table
# of help contexts every layer names: it sits at the foot of the shell and
# includes nothing of it.  shell/testing/ (the UI test support) sits on top
# and only tests include it: a test (*_test.cc) may include it beside the
# layers its folder may.
#
# Usage: tests/layers.sh [SOURCE_DIR]   (default: the repository this
# script is in).  Lists every upward include and fails when there is one.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

# The layer of a file or of an included path; empty for one outside the
# layers (the standard library, gtest, bench/ ...).
layer_of() {
  case $1 in
    platform/*) echo 1 ;;
    store/*) echo 2 ;;
    shell/help/help_table.h) echo 3 ;;
    shell/screen/*) echo 4 ;;
    shell/help/*) echo 5 ;;
    shell/editor/*) echo 6 ;;
    shell/menu/*) echo 7 ;;
    shell/tools/*) echo 8 ;;
    shell/testing/*) echo 10 ;;
    shell/*/*) echo 99 ;;  # a new folder: give it a place above
    shell/*) echo 9 ;;
    util/* | setup/*) echo 10 ;;  # beside the shell (see below)
  esac
}

dirs=()
for d in platform store shell util setup; do [ -d "$d" ] && dirs+=("$d"); done
[ ${#dirs[@]} -gt 0 ] || { echo "layers: nothing to check in $root"; exit 2; }

upward=0
while IFS= read -r file; do
  mine=$(layer_of "$file")
  [ -n "$mine" ] || continue
  if [ "$mine" = 99 ]; then
    echo "$file: its folder has no place in the layers (tests/layers.sh)"
    upward=$((upward + 1))
    continue
  fi
  while IFS=: read -r line included; do
    theirs=$(layer_of "$included")
    [ -n "$theirs" ] || continue
    case $file in
      util/* | setup/*)  # beside the shell: the store, the platform, itself
        case $included in platform/* | store/* | "${file%%/*}"/*) continue ;; esac ;;
      *)
        [ "$theirs" -le "$mine" ] && continue
        case $file:$included in
          *_test.cc:shell/testing/*) continue ;;
        esac ;;
    esac
    echo "$file:$line: includes $included, a layer above its own"
    upward=$((upward + 1))
  done < <(awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/) {
                 s = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", s); sub(/"$/, "", s)
                 print FNR ":" s }' "$file")
done < <(find "${dirs[@]}" -name '*.h' -o -name '*.cc' | sort)

if [ "$upward" -gt 0 ]; then
  echo "$upward upward includes"
  exit 1
fi
echo "layers: no upward include"
