#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan) and runs each for a bounded
# time from its seed corpus and regression cases. Any crash, hang, sanitizer report or
# broken property fails the run; its reproducer is printed (path and bytes).
# Usage: fuzz/run.sh [seconds per target, default 60] [build dir, default build/fuzz]
# Ends with "N passed, N failed" (targets).
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${2:-build/fuzz}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

if ! CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null ||
   ! cmake --build "$build" -j "$(nproc)"; then
  echo "fuzz targets did not build"
  echo "fuzzing: 0 passed, 1 failed (the targets did not build)"
  exit 1
fi

work="$build/work"
passed=0
failed=0
failures=()
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name=${target##*/fuzz_}
  corpus="$work/corpus/$name"
  artifacts="$work/artifacts/$name/"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  for d in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
    [ -d "$d" ] && seeds+=("$d")
  done
  dict=fuzz/dicts/common.dict
  [ -f "fuzz/dicts/$name.dict" ] && dict="fuzz/dicts/$name.dict"
  log="$work/$name.log"
  # -timeout: an input that takes longer than 10 s counts as a hang; -rss_limit_mb
  # catches runaway allocations; messages of the parsers are not printed.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -dict="$dict" -close_fd_mask=1 -artifact_prefix="$artifacts" -print_final_stats=0 >"$log" 2>&1
  status=$?
  if [ $status -eq 0 ] && [ -z "$(ls -A "$artifacts")" ]; then
    passed=$((passed + 1))
    echo "fuzz_$name: ok ($(grep -o 'Done [0-9]* runs' "$log" | tail -1 | tr -dc '0-9') inputs)"
  else
    failed=$((${#failures[@]} + 1))
    failures+=("$name")
    echo "fuzz_$name: FAILED (status $status); the end of its log:"
    grep -E "ERROR|PROPERTY FAILED|SUMMARY|Test unit written|runtime error|timeout|out-of-memory" "$log" | head -20
    for f in "$artifacts"*; do
      [ -f "$f" ] || continue
      echo "reproducer $f ($(stat -c %s "$f") bytes; replay: $target $f):"
      head -c 2000 "$f" | od -c | head -40
    done
  fi
done
echo "fuzzing: ${passed} passed, ${failed} failed${failures:+ (${failures[*]})}"
[ "$failed" -eq 0 ]
