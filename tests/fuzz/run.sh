#!/usr/bin/env bash
# Runs every fuzz target built in BUILD (default build-fuzz): first each
# saved regression input and seed once, then fuzzing from the seeds for
# FUZZ_SECONDS (default 60) per target, FUZZ_JOBS targets at a time (default
# the number of cores). With FUZZ_RUNS set, each target instead runs that
# many inputs from the fixed seed FUZZ_SEED (default 1): the same inputs on
# every run, which is what CI wants (a verdict that does not change by
# chance). A crash, a sanitizer report or a mismatch fails the
# run; libFuzzer writes the input that caused it to
# tests/fuzz/<target>/regressions/ (the path is printed), where every later
# run replays it.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-}
seed=${FUZZ_SEED:-1}
jobs=${FUZZ_JOBS:-$(nproc)}
targets=(xlsx_scan regex_literals xls_reader doc_reader)

# Leaks are found too (libFuzzer checks each input that allocates more than
# it frees); lsan.supp names the system libraries' own ones.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/fuzz/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LC_ALL=C.UTF-8

# One target: its log in $build/fuzz-<target>.log, its verdict in .result.
run_target() {
  local t=$1
  local bin="$build/fuzz_$t" src="tests/fuzz/$t" work="$build/fuzz-corpus/$t" log="$build/fuzz-$t.log"
  mkdir -p "$work" "$src/regressions"
  local opts=(-timeout=25 -rss_limit_mb=4096 -artifact_prefix="$src/regressions/")
  local d f
  for d in "$src"/*.dict; do
    [ -e "$d" ] && opts+=(-dict="$d")
  done
  [ "$t" = regex_literals ] && opts+=(-max_len=1024)
  local inputs=()
  for f in "$src"/regressions/* "$src"/corpus/*; do
    [ -f "$f" ] && inputs+=("$f")
  done
  local budget=(-max_total_time="$seconds")
  if [ -n "$runs" ]; then
    # A fresh corpus folder: inputs kept by an earlier run would change the path.
    rm -rf "$work" && mkdir -p "$work"
    budget=(-seed="$seed" -runs="$runs")
  fi
  if "$bin" "${opts[@]}" "${inputs[@]}" >"$log" 2>&1 \
     && "$bin" "${opts[@]}" "${budget[@]}" -print_final_stats=1 "$work" "$src/corpus" >>"$log" 2>&1; then
    echo ok >"$log.result"
  else
    echo failed >"$log.result"
  fi
}

started=()
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz_$t" ]; then
    echo "fuzz: $t not built (its reader is not in this build)"
    continue
  fi
  rm -f "$build/fuzz-$t.log.result"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n
  done
  if [ -n "$runs" ]; then
    echo "fuzz: $t: replaying its saved inputs, then $runs inputs from seed $seed"
  else
    echo "fuzz: $t: replaying its saved inputs, then fuzzing for ${seconds}s"
  fi
  run_target "$t" &
  started+=("$t")
done
wait

passed=0
failed=0
for t in "${started[@]}"; do
  log="$build/fuzz-$t.log"
  if [ "$(cat "$log.result" 2>/dev/null)" = ok ]; then
    echo "fuzz: $t: $(grep -E '^(Done|stat::new_units_added)' "$log" | tr -s ' \n' ' ')"
    passed=$((passed + 1))
  else
    echo "fuzz: $t FAILED; the end of $log:"
    tail -n 60 "$log"
    grep -h "Test unit written to" "$log" || true
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
