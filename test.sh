#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test twice: once in a normal
# build and once under AddressSanitizer + UndefinedBehaviorSanitizer; then builds the
# fuzz targets (clang, libFuzzer) and runs each for a bounded time
# (KELVOR_FUZZ_SECONDS, default 20). Ends with one line per suite:
# "normal: N passed, N failed", "sanitizers: ...", "fuzzing: ...".
# Tests that need OpenGL find an X server because ctest runs inside xvfb-run.
# -noreset: without it Xvfb resets whenever its last client leaves, and a test
# that connects during that reset fails to open the display (tests run in
# parallel, so one ends while the next starts).
set -uo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh || exit 1

jobs=$(nproc)
status=0
summaries=()
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths inside the checkout hash alike in every clone, so a fresh clone reuses what
  # an earlier one compiled.
  export CCACHE_BASEDIR="$PWD"
  # The builds below stop at warnings (-Werror). Objects the everyday builds compiled
  # without that flag are reused all the same; ccache replays their compiler output,
  # and a warning in it fails the suite (see run_suite).
  export CCACHE_IGNOREOPTIONS="-Werror"
fi

run_suite() {
  local label=$1 dir=$2; shift 2
  local log="$dir.ctest.log"
  mkdir -p "$(dirname "$dir")"
  local buildLog="$dir.build.log"
  if ! cmake -S . -B "$dir" "${launcher[@]}" "$@" >/dev/null ||
     ! cmake --build "$dir" -j "$jobs" 2>&1 | tee "$buildLog"; then
    summaries+=("$label: 0 passed, 1 failed (the build failed)")
    status=1
    return
  fi
  if grep -q "warning:" "$buildLog"; then
    summaries+=("$label: 0 passed, 1 failed (the build gave warnings, see $buildLog)")
    status=1
    return
  fi
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$dir" --output-on-failure -j "$jobs" 2>&1 |
    tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  # ctest: "97% tests passed, 3 tests failed out of 100"
  local line total failedCount
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -1)
  if [ -n "$line" ]; then
    failedCount=$(sed -E 's/.*passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.*failed out of ([0-9]+).*/\1/' <<<"$line")
    summaries+=("$label: $((total - failedCount)) passed, $failedCount failed")
  else
    summaries+=("$label: 0 passed, 1 failed (no test result)")
    status=1
  fi
}

# Both builds stop at any compiler warning, so none slips in unseen.
run_suite normal build/release -DCMAKE_BUILD_TYPE=Release -DKELVOR_WARNINGS_AS_ERRORS=ON
run_suite sanitizers build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_SANITIZE=ON -DKELVOR_BENCHMARKS=OFF \
  -DKELVOR_WARNINGS_AS_ERRORS=ON

fuzz_log=build/fuzz.log
./fuzz/run.sh "${KELVOR_FUZZ_SECONDS:-20}" build/fuzz 2>&1 | tee "$fuzz_log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
fuzz_line=$(grep -E '^fuzzing: [0-9]+ passed, [0-9]+ failed' "$fuzz_log" | tail -1)
summaries+=("${fuzz_line:-fuzzing: 0 passed, 1 failed (no result)}")

echo
for s in "${summaries[@]}"; do echo "$s"; done
exit $status
