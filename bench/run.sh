#!/usr/bin/env bash
# Benchmarks trawlex-cli against ripgrep and GNU grep on one tree, in one run.
#
#   bench/run.sh [TREE]          (default TREE: /usr/include)
#
# Environment: RUNS (timed runs per command, default 5, after one warm-up run),
# WORD (a frequent word of the tree, default "include"), PATTERN (a regular
# expression, default '[A-Z_]+_H\b'), BUILD (build folder, default build-release),
# CLI (an already built trawlex-cli to measure instead of building one),
# BEFORE (a second trawlex-cli, an older build, measured beside it in every
# trawlex case).
#
# Prints per command the median wall time, the ratio to ripgrep and the peak
# memory (max RSS), then the stored text size and the memory target check.
set -euo pipefail
# Times are read from the shell's own clock: starting a `date` for each
# reading took 7-8 ms here, as much as a rare-word grep's own work.
[ -n "${EPOCHREALTIME:-}" ] || { echo "bench: needs bash 5 or later" >&2; exit 1; }

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TREE=$(realpath "${1:-/usr/include}")
RUNS=${RUNS:-5}
WORD=${WORD:-include}
PATTERN=${PATTERN:-'[A-Z_]+_H\b'}
BUILD=${BUILD:-$ROOT/build-release}
ABSENT="zq9xTrawlexAbsentString7vw"

for tool in rg grep /usr/bin/time cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
[ -d "$TREE" ] || { echo "bench: no such folder: $TREE" >&2; exit 1; }

if [ -z "${CLI:-}" ]; then
  echo "== building a Release trawlex-cli in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" --target trawlex-cli -j "$(nproc)" >/dev/null
  CLI=$BUILD/trawlex-cli
fi
CLI=$(realpath "$CLI")
[ -z "${BEFORE:-}" ] || BEFORE=$(realpath "$BEFORE")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/trawlex-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"   # trawlex-cli writes Trawlex.log into the working folder

# Untimed preparation before each run: the database state every run starts from.
prep_none() { :; }
prep_empty_db() { rm -f run.db run.db-wal run.db-shm; }
# The copy is flushed to disk here: otherwise the grep's first checkpoint
# (its fsync of the database file) would also write back the whole fresh copy,
# a cost of this preparation that no user's database carries.
# PREPARED is the FileList of the program measured: each program greps a
# database it built itself, so that neither pays for bringing the other's
# file up to its own indexes.
PREPARED=prepared.db
prep_copy_db() { rm -f run.db run.db-wal run.db-shm; cp "$PREPARED" run.db; sync run.db; }

# measure LABEL PREP CMD...: one warm-up run, then RUNS timed runs. Sets
# MEDIAN (wall seconds), CPU (median user + system seconds) and RSS (largest
# max RSS, KB). Output goes to a file, not
# /dev/null, because GNU grep stops at the first match when it sees /dev/null.
measure() {
  local label=$1 prep=$2; shift 2
  local times=() cpus=() rss=0 i t0 t1 m status
  for ((i = 0; i <= RUNS; i++)); do
    "$prep"
    t0=${EPOCHREALTIME//[!0-9]/}000
    set +e
    /usr/bin/time -f '%M %U %S' -o mem.txt "$@" >out.txt 2>err.txt
    status=$?
    set -e
    t1=${EPOCHREALTIME//[!0-9]/}000
    # grep and rg exit 1 when nothing matched; anything else is a failure.
    if [ "$status" -gt 1 ] || { [ "$status" -eq 1 ] && { [ "$1" = "$CLI" ] || [ "$1" = "${BEFORE:-}" ]; }; }; then
      echo "bench: '$label' failed (exit $status):" >&2; tail -5 err.txt >&2; exit 1
    fi
    read -r m u s < <(tail -1 mem.txt)
    [ "$m" -gt "$rss" ] && rss=$m
    if [ "$i" -gt 0 ]; then
      times+=("$(awk -v d="$(( t1 - t0 ))" 'BEGIN {printf "%.6f", d / 1e9}')")
      cpus+=("$(awk -v u="$u" -v s="$s" 'BEGIN {printf "%.2f", u + s}')")
    fi
  done
  MEDIAN=$(median "${times[@]}")
  CPU=$(median "${cpus[@]}")
  RSS=$rss
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {
    printf "%.3f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2 }'
}

RESULTS=()   # "case|tool|median wall s|ripgrep median wall s|max RSS KB|median CPU s"

run_case() {  # run_case CASE PREP TRAWLEX_CMD -- RG_CMD -- GREP_CMD (GREP_CMD may be empty)
  local name=$1 prep=$2; shift 2
  local tw=() rgc=() gc=()
  while [ "$1" != "--" ]; do tw+=("$1"); shift; done; shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do rgc+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  gc=("$@")
  echo "== $name"
  measure "$name: rg" prep_none "${rgc[@]}"; local rg_time=$MEDIAN rg_rss=$RSS rg_cpu=$CPU
  measure "$name: trawlex" "$prep" "${tw[@]}"
  [ -s out.txt ] && echo "   trawlex: $(head -1 out.txt)"
  RESULTS+=("$name|trawlex-cli|$MEDIAN|$rg_time|$RSS|$CPU")
  if [ -n "${BEFORE:-}" ]; then
    PREPARED=prepared-before.db
    measure "$name: trawlex before" "$prep" "$BEFORE" "${tw[@]:1}"
    PREPARED=prepared.db
    RESULTS+=("$name|before|$MEDIAN|$rg_time|$RSS|$CPU")
  fi
  RESULTS+=("$name|rg -uuu|$rg_time|$rg_time|$rg_rss|$rg_cpu")
  if [ ${#gc[@]} -gt 0 ]; then
    measure "$name: grep" prep_none "${gc[@]}"
    RESULTS+=("$name|grep -r|$MEDIAN|$rg_time|$RSS|$CPU")
  fi
}

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $(rg --version | head -1); $(grep --version | head -1)"
echo "== tree: $TREE ($(find "$TREE" -type f | wc -l) files, $(du -sh "$TREE" | cut -f1)); $RUNS runs after a warm-up"

run_case "1 filelist (import on)" prep_empty_db \
  "$CLI" filelist --db run.db "$TREE" -- \
  rg -uuu -F "$ABSENT" "$TREE" -- \
  grep -r -F "$ABSENT" "$TREE"

# The database every grep run starts from.
rm -f prepared.db prepared.db-wal prepared.db-shm
"$CLI" filelist --db prepared.db "$TREE" >/dev/null 2>&1
"$CLI" stats --db prepared.db >stats.txt
if [ -n "${BEFORE:-}" ]; then
  rm -f prepared-before.db prepared-before.db-wal prepared-before.db-shm
  "$BEFORE" filelist --db prepared-before.db "$TREE" >/dev/null 2>&1
fi

run_case "2 plain cached grep '$WORD'" prep_copy_db \
  "$CLI" grep --db run.db "$WORD" -- \
  rg -uuu -i -n -F "$WORD" "$TREE" -- \
  grep -r -i -n -F "$WORD" "$TREE"

run_case "3 regex cached grep '$PATTERN'" prep_copy_db \
  "$CLI" grep --db run.db --regex "$PATTERN" -- \
  rg -uuu -n "$PATTERN" "$TREE" -- \
  grep -r -n -E "$PATTERN" "$TREE"

run_case "4 plain uncached grep '$WORD'" prep_copy_db \
  "$CLI" grep --db run.db --no-cache "$WORD" -- \
  rg -uuu -i -n -F "$WORD" "$TREE"

echo
printf '%-36s %-12s %10s %12s %10s %12s\n' "case" "tool" "median s" "ratio to rg" "cpu s" "max RSS MB"
# Read from stdin, not with awk -v, which would turn "\b" into a backspace.
printf '%s\n' "${RESULTS[@]}" | awk -F'|' '{
  ratio = ($4 > 0) ? sprintf("%.2fx", $3 / $4) : "-";
  printf "%-36s %-12s %10.3f %12s %10.2f %12.1f\n", $1, $2, $3, ratio, $6, $5 / 1024 }'

echo
sed 's/^/stats: /' stats.txt
TEXT_BYTES=$(awk -F= '$1 == "imported_text_bytes" {print $2}' stats.txt)
# Memory target of every trawlex run: peak RSS <= 2 x imported text + 200 MB.
printf '%s\n' "${RESULTS[@]}" | awk -F'|' -v text="$TEXT_BYTES" '$2 == "trawlex-cli" || $2 == "before" {
  limit = 2 * text / 1048576 + 200; peak = $5 / 1024;
  printf "memory target, %s: peak %.1f MB <= 2 x %.1f MB + 200 MB = %.1f MB: %s\n",
    $1, peak, text / 1048576, limit, (peak <= limit) ? "met" : "NOT met" }'
