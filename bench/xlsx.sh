#!/usr/bin/env bash
# Times trawlex-cli on one large workbook: the FileList build that imports its
# cell text, a grep that reads the workbook again (--no-cache), and greps that
# find a cell in every row.
#
#   bench/xlsx.sh
#
# Environment: ROWS (rows of the generated sheet, default 300000), RUNS (timed
# runs per command after one warm-up, default 5), BUILD (build folder, default
# build-release), CLI (an already built trawlex-cli to measure instead).
#
# The workbook is generated here by bench/make_xlsx.py (python3's zipfile) and
# deleted afterwards. Prints per command the median wall time, the median CPU
# time and the largest peak memory (max RSS).
set -euo pipefail
# Times are read from the shell's own clock: starting a `date` for each
# reading took 7-8 ms here, as much as a rare-word grep's own work.
[ -n "${EPOCHREALTIME:-}" ] || { echo "bench: needs bash 5 or later" >&2; exit 1; }

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROWS=${ROWS:-300000}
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

WORK=$(mktemp -d "${TMPDIR:-/tmp}/trawlex-xlsx-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"   # trawlex-cli writes Trawlex.log into the working folder
mkdir books
python3 "$ROOT/bench/make_xlsx.py" books/big.xlsx "$ROWS"

prep_empty_db() { rm -f run.db run.db-wal run.db-shm; }
prep_copy_db() { rm -f run.db run.db-wal run.db-shm; cp prepared.db run.db; sync run.db; }

median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {
    printf "%.3f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2 }'
}

# measure LABEL PREP CMD...: one warm-up run, then RUNS timed runs.
RESULTS=()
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
  RESULTS+=("$label|$(median "${times[@]}")|$(median "${cpus[@]}")|$rss")
}

SHEET_BYTES=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).getinfo("xl/worksheets/sheet1.xml").file_size)' books/big.xlsx)
echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== workbook: $ROWS rows, sheet XML $((SHEET_BYTES / 1048576)) MB, file $(( $(stat -c %s books/big.xlsx) / 1048576 )) MB; $RUNS runs after a warm-up"

measure "filelist (import on)" prep_empty_db "$CLI" filelist --db run.db --include xlsx books

rm -f prepared.db prepared.db-wal prepared.db-shm
"$CLI" filelist --db prepared.db --include xlsx books >/dev/null 2>&1
measure "grep --no-cache (reads the file)" prep_copy_db "$CLI" grep --db run.db --no-cache --no-path needle
measure "grep (stored text)" prep_copy_db "$CLI" grep --db run.db --no-path needle
# "item" is in column A of every row: a hit per row, streamed into the batches.
measure "grep --no-cache, a hit per row" prep_copy_db "$CLI" grep --db run.db --no-cache --no-path item
measure "grep (stored text), a hit per row" prep_copy_db "$CLI" grep --db run.db --no-path item

echo
printf '%-34s %10s %10s %12s\n' "case" "median s" "cpu s" "max RSS MB"
printf '%s\n' "${RESULTS[@]}" | awk -F'|' '{ printf "%-34s %10.3f %10.2f %12.1f\n", $1, $2, $3, $4 / 1024 }'
