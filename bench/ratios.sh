#!/usr/bin/env bash
# The short table at the end of `make bench`: every ratio a benchmark
# reported (counters and lines named ratio_...), beside the benchmark
# that measured it, and what the growth ratios are held to.
#   bench/ratios.sh BENCH_OUTPUT_FILE
set -euo pipefail
echo
echo "== ratios (measured / reference)"
awk '{
  for (i = 1; i <= NF; i++)
    if ($i ~ /^ratio_[A-Za-z0-9_]*=/) {
      split($i, kv, "=")
      name = ($1 ~ /^BM_/) ? $1 : "script"
      printf "  %-48s %-44s %s\n", name, kv[1], kv[2]
    }
}' "${1:?usage: $0 BENCH_OUTPUT_FILE}"
echo "  ratio_*_growth_to_stored (shell_growth_bench): bytes the data file grew per byte"
echo "  that what the change made takes in its blocks; at most 1.2 for the shell's copy"
echo "  and directory import, beside ZUB_UTIL /import of the same tree"
