#!/bin/bash
# The check of tests/layers.sh against a small tree made for it: each case
# is a file and the include it holds, and whether the check must call the
# include upward.  Fails when the check misses an upward include or calls a
# downward one upward.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# file | included | upward?
cases='
shell/screen/io_prompt.h|shell/editor/editor_field.h|upward
shell/screen/io_keys.cc|shell/help/help.h|upward
shell/screen/io_keys.cc|shell/help/help_table.h|fine
shell/help/help_table.h|shell/screen/io_screen.h|upward
shell/help/help.cc|shell/screen/io_screen.h|fine
shell/editor/editor.cc|shell/menu/history.h|upward
shell/menu/menu.cc|shell/editor/editor.h|fine
shell/tools/tools.cc|shell/zub.h|upward
shell/zub.cc|shell/tools/tools.h|fine
shell/menu/menu_test.cc|shell/testing/testing_menu.h|fine
shell/menu/menu_test.cc|shell/tools/tools.h|upward
shell/menu/menu.cc|shell/testing/testing_menu.h|upward
shell/testing/testing_ui.cc|shell/zub.h|fine
store/disk.cc|shell/zub.h|upward
store/disk.cc|platform/dosfile.h|fine
platform/video.cc|store/format.h|upward
shell/screen/io_screen.cc|platform/video.h|fine
util/util.cc|store/format.h|fine
util/util.cc|util/util.h|fine
util/util.cc|shell/screen/helpers.h|upward
setup/setup.cc|util/util.h|upward
shell/zub.cc|util/util.h|upward
'

failed=0
while IFS='|' read -r file included want; do
  [ -n "$file" ] || continue
  rm -rf "$tree"/*
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include <cstdint>\n  #include "%s"  // a note\n' "$included" > "$tree/$file"
  out=$(bash "$here/layers.sh" "$tree")
  status=$?
  if [ "$want" = upward ]; then
    if [ $status = 0 ] || ! grep -q "^$file:2: includes $included" <<<"$out"; then
      echo "missed: $file including $included is upward"; echo "$out"; failed=1
    fi
  elif [ $status != 0 ]; then
    echo "wrong: $file including $included is not upward"; echo "$out"; failed=1
  fi
done <<<"$cases"

# A folder of the shell that the layers do not place is reported.
rm -rf "$tree"/*
mkdir -p "$tree/shell/newpart"
echo '#include "store/format.h"' > "$tree/shell/newpart/a.cc"
if bash "$here/layers.sh" "$tree" > /dev/null; then
  echo "missed: a folder without a place in the layers"; failed=1
fi

[ $failed = 0 ] && echo "layers check: every case as expected"
exit $failed
