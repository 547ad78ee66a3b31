#!/usr/bin/env bash
# Fails when a file of the library includes a header from a layer above its own, or from a sibling of
# the same height, so that the dependency direction stays one way as folders are added. The platform
# layer includes nothing of the library. Public headers (include/KavrelAdSDK) belong to the layer whose
# folder holds their implementation; a header without one sits at the bottom.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Layer heights, lowest first. Folders at the same height must not include each other.
layer_of_dir() {
  case "$1" in
    Platform/*) echo "0 Platform" ;;
    Sources/Proto/*) echo "1 Proto" ;;
    Sources/Core/*) echo "2 Core" ;;
    Sources/Model/*) echo "3 Model" ;;
    Sources/Tracking/*) echo "4 Tracking" ;;
    Sources/Loading/*) echo "5 Loading" ;;
    Sources/Media/*) echo "6 Media" ;;
    Sources/Click/*) echo "6 Click" ;;
    Sources/Template/*) echo "7 Template" ;;
    Sources/Ads/Controller/*) echo "8 Controller" ;;
    Sources/Ads/FullScreen/*) echo "9 FullScreen" ;;
    Sources/Ads/SplashBanner/*) echo "9 SplashBanner" ;;
    Sources/Ads/Native/*) echo "9 Native" ;;
    Sources/Sdk/*) echo "10 Sdk" ;;
    Sources/*) echo "unknown" ;;
    *) echo "" ;;
  esac
}

# Where each public header's implementation lives.
declare -A public_home
while IFS= read -r header; do
  name=$(basename "$header" .h)
  impl=$(find Sources -name "$name.cpp" -print -quit)
  public_home[$name]=${impl:-Sources/Core/}
done < <(find include/KavrelAdSDK -name '*.h')
# The umbrella header gathers everything; only the top may include it.
public_home[KavrelAdSDK]=Sources/Sdk/

# The folder a file counts in: its own, or for a public header the home of its implementation.
home_of() {
  case "$1" in
    include/KavrelAdSDK/* | KavrelAdSDK/*) echo "${public_home[$(basename "$1" .h)]:-Sources/Core/}" ;;
    *) echo "$1" ;;
  esac
}

failures=0
while IFS= read -r file; do
  read -r own_rank own_name <<<"$(layer_of_dir "$(home_of "$file")")"
  if [ "$own_rank" = "unknown" ]; then
    echo "layers: $file is in no known layer folder" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r target; do
    read -r rank name <<<"$(layer_of_dir "$(home_of "$target")")"
    [ -z "${rank:-}" ] && continue
    if [ "$rank" = "unknown" ] || [ "$rank" -gt "$own_rank" ] ||
      { [ "$rank" -eq "$own_rank" ] && [ "$name" != "$own_name" ]; }; then
      echo "layers: $file ($own_name) includes $target ($name)" >&2
      failures=$((failures + 1))
    fi
  done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]((Sources|Platform|KavrelAdSDK)\/[^">]+)[">].*/\1/p' "$file")
done < <(find Platform Sources include \( -name '*.h' -o -name '*.cpp' \) | sort)

# Public headers are what a publisher compiles against: other public headers, the standard library and
# the JSON forward declarations only, and no locks or test hooks.
while IFS= read -r header; do
  while IFS= read -r target; do
    case "$target" in
      KavrelAdSDK/* | nlohmann/json_fwd.hpp) ;;
      */* | *.*)
        echo "layers: public $header includes $target" >&2
        failures=$((failures + 1))
        ;;
    esac
  done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1/p' "$header")
  if grep -n -E 'mutex|ForTesting' "$header" >&2; then
    echo "layers: public $header exposes a lock or a test hook" >&2
    failures=$((failures + 1))
  fi
done < <(find include/KavrelAdSDK -name '*.h' | sort)

# The demo is a publisher's app: the public headers and the platform layer (its stand-in for the system),
# never the library's internals or the tools.
while IFS= read -r file; do
  while IFS= read -r target; do
    echo "layers: demo $file includes $target" >&2
    failures=$((failures + 1))
  done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]((Sources|Tools|Tests)\/[^">]+)[">].*/\1/p' "$file")
done < <(find Demo \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)

if [ "$failures" -gt 0 ]; then
  echo "layers: $failures problem(s): includes pointing upwards or sideways, or unclean public headers" >&2
  exit 1
fi
echo "layers: includes point downwards; public headers are clean"
