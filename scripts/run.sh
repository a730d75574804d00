#!/usr/bin/env bash
# Installs dependencies, builds, and starts a program (default: flatscope)
# on the simulated camera.  Usage: scripts/run.sh [program] [args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="${BUILD_DIR:-$root/build/run}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDS_TESTS=OFF -DDS_BENCH=OFF
# CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of build jobs.
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

prog="${1:-flatscope}"
[[ $# -gt 0 ]] && shift
exe="$(find "$build" -type f -perm -u+x -name "$prog" | head -n1)"
if [[ -z "$exe" ]]; then
  echo "run.sh: no program '$prog' in this build; everything else is built in $build" >&2
  exit 1
fi
exec "$exe" "$@"
