#!/usr/bin/env bash
# Builds Kelvor and opens it on the bundled example (formamide density and ESP).
# Usage: ./run.sh [isovalue]
# The program runs in build/example-run so the settings file it writes at exit
# never touches tracked files. Without a display it renders one picture under
# Xvfb and says where it is.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"

./scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target kelvor

work="$root/build/example-run"
mkdir -p "$work"
cp -f examples/formamide_rho.grd examples/formamide_esp.grd "$work/"
[ -f "$work/kelvor.ini" ] || cp examples/kelvor.ini "$work/kelvor.ini"
cd "$work"

if [ -n "${DISPLAY:-}" ]; then
  exec "$root/build/release/kelvor" "$@"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/release/kelvor" --batch --screenshot "$work/kelvor.ppm" "$@"
  echo "No display: the picture of the example is in $work/kelvor.ppm"
fi
