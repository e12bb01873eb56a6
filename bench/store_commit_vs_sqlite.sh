#!/usr/bin/env bash
# The cost of a commit set against sqlite3's on the same disk: the store's
# steady commit (BM_CommitSteadyWithHistory: one small document rewritten
# and made durable at a wait for a key, the history of changes on as ZUB1
# has it; BM_CommitSteady without it) and sqlite3 in WAL mode with PRAGMA
# synchronous=FULL inserting one row per transaction, both in $TMPDIR (or
# /tmp).  sqlite3 is run through python3's sqlite3 module, so the project
# links nothing new.  The goal: at most 1.5 times sqlite3's time per commit.
#   bench/store_commit_vs_sqlite.sh BUILD_DIR [COMMITS]
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_DIR [COMMITS]}" && pwd)"
commits="${2:-2000}"
dir="${TMPDIR:-/tmp}"
steady() {
  "$build/bench/store_commit_bench" --benchmark_filter="^$1\$" \
      --benchmark_format=csv --benchmark_min_time=1 2>/dev/null |
    awk -F, -v want="$1" '$1 ~ want { t = $3; u = $5; gsub(/"/, "", u)
               if (u == "ns") t /= 1000; if (u == "ms") t *= 1000; print t }'
}
ours=$(steady BM_CommitSteadyWithHistory)
bare=$(steady BM_CommitSteady)
[ -n "$ours" ] && [ -n "$bare" ] || { echo "store_commit_bench gave no time" >&2; exit 1; }
theirs=$(python3 - "$dir" "$commits" <<'PY'
import os, sqlite3, sys, time
directory, commits = sys.argv[1], int(sys.argv[2])
path = os.path.join(directory, "store_commit_vs_sqlite_%d.db" % os.getpid())
for suffix in ("", "-wal", "-shm"):
    if os.path.exists(path + suffix):
        os.remove(path + suffix)
db = sqlite3.connect(path, isolation_level=None)
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA synchronous=FULL")
db.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)")
for i in range(50):  # the WAL file made and grown before the clock starts
    db.execute("BEGIN"); db.execute("INSERT INTO notes (text) VALUES (?)", ("warm %d" % i,)); db.execute("COMMIT")
start = time.perf_counter()
for i in range(commits):
    db.execute("BEGIN")
    db.execute("INSERT INTO notes (text) VALUES (?)", ("a small note %d" % i,))
    db.execute("COMMIT")
elapsed = time.perf_counter() - start
db.close()
for suffix in ("", "-wal", "-shm"):
    if os.path.exists(path + suffix):
        os.remove(path + suffix)
print("%.3f" % (elapsed / commits * 1e6))
PY
)
awk -v ours="$ours" -v bare="$bare" -v theirs="$theirs" -v dir="$dir" 'BEGIN {
  printf "commit in %s: the store %.1f us with the history of changes (%.1f us without), sqlite3 WAL synchronous=FULL one row %.1f us (goal: at most 1.5 times); ratio_commit_to_sqlite_wal=%.3f ratio_commit_without_history_to_sqlite_wal=%.3f\n", dir, ours, bare, theirs, ours / theirs, bare / theirs
}'
