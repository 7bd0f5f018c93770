#!/usr/bin/env bash
# Runs every fuzz target built in BUILD (default build-fuzz): first each
# saved regression input and seed once, then fuzzing from the seeds for
# FUZZ_SECONDS (default 60) per target. A crash, a sanitizer report or a
# mismatch fails the run; libFuzzer writes the input that caused it to
# tests/fuzz/<target>/regressions/ (the path is printed), where every later
# run replays it.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(xlsx_scan regex_literals xls_reader doc_reader)

# Leaks are found too (libFuzzer checks each input that allocates more than
# it frees); lsan.supp names the system libraries' own ones.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/fuzz/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LC_ALL=C.UTF-8

passed=0
failed=0
for t in "${targets[@]}"; do
  bin="$build/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $t not built (its reader is not in this build)"
    continue
  fi
  src="tests/fuzz/$t"
  work="$build/fuzz-corpus/$t"
  log="$build/fuzz-$t.log"
  mkdir -p "$work" "$src/regressions"
  opts=(-timeout=25 -rss_limit_mb=4096 -artifact_prefix="$src/regressions/")
  for d in "$src"/*.dict; do
    [ -e "$d" ] && opts+=(-dict="$d")
  done
  [ "$t" = regex_literals ] && opts+=(-max_len=1024)

  inputs=()
  for f in "$src"/regressions/* "$src"/corpus/*; do
    [ -f "$f" ] && inputs+=("$f")
  done
  echo "fuzz: $t: replaying ${#inputs[@]} saved inputs, then fuzzing for ${seconds}s"
  if ! "$bin" "${opts[@]}" "${inputs[@]}" >"$log" 2>&1 \
     || ! "$bin" "${opts[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work" "$src/corpus" >>"$log" 2>&1; then
    echo "fuzz: $t FAILED; the end of $log:"
    tail -n 60 "$log"
    grep -h "Test unit written to" "$log" || true
    failed=$((failed + 1))
    continue
  fi
  grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" | tr '\n' ' '
  echo
  passed=$((passed + 1))
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
