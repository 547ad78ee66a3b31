#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers), runs the one named (or all of them) and prints each
# row's ratio to the raw library doing the same work, from medians of repeated runs. A row whose
# benchmark did not report fails the script, naming the row.
#   scripts/bench.sh [name]      BENCH_REPETITIONS=5 BENCH_JOBS=<n> scripts/bench.sh
#   BENCH_RESULTS=<dir> scripts/bench.sh [name]   prints the table from <dir>/<name>.json files written
#                                                 by an earlier run, without building or running anything
#
# A row of the table below names its program (bench/<program>.cpp), the row's text, the two benchmarks
# and the goal. A benchmark is named as registered, with its arguments (BM_Parse/3) but without the
# suffixes Google Benchmark adds for its options (/real_time, /iterations:N, /threads:N, ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${BENCH_RESULTS:-}" ]; then
  out=$BENCH_RESULTS
else
  "$root/scripts/install-deps.sh"
  build="${BENCH_BUILD_DIR:-$root/build/release}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVREL_BUILD_TESTS=OFF \
    -DKAVREL_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j "${BENCH_JOBS:-$(nproc)}"
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  for b in "$build"/bench_*; do
    name=$(basename "$b")
    name=${name#bench_}
    if [ $# -eq 0 ] || [ "$name" = "$1" ]; then
      "$b" --benchmark_repetitions="${BENCH_REPETITIONS:-5}" --benchmark_report_aggregates_only=true \
        --benchmark_out="$out/$name.json" --benchmark_out_format=json
    fi
  done
fi
if [ $# -gt 0 ] && [ ! -f "$out/$1.json" ]; then
  echo "bench.sh: no results of a benchmark program named '$1'" >&2
  exit 1
fi

# The name a row gives a benchmark: its run name without the option suffixes.
base_name='def base: .run_name | split("/")
  | map(select(test("^(real_time|manual_time|process_time)$|^(iterations|repeats|threads|min_time|min_warmup_time):") | not))
  | join("/");'
# Medians of one benchmark of a program: a JSON array of its median entries (usually one).
medians() {
  jq -c --arg name "$2" "$base_name"'
    [.benchmarks[] | select(.aggregate_name == "median" and base == $name)]' "$out/$1.json"
}
# The median real time of one entry in nanoseconds.
nanoseconds() {
  jq -r '.[0] | .real_time * ({"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[.time_unit])' <<<"$1"
}
# What a program reported, for the failure message.
reported() {
  jq -r "$base_name"'[.benchmarks[] | base] | unique | join(", ")' "$out/$1.json"
}

missing=()
# Checks that one benchmark of a row reported exactly once; sets `found` to its medians.
lookup() {
  found=$(medians "$1" "$2")
  local count
  count=$(jq length <<<"$found")
  if [ "$count" -ne 1 ]; then
    local what="no benchmark $2"
    [ "$count" -eq 0 ] || what="$count benchmarks named $2"
    missing+=("row '$3': $1 reported $what (it reported: $(reported "$1"))")
    return 1
  fi
}

echo
printf '%-52s %10s %10s %8s %s\n' "row" "ours" "raw" "ratio" "goal"
# program | row | ours | raw | goal. The log row compares rates, so its ratio is raw time / ours.
while IFS='|' read -r program row ours raw goal; do
  [ $# -eq 0 ] || [ "$program" = "$1" ] || continue
  if [ ! -f "$out/$program.json" ]; then
    missing+=("row '$row': no results of the program $program")
    continue
  fi
  lookup "$program" "$ours" "$row" && a=$(nanoseconds "$found") || a=
  lookup "$program" "$raw" "$row" && b=$(nanoseconds "$found") || b=
  [ -n "$a" ] && [ -n "$b" ] || continue
  if [ "$goal" = "rate>=0.7" ]; then
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", b / a }')
  else
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
  fi
  printf '%-52s %8.1fus %8.1fus %8s %s\n' "$row" "$(awk -v a="$a" 'BEGIN { print a / 1e3 }')" \
    "$(awk -v b="$b" 'BEGIN { print b / 1e3 }')" "$ratio" "$goal"
done <<'ROWS'
image_decode|decode 1080x1920 splash JPEG vs stb_image|BM_Decode|BM_RawStbDecode|<=1.2
image_decode|decode + downsample to 540x960 vs stb_image|BM_DecodeAndDownsample|BM_RawStbDecode|<=1.3
image_decode|round corners 540x960 vs a bitmap copy|BM_RoundCorner|BM_RawCopyBitmap|-
image_decode|circle crop 540x960 vs a bitmap copy|BM_CircleCrop|BM_RawCopyBitmap|-
request_signing|build + sign one ad-load request|BM_BuildAndSignAdLoadRequest|BM_RawSerializeAndHmac|<=1.5
ad_response|read one ad (parse, convert, validate)|BM_ParseConvertValidate/1|BM_RawProtobufParse/1|<=1.5
ad_response|read three native ads|BM_ParseConvertValidate/3|BM_RawProtobufParse/3|<=1.5
log_pipeline|1000 monitor events -> committed rows (rate)|BM_MonitorTrackToCommittedRows|BM_RawSqliteInsertSameRows|rate>=0.7
ui_layout|layout pass after one constant vs raw solve|BM_LayoutPass40Views120Constraints|BM_RawSolverSameSize|<=50us
ui_layout|build + layout from scratch vs raw solve|BM_BuildAndLayout40Views|BM_RawSolverSameSize|<=300us
ad_load|one ad load, kept-alive loopback HTTPS vs curl|BM_LibraryAdLoadLoopbackHttps|BM_RawCurlPostSameBodyLoopbackHttps|<=1.5
sdk_init|initWithConfig, warm storage vs SQLite WAL open|BM_InitWithConfigWarm|BM_RawSqliteOpenWal|<=3
sdk_init|initWithConfig, first of a process vs SQLite WAL open|BM_InitWithConfigWarmFirstOfProcess|BM_RawSqliteOpenWal|(launch)
sdk_init|initWithConfig, new install id vs SQLite WAL open|BM_InitWithConfigNewInstallId|BM_RawSqliteOpenWal|(first launch)
ROWS
if [ -f "$out/sdk_init.json" ] && { [ $# -eq 0 ] || [ "$1" = sdk_init ]; }; then
  threads=$(medians sdk_init BM_InitWithConfigWarm | jq -r '.[0].threads_started // empty')
  [ -z "$threads" ] || echo "initWithConfig threads started: $threads (goal: none that no work needs yet)"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo >&2
  for m in "${missing[@]}"; do echo "bench.sh: missing $m" >&2; done
  exit 1
fi
