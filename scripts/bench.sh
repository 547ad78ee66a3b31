#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers) and runs the one named, or all of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench_*; do
  if [ $# -eq 0 ] || [ "$(basename "$b")" = "bench_$1" ]; then "$b"; fi
done
