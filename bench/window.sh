#!/usr/bin/env bash
# Times the window on a big database and on an empty one.
#
#   bench/window.sh [TREE]       (default TREE: /usr/include)
#
# Builds a database with trawlex-cli (a FileList of TREE, then one grep of
# WORD, default "in": about 1.3 million hits on /usr/include), then starts
# trawlex-window-bench in that folder: it constructs the window as the program
# does (the restore fills the FileList table and rebuilds the grep tabs),
# shows it, waits until the event loop is idle, and times switching to the
# largest tab, scrolling to its end, filtering it on its "ext" column and
# clearing the filter, filling its tab anew, "保存" and "読込" of a copy, and
# deleting the largest generation, with the GUI thread's longest stall during
# each (target: none over 100 ms apart from start-up).
# Then the same start-up on an empty folder (a new, empty database).
# Runs under a real X server (xvfb-run) when there is one, else offscreen.
#
# Environment: WORD, BUILD (build folder, default build-release), KEEP=1 keeps
# the scratch folder.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TREE=$(realpath "${1:-/usr/include}")
WORD=${WORD:-in}
BUILD=${BUILD:-$ROOT/build-release}

for tool in /usr/bin/time cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
[ -d "$TREE" ] || { echo "bench: no such folder: $TREE" >&2; exit 1; }

echo "== building trawlex-cli and trawlex-window-bench in $BUILD"
# A new build folder is a Release build; an existing one keeps its settings.
if [ -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" >/dev/null
else
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j2 --target trawlex-cli trawlex-window-bench trawlex-preview-bench >/dev/null
CLI=$BUILD/trawlex-cli
BENCH=$BUILD/trawlex-window-bench
PREVIEW=$BUILD/trawlex-preview-bench

SCRATCH=$(mktemp -d)
if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$SCRATCH"' EXIT; else echo "scratch: $SCRATCH"; fi
mkdir -p "$SCRATCH/big" "$SCRATCH/empty" "$SCRATCH/preview/files" "$SCRATCH/preview-stored" "$SCRATCH/preview-read"

echo "== database: FileList of $TREE, grep \"$WORD\""
(cd "$SCRATCH/big" && "$CLI" filelist "$TREE" >/dev/null 2>&1 && "$CLI" grep "$WORD" 2>/dev/null | tail -1)

run_bench() {  # folder
  local runner=(env QT_QPA_PLATFORM=offscreen)
  if command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a -s '-screen 0 1400x1000x24')
  fi
  (cd "$1" && "${runner[@]}" /usr/bin/time -f 'process            %e s wall, %U s user, %S s sys, max RSS %M KB' \
      "$BENCH" 2>&1 | grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints)
}

echo "== window on the big database (targets: idle within 2 s, peak memory <= 400 MB)"
run_bench "$SCRATCH/big" | tee "$SCRATCH/big.txt"
echo "== window on an empty database (target: shown within 0.5 s)"
run_bench "$SCRATCH/empty" | tee "$SCRATCH/empty.txt"

idle=$(awk '$1 == "startup_idle" {print $2}' "$SCRATCH/big.txt")
rss=$(awk '$1 == "peak_rss" {print $2}' "$SCRATCH/big.txt")
empty=$(awk '$1 == "startup_idle" {print $2}' "$SCRATCH/empty.txt")
echo "== summary"
awk -v v="$idle" 'BEGIN {printf "big database idle   %s s  %s\n", v, (v <= 2.0 ? "within 2 s" : "OVER 2 s")}'
awk -v v="$rss" 'BEGIN {printf "big database memory %s MB %s\n", v, (v <= 400 ? "within 400 MB" : "OVER 400 MB")}'
awk -v v="$empty" 'BEGIN {printf "empty database idle %s s  %s\n", v, (v <= 0.5 ? "within 0.5 s" : "OVER 0.5 s")}'
awk '/longest stall/ && $1 != "startup_idle" {
       ms = $(NF - 1); if (ms > worst) { worst = ms; step = $1 } }
     END {printf "longest stall       %d ms (%s) %s\n", worst, step, (worst <= 100 ? "within 100 ms" : "OVER 100 ms")}' "$SCRATCH/big.txt"
echo "(wall times depend on the machine's load; the cpu column does much less)"

# The preview of a hit in the middle of a 100 MB text file and of hits in a
# 300,000-row workbook (row 12,345 and the middle row 150,000), from the stored text (the default FileList) and read
# from the files (a FileList without imported text).
echo "== preview (targets: 100 MB text file < 100 ms, 300,000-row workbook < 300 ms)"
python3 - "$SCRATCH/preview/files/big.txt" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    line = "%07d the quick brown fox jumps over the lazy dog, 日本語のテキストも少し混ぜておく。\n"
    n = 0
    while f.tell() < 100 * 1024 * 1024:
        n += 1
        f.write(("%07d middle needle here\n" % n) if n == 500000 else line % n)
PY
python3 "$ROOT/bench/make_xlsx.py" "$SCRATCH/preview/files/book.xlsx" 300000
(cd "$SCRATCH/preview-stored" && "$CLI" filelist "$SCRATCH/preview/files" >/dev/null 2>&1 \
   && "$CLI" grep --regex 'needle|x-150000' >/dev/null 2>&1 && "$PREVIEW")
(cd "$SCRATCH/preview-read" && "$CLI" filelist --no-import --no-office-import "$SCRATCH/preview/files" >/dev/null 2>&1 \
   && "$CLI" grep --regex 'needle|x-150000' >/dev/null 2>&1 && "$PREVIEW")
