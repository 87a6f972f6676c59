#!/usr/bin/env bash
# scripts/kalvento.sh builds only the program for "run", everything for "test", and everything
# in a sanitizer build of its own for "sanitize": runs it with stand-ins for cmake, ctest,
# dpkg-query and locale that note how they were called.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fake" "$work/build/bin"
printf '#!/bin/sh\necho "cmake $*" >> "%s/calls"\n' "$work" > "$work/fake/cmake"
printf '#!/bin/sh\necho "ctest $* ASAN_OPTIONS=$ASAN_OPTIONS" >> "%s/calls"\n' "$work" > "$work/fake/ctest"
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$work/fake/dpkg-query"
printf '#!/bin/sh\necho de_DE.utf8\n' > "$work/fake/locale"
printf '#!/bin/sh\necho "kalvento $*" >> "%s/calls"\n' "$work" > "$work/build/bin/kalvento"
chmod +x "$work"/fake/* "$work/build/bin/kalvento"

PATH="$work/fake:$PATH" BUILD_DIR="$work/build" bash "$repo/scripts/kalvento.sh" run --x
builds="$(grep -- '--build' "$work/calls")"
[ "$builds" = "cmake --build $work/build --target kalvento" ] || { echo "run built: $builds"; exit 1; }
grep -qx 'kalvento --x' "$work/calls" || { echo "run did not start the program"; exit 1; }

: > "$work/calls"
PATH="$work/fake:$PATH" BUILD_DIR="$work/build" bash "$repo/scripts/kalvento.sh" test
builds="$(grep -- '--build' "$work/calls")"
[ "$builds" = "cmake --build $work/build" ] || { echo "test built: $builds"; exit 1; }
grep -q '^ctest ' "$work/calls" || { echo "test ran no ctest"; exit 1; }
: > "$work/calls"
PATH="$work/fake:$PATH" BUILD_DIR="$work/build" SANITIZE_BUILD_DIR="$work/build-asan" \
  bash "$repo/scripts/kalvento.sh" sanitize
grep -q -- "-B $work/build-asan .*-DKALVENTO_SANITIZE=ON" "$work/calls" || { echo "sanitize did not configure its folder"; exit 1; }
builds="$(grep -- '--build' "$work/calls")"
[ "$builds" = "cmake --build $work/build-asan" ] || { echo "sanitize built: $builds"; exit 1; }
grep -q "^ctest --test-dir $work/build-asan .*detect_leaks=1" "$work/calls" || { echo "sanitize ran no leak-checked ctest"; exit 1; }
echo "kalvento.sh modes: ok"
