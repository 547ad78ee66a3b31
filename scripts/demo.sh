#!/usr/bin/env bash
# Runs the demonstration application: installs what is missing, builds the demo and the reference ad
# server (optimised, no sanitizers), then runs the demo headless against a server it starts on loopback.
# Arguments go to the demo (KavrelDemo --help lists them), e.g. scripts/demo.sh --formats splash.
# Exit status: the demo's (0 every format passed, 1 something failed, 2 usage error).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The demo's own options, checked here too so that help and a usage error answer before anything is
# installed or built. Keep them as KavrelDemo (Demo/KavrelDemoOptions.cpp) has them.
formats=(reward interstitial splash banner native-self-render native-template)
usage() {
  local IFS=,
  cat <<EOF
usage: scripts/demo.sh [--formats LIST] [--server HOST:PORT --ca FILE] [--ad-server PROGRAM] [--bundle DIR]
  LIST: comma-separated, from ${formats[*]}
  Without --server the demo starts the reference ad server itself.
EOF
}
fail() {
  echo "demo.sh: $1" >&2
  usage >&2
  exit 2
}
server=
ca=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  option=${args[i]}
  case $option in
    -h | --help)
      usage
      exit 0
      ;;
    --formats | --server | --ca | --ad-server | --bundle) ;;
    *) fail "unknown option $option" ;;
  esac
  value=${args[i + 1]:-}
  [ -n "$value" ] || fail "$option needs a value"
  i=$((i + 1))
  case $option in
    --formats)
      entries=()
      # The extra comma keeps an empty last entry ("reward,"), which read would drop otherwise.
      IFS=, read -r -a entries <<<"$value,"
      for ((n = 0; n < ${#entries[@]}; n++)); do
        [ -n "${entries[n]}" ] || fail "--formats $value: entry $((n + 1)) is empty"
        [[ " ${formats[*]} " == *" ${entries[n]} "* ]] || fail "unknown format ${entries[n]}"
      done
      ;;
    --server)
      [[ $value == ?*:* && $value != *: ]] || fail "--server wants HOST:PORT"
      server=$value
      ;;
    --ca) ca=$value ;;
  esac
done
if { [ -n "$server" ] && [ -z "$ca" ]; } || { [ -z "$server" ] && [ -n "$ca" ]; }; then
  fail "--server and --ca go together"
fi
if [ -n "$ca" ] && [ ! -r "$ca" ]; then
  echo "demo.sh: cannot read the CA file $ca" >&2
  exit 2
fi
# A directory passes the check above and would only fail later, at every TLS handshake.
if [ -n "$ca" ] && [ -d "$ca" ]; then
  echo "demo.sh: cannot read the CA file $ca: Is a directory" >&2
  exit 2
fi

"$root/scripts/install-deps.sh"
build="$root/build/demo"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVREL_BUILD_TESTS=OFF \
  -DKAVREL_BUILD_BENCH=OFF -DKAVREL_BUILD_DEMO=ON >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target KavrelDemo kavrel-ad-server
exec "$build/KavrelDemo.app/KavrelDemo" "$@"
