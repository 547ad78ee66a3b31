#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers), runs the one named (or all of them) and prints each
# row's ratio to the raw library doing the same work, from medians of repeated runs.
#   scripts/bench.sh [name]      BENCH_REPETITIONS=5 BENCH_JOBS=<n> scripts/bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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

# Median real time of one benchmark in nanoseconds ("" when it did not run).
median() {
  local file="$out/$1.json"
  [ -f "$file" ] || return 0
  jq -r --arg run "$2" '
    .benchmarks[] | select(.run_name == $run and .aggregate_name == "median")
    | .real_time * ({"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[.time_unit])' "$file"
}
counter() {
  local file="$out/$1.json"
  [ -f "$file" ] || return 0
  jq -r --arg run "$2" --arg c "$3" '
    .benchmarks[] | select(.run_name == $run and .aggregate_name == "median") | .[$c] // empty' "$file"
}

echo
printf '%-52s %10s %10s %8s %s\n' "row" "ours" "raw" "ratio" "goal"
# program | row | ours | raw | goal. The log row compares rates, so its ratio is raw time / ours.
while IFS='|' read -r program row ours raw goal; do
  a=$(median "$program" "$ours")
  b=$(median "$program" "$raw")
  [ -n "$a" ] && [ -n "$b" ] || continue
  if [ "$goal" = "rate>=0.7" ]; then
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", b / a }')
  else
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
  fi
  printf '%-52s %8.1fus %8.1fus %8s %s\n' "$row" "$(awk -v a="$a" 'BEGIN { print a / 1e3 }')" \
    "$(awk -v b="$b" 'BEGIN { print b / 1e3 }')" "$ratio" "$goal"
done <<'ROWS'
request_signing|build + sign one ad-load request|BM_BuildAndSignAdLoadRequest|BM_RawSerializeAndHmac|<=1.5
ad_response|read one ad (parse, convert, validate)|BM_ParseConvertValidate/1|BM_RawProtobufParse/1|<=2
ad_response|read three native ads|BM_ParseConvertValidate/3|BM_RawProtobufParse/3|<=2
log_pipeline|1000 monitor events -> committed rows (rate)|BM_MonitorTrackToCommittedRows|BM_RawSqliteInsertSameRows|rate>=0.7
ui_layout|layout pass after one constant vs raw solve|BM_LayoutPass40Views120Constraints|BM_RawSolverSameSize|<=100us
ui_layout|build + layout from scratch vs raw solve|BM_BuildAndLayout40Views|BM_RawSolverSameSize|<=400us
ad_load|one ad load, kept-alive loopback HTTPS vs curl|BM_LibraryAdLoadLoopbackHttps|BM_RawCurlPostSameBodyLoopbackHttps|<=1.5
sdk_init|initWithConfig, warm storage vs SQLite WAL open|BM_InitWithConfigWarm|BM_RawSqliteOpenWal|<=2
sdk_init|initWithConfig, new install id vs SQLite WAL open|BM_InitWithConfigNewInstallId|BM_RawSqliteOpenWal|(first launch)
ROWS
threads=$(counter sdk_init BM_InitWithConfigWarm threads_started)
[ -z "$threads" ] || echo "initWithConfig threads started: $threads (goal: none that no work needs yet)"
