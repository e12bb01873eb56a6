#!/usr/bin/env bash
# One ctest run of `make test`, its count added to the summary log.
#   tests/ctest_part.sh LOG NAME CTEST-ARGUMENTS...
# The run's own output goes to the terminal as ctest writes it; a run that
# does not get as far as its count (a failed build) counts as one failure.
log="$1" name="$2"
shift 2
out=$(mktemp)
ctest "$@" 2>&1 | tee "$out"
status=${PIPESTATUS[0]}
line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -1)
rm -f "$out"
if [ -n "$line" ]; then
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<< "$line")
  all=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<< "$line")
  echo "$((all - failed)) $failed $name" >> "$log"
else
  echo "0 1 $name" >> "$log"
fi
exit "$status"
