#!/usr/bin/env bash
# Runs the demonstration application: installs what is missing, builds the demo and the reference ad
# server (optimised, no sanitizers), then runs the demo headless against a server it starts on loopback.
# Arguments go to the demo (KavrelDemo --help lists them), e.g. scripts/demo.sh --formats splash.
# Exit status: the demo's (0 every format passed, 1 something failed, 2 usage error).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/demo"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVREL_BUILD_TESTS=OFF \
  -DKAVREL_BUILD_BENCH=OFF -DKAVREL_BUILD_DEMO=ON >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target KavrelDemo kavrel-ad-server
exec "$build/KavrelDemo.app/KavrelDemo" "$@"
