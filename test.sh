#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test twice: once in a normal
# build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
# Tests that need OpenGL find an X server because ctest runs inside xvfb-run.
# -noreset: without it Xvfb resets whenever its last client leaves, and a test
# that connects during that reset fails to open the display (tests run in
# parallel, so one ends while the next starts).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc)
status=0

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
}

run_suite build/release -DCMAKE_BUILD_TYPE=Release
run_suite build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_SANITIZE=ON -DKELVOR_BENCHMARKS=OFF

exit $status
