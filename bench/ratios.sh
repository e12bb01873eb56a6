#!/usr/bin/env bash
# The short table at the end of `make bench`: every ratio a benchmark
# reported (counters and lines named ratio_...), beside the benchmark
# that measured it.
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
