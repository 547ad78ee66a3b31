#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer + UndefinedBehaviorSanitizer, runs
# every test through CTest, runs the fuzz targets over their corpora where clang is present, then builds
# and runs a small publisher program against the library both as an installed package and through
# add_subdirectory. A compiler launcher is used only when given, e.g. CMAKE_CXX_COMPILER_LAUNCHER=ccache
# in the environment (CMake reads it from there).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/check-layers.sh"
build="$root/build/asan"
sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
# lld links the sanitized test programs several times faster than the default linker.
uselld=""
if command -v ld.lld >/dev/null 2>&1; then
  uselld="-fuse-ld=lld"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVREL_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_EXE_LINKER_FLAGS="$uselld" >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300)
KAVREL_FUZZ_JOBS=$jobs "$root/scripts/fuzz.sh" --check

# --- consumer: a publisher's program builds and runs against the library both ways -----------------
version=$(sed -n -E 's/^project\(KavrelAdSDK VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
run_consumer() {
  local output
  output=$("$1/kavrel-consumer")
  if [ "$output" != "KavrelAdSDK $version" ]; then
    echo "consumer ($2): printed '$output', expected 'KavrelAdSDK $version'" >&2
    exit 1
  fi
  echo "consumer ($2): $output"
}

# The installed package comes from the sanitized tree just built, so the library is not compiled again;
# the program is built with the same sanitizer flags.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$root/Tests/Consumer" -B "$scratch/installed" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined $uselld" \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/installed" -j "$jobs"
run_consumer "$scratch/installed" "find_package"

# add_subdirectory compiles the library once more: unoptimised, without debug info or sanitizers, and
# only the targets the program links.
sub="$root/build/consumer-subdirectory"
cmake -S "$root/Tests/Consumer" -B "$sub" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
  -DCMAKE_EXE_LINKER_FLAGS="$uselld" -DKAVREL_SOURCE_DIR="$root" >/dev/null
started=$SECONDS
cmake --build "$sub" -j "$jobs"
echo "consumer (add_subdirectory): built in $((SECONDS - started)) s"
run_consumer "$sub" "add_subdirectory"
