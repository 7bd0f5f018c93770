#!/usr/bin/env bash
# The trigram index: cached greps with and without it, against ripgrep, and
# the index's build time and size.
#
#   bench/indexed_grep.sh [TREE]          (default TREE: /usr/include)
#
# Environment: RUNS (timed runs per command, default 5, after one warm-up),
# RARE (a rare identifier, default pthread_mutex_timedlock), COMMON (a common
# word, default include), PATTERN (a regular expression with a rare literal,
# default pthread_mutex_\w+lock), CLI (the trawlex-cli to measure; default
# build-release/trawlex-cli, built when missing).
#
# The database "without the index" is the same file with its index rows
# deleted: the grep then searches every stored text, as before the index.
# The build is timed with the index and without it (filelist --no-index).
# Commands run in turn (trawlex, ripgrep, trawlex, ...) so that a drift of the
# machine hits all alike; medians of wall time and their ratio to ripgrep.
set -euo pipefail
# Times are read from the shell's own clock: starting a `date` for each
# reading took 7-8 ms here, as much as a rare-word grep's own work.
[ -n "${EPOCHREALTIME:-}" ] || { echo "bench: needs bash 5 or later" >&2; exit 1; }

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TREE=$(realpath "${1:-/usr/include}")
RUNS=${RUNS:-5}
RARE=${RARE:-pthread_mutex_timedlock}
COMMON=${COMMON:-include}
PATTERN=${PATTERN:-pthread_mutex_\\w+lock}
if [ -z "${CLI:-}" ]; then
  CLI=$ROOT/build-release/trawlex-cli
  if [ ! -x "$CLI" ]; then
    cmake -S "$ROOT" -B "$ROOT/build-release" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$ROOT/build-release" --target trawlex-cli -j "$(nproc)" >/dev/null
  fi
fi
CLI=$(realpath "$CLI")
command -v rg >/dev/null || { echo "bench: rg is missing (run scripts/setup.sh)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/trawlex-index.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {
    printf "%.3f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2 }'
}
secs() { awk -v d="$1" 'BEGIN {printf "%.6f", d / 1e9}'; }

# Build time with the index and without it (filelist --no-index), the two
# builds in turn, by the same program.
builds=()
plain_builds=()
for ((i = 0; i <= RUNS; i++)); do
  # Each build starts from no database; removing the last one (0.07 s for
  # the 150 MB of /usr/include) is not part of the build.
  rm -f plain.db plain.db-wal plain.db-shm
  t0=${EPOCHREALTIME//[!0-9]/}000; "$CLI" filelist --no-index --db plain.db "$TREE" >/dev/null 2>&1; t1=${EPOCHREALTIME//[!0-9]/}000
  rm -f idx.db idx.db-wal idx.db-shm
  t2=${EPOCHREALTIME//[!0-9]/}000; "$CLI" filelist --db idx.db "$TREE" >/dev/null 2>&1; t3=${EPOCHREALTIME//[!0-9]/}000
  [ "$i" -gt 0 ] && plain_builds+=("$(secs $(( t1 - t0 )))") && builds+=("$(secs $(( t3 - t2 )))")
done
mb=$(median "${builds[@]}"); mp=$(median "${plain_builds[@]}")
# Each build with the index against the one without it just before: the
# median of these ratios is less moved by the machine's drift.
pair_ratios=()
for ((i = 0; i < ${#builds[@]}; i++)); do
  pair_ratios+=("$(awk -v a="${builds[i]}" -v b="${plain_builds[i]}" 'BEGIN {printf "%.4f", a / b}')")
done
echo "filelist build: median $mb s with the index, $mp s without ($(awk -v a="$mb" -v b="$mp" 'BEGIN {printf "%.2f", a / b}')x;" \
  "median of the run-by-run ratios $(median "${pair_ratios[@]}" | awk '{printf "%.2f", $1}')x)"
rm -f plain.db plain.db-wal plain.db-shm
sqlite3_size() {
  "$CLI" stats --db idx.db | sed -n 's/^imported_text_bytes=//p'
}
text=$(sqlite3_size)
echo "stored text: $text bytes"

cp idx.db noidx.db
if command -v sqlite3 >/dev/null; then
  idx=$(sqlite3 idx.db "SELECT (SELECT SUM(LENGTH(blocks)) FROM TrigramPosting) + (SELECT LENGTH(blocks) FROM TrigramIndex)")
  echo "index size: $idx bytes ($(awk -v a="$idx" -v b="$text" 'BEGIN {printf "%.3f", a / b}') of the stored text)"
  sqlite3 noidx.db "DELETE FROM TrigramIndex"
else
  echo "bench: sqlite3 is missing: no size, and no run without the index" >&2
fi

# case LABEL TRAWLEX_ARGS... -- RG_ARGS...
run_case() {
  local label=$1; shift
  local tw=() rgc=()
  while [ "$1" != "--" ]; do tw+=("$1"); shift; done; shift
  rgc=("$@")
  local a=() b=() r=()
  for ((i = 0; i <= RUNS; i++)); do
    t0=${EPOCHREALTIME//[!0-9]/}000; "$CLI" grep --db idx.db "${tw[@]}" >/dev/null 2>&1; t1=${EPOCHREALTIME//[!0-9]/}000
    "$CLI" grep --db noidx.db "${tw[@]}" >/dev/null 2>&1; t2=${EPOCHREALTIME//[!0-9]/}000
    set +e; rg "${rgc[@]}" "$TREE" >rg.out 2>/dev/null; set -e; t3=${EPOCHREALTIME//[!0-9]/}000
    [ "$i" -eq 0 ] && continue
    a+=("$(secs $(( t1 - t0 )))"); b+=("$(secs $(( t2 - t1 )))"); r+=("$(secs $(( t3 - t2 )))")
  done
  local ma mb mr
  ma=$(median "${a[@]}"); mb=$(median "${b[@]}"); mr=$(median "${r[@]}")
  printf '%-40s index %6.3f s (%.2fx rg)  no index %6.3f s (%.2fx rg)  rg %6.3f s\n' "$label" \
    "$ma" "$(awk -v a="$ma" -v r="$mr" 'BEGIN {print a / r}')" \
    "$mb" "$(awk -v a="$mb" -v r="$mr" 'BEGIN {print a / r}')" "$mr"
}

run_case "plain '$RARE'" "$RARE" -- -uuu -i -n -F "$RARE"
run_case "plain '$COMMON'" "$COMMON" -- -uuu -i -n -F "$COMMON"
run_case "pattern '$PATTERN'" --regex "$PATTERN" -- -uuu -n "$PATTERN"
