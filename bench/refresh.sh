#!/usr/bin/env bash
# Times a FileList refresh against the full build it stands for: on a copy
# of a text tree and on a folder of generated workbooks, the full build, a
# refresh with nothing changed and a refresh with 1 % of the files changed.
#
#   bench/refresh.sh [TREE]          (default /usr/share/doc)
#
# Environment: BOOKS (workbooks generated, default 300), BOOK_ROWS (rows per
# workbook, default 3000), RUNS (timed runs per command after one warm-up,
# default 5), BUILD (build folder, default build-release), CLI (an already
# built trawlex-cli to measure instead), SKIP_TEXT / SKIP_BOOKS (1: leave out
# that tree).
#
# TREE is copied (cp -a) into a scratch folder, so that changing 1 % of its
# files touches nothing of the original; the workbooks are made by
# bench/make_xlsx.py. Every refresh starts from a copy of one database built
# once, flushed to disk outside the timing. Prints per command the median wall
# time, its ratio to the full build's, the median CPU time and the largest
# peak memory (max RSS).
set -euo pipefail
[ -n "${EPOCHREALTIME:-}" ] || { echo "bench: needs bash 5 or later" >&2; exit 1; }

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TREE=${1:-/usr/share/doc}
BOOKS=${BOOKS:-300}
BOOK_ROWS=${BOOK_ROWS:-3000}
RUNS=${RUNS:-5}
BUILD=${BUILD:-$ROOT/build-release}

for tool in python3 /usr/bin/time cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done

if [ -z "${CLI:-}" ]; then
  echo "== building a Release trawlex-cli in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" --target trawlex-cli -j "$(nproc)" >/dev/null
  CLI=$BUILD/trawlex-cli
fi
CLI=$(realpath "$CLI")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/trawlex-refresh-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"   # trawlex-cli writes Trawlex.log into the working folder

median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {
    printf "%.3f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2 }'
}

prep_empty_db() { rm -f run.db run.db-wal run.db-shm; }
prep_copy_db() { rm -f run.db run.db-wal run.db-shm; cp prepared.db run.db; sync run.db; }
CHANGED=()
# A copy of the database, and 1 % of the files changed since it was built:
# a line appended to a text, a new time on a workbook (read again all the
# same, and it stays a valid workbook).
prep_copy_db_change() {
  prep_copy_db
  local f
  for f in "${CHANGED[@]}"; do
    case $f in
      *.xlsx) touch "$f" ;;
      *) printf 'changed line\n' >>"$f" ;;
    esac
  done
}

# measure LABEL PREP CMD...: one warm-up run, then RUNS timed runs; the
# median wall time is left in LAST.
RESULTS=()
LAST=0
measure() {
  local label=$1 prep=$2; shift 2
  local times=() cpus=() rss=0 i t0 t1 m u s status
  for ((i = 0; i <= RUNS; i++)); do
    "$prep"
    t0=${EPOCHREALTIME//[!0-9]/}000
    set +e
    /usr/bin/time -f '%M %U %S' -o mem.txt "$@" >out.txt 2>err.txt
    status=$?
    set -e
    t1=${EPOCHREALTIME//[!0-9]/}000
    if [ "$status" -ne 0 ]; then
      echo "bench: '$label' failed (exit $status):" >&2; tail -5 err.txt >&2; exit 1
    fi
    read -r m u s < <(tail -1 mem.txt)
    [ "$m" -gt "$rss" ] && rss=$m
    if [ "$i" -gt 0 ]; then
      times+=("$(awk -v d="$(( t1 - t0 ))" 'BEGIN {printf "%.6f", d / 1e9}')")
      cpus+=("$(awk -v u="$u" -v s="$s" 'BEGIN {printf "%.2f", u + s}')")
    fi
  done
  echo "   $label: $(head -1 out.txt)"
  LAST=$(median "${times[@]}")
  RESULTS+=("$label|$LAST|$(median "${cpus[@]}")|$rss|$BASE")
}

# bench_tree NAME DIR: the three cases on one tree.
bench_tree() {
  local name=$1 dir=$2
  mapfile -t CHANGED < <(find "$dir" -type f | sort | awk 'NR % 100 == 0')
  echo "== $name: $(find "$dir" -type f | wc -l) files, $(du -sm "$dir" | cut -f1) MB, ${#CHANGED[@]} changed in the 1 % case"
  BASE=0
  measure "$name: full build" prep_empty_db "$CLI" filelist --db run.db "$dir"
  BASE=$LAST
  rm -f prepared.db prepared.db-wal prepared.db-shm
  "$CLI" filelist --db prepared.db "$dir" >/dev/null 2>&1
  "$CLI" stats --db prepared.db | sed 's/^/   /'
  measure "$name: refresh, nothing changed" prep_copy_db "$CLI" filelist --db run.db --refresh
  measure "$name: refresh, 1 % changed" prep_copy_db_change "$CLI" filelist --db run.db --refresh
}

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $RUNS runs after a warm-up"
if [ "${SKIP_TEXT:-0}" != 1 ]; then
  cp -a "$TREE" text
  bench_tree "text" "$WORK/text"
fi
if [ "${SKIP_BOOKS:-0}" != 1 ]; then
  mkdir books
  for ((b = 1; b <= BOOKS; b++)); do
    python3 "$ROOT/bench/make_xlsx.py" "books/book$b.xlsx" "$BOOK_ROWS"
  done
  bench_tree "workbooks" "$WORK/books"
fi

echo
printf '%-40s %10s %8s %10s %12s\n' "case" "median s" "ratio" "cpu s" "max RSS MB"
printf '%s\n' "${RESULTS[@]}" | awk -F'|' '{
  r = ($5 > 0) ? sprintf("%.3f", $2 / $5) : "1"
  printf "%-40s %10.3f %8s %10.2f %12.1f\n", $1, $2, r, $3, $4 / 1024 }'
