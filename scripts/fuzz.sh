#!/usr/bin/env bash
# libFuzzer targets (Tests/Fuzz), built with clang in a tree of their own.
#   scripts/fuzz.sh TARGET SECONDS   a campaign on one target (URL, PropertyList, DefaultsFile, Keychain,
#                                    TrackMacros, AdAnswer, RemoteConfig, Mp4Boxes, ImageHeader); new
#                                    inputs go to build/fuzz/work/TARGET, findings to
#                                    build/fuzz/findings/TARGET
#   scripts/fuzz.sh --check          every target over its committed corpus, then a short bounded run
# Without clang and its libFuzzer runtime the targets are skipped with a message, never failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
corpus="$root/Tests/Fuzz/corpus"

if ! command -v clang++ >/dev/null 2>&1 ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer -o /dev/null - >/dev/null 2>&1; then
  echo "fuzz targets skipped: clang++ with libFuzzer is not installed"
  exit 0
fi

jobs=${KAVREL_FUZZ_JOBS:-2}
cmake -S "$root/Tests/Fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
targets=$(cd "$corpus" && ls)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [[ "${1:-}" == "--check" ]]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  for t in $targets; do
    # The committed corpus once, then a bounded run that writes what it finds to scratch only.
    "$build/fuzz_$t" -runs=0 "$corpus/$t" >"$scratch/$t.log" 2>&1 ||
      { cat "$scratch/$t.log"; echo "fuzz_$t failed on its corpus"; exit 1; }
    mkdir -p "$scratch/$t"
    "$build/fuzz_$t" -runs=2000 -max_total_time=20 -artifact_prefix="$scratch/" "$scratch/$t" "$corpus/$t" \
      >"$scratch/$t.log" 2>&1 || { cat "$scratch/$t.log"; echo "fuzz_$t found a fault"; exit 1; }
    echo "fuzz_$t: corpus and bounded run clean"
  done
  exit 0
fi

target=${1:?usage: scripts/fuzz.sh TARGET SECONDS | --check}
seconds=${2:?usage: scripts/fuzz.sh TARGET SECONDS | --check}
[[ -x "$build/fuzz_$target" ]] || { echo "no fuzz target $target (have: $targets)"; exit 2; }
mkdir -p "$build/work/$target" "$build/findings/$target"
exec "$build/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/findings/$target/" "$build/work/$target" "$corpus/$target"
