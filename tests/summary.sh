#!/usr/bin/env bash
# The closing lines of `make test`: one line per part, then the total alone
# on the last line, "N passed, M failed" (CI reads that line).
#   tests/summary.sh LOG
# LOG holds one line per part: "<passed> <failed> <name of the part>".
log="$1"
total_passed=0 total_failed=0
echo
echo "==== make test"
while read -r passed failed name; do
  printf '%-18s %d passed, %d failed\n' "$name:" "$passed" "$failed"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
done < "$log"
echo "$total_passed passed, $total_failed failed"
