#!/usr/bin/env bash
# Does a grep slow down as results pile up? Times the same rare-word grep on a
# fresh database and on one that already holds the hits of many earlier greps.
#
#   bench/aged_grep.sh [TREE]          (default TREE: /usr/include)
#
# Environment: RUNS (timed runs per database, default 5, after one warm-up),
# GREPS (earlier greps, default 50), WORD (the rare word, default
# pthread_mutex_timedlock), CLI (the trawlex-cli to measure; default
# build-release/trawlex-cli, built when missing).
#
# Prints the stored hits of the aged database, the median wall time on each
# database and their ratio. Each timed grep adds its few hits to the database
# it runs on; with a rare word that is noise.
set -euo pipefail
# Times are read from the shell's own clock: starting a `date` for each
# reading took 7-8 ms here, as much as a rare-word grep's own work.
[ -n "${EPOCHREALTIME:-}" ] || { echo "bench: needs bash 5 or later" >&2; exit 1; }

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TREE=$(realpath "${1:-/usr/include}")
RUNS=${RUNS:-5}
GREPS=${GREPS:-50}
WORD=${WORD:-pthread_mutex_timedlock}
if [ -z "${CLI:-}" ]; then
  CLI=$ROOT/build-release/trawlex-cli
  if [ ! -x "$CLI" ]; then
    cmake -S "$ROOT" -B "$ROOT/build-release" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$ROOT/build-release" --target trawlex-cli -j "$(nproc)" >/dev/null
  fi
fi
CLI=$(realpath "$CLI")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/trawlex-aged.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

"$CLI" filelist --db fresh.db "$TREE" >/dev/null 2>&1
cp fresh.db aged.db
# Common words: together they leave millions of stored hits.
words=(include define struct int return const void static unsigned char)
for ((i = 0; i < GREPS; i++)); do
  "$CLI" grep --db aged.db "${words[$((i % ${#words[@]}))]}" >/dev/null 2>&1
done
echo "== aged database: $("$CLI" stats --db aged.db | grep '^grep_rows=') after $GREPS greps"

median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {
    printf "%.3f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2 }'
}

# The two databases in turn, so that a drift of the machine hits both alike.
fresh=() aged=()
for ((i = 0; i <= RUNS; i++)); do
  for db in fresh aged; do
    t0=${EPOCHREALTIME//[!0-9]/}000
    "$CLI" grep --db "$db.db" "$WORD" >/dev/null 2>&1
    t1=${EPOCHREALTIME//[!0-9]/}000
    [ "$i" -eq 0 ] && continue
    t=$(awk -v d="$(( t1 - t0 ))" 'BEGIN {printf "%.6f", d / 1e9}')
    if [ "$db" = fresh ]; then fresh+=("$t"); else aged+=("$t"); fi
  done
done
f=$(median "${fresh[@]}")
a=$(median "${aged[@]}")
echo "grep '$WORD': fresh ${f} s, aged ${a} s, aged/fresh $(awk -v a="$a" -v f="$f" 'BEGIN {printf "%.2f", a / f}')"
