#!/usr/bin/env bash
# scripts/kalvento.sh builds only the program for "run", everything for "test", and everything
# in a sanitizer build of its own for "sanitize", the thread tests in a ThreadSanitizer build of
# their own for "tsan": runs it with stand-ins for cmake, ctest,
# dpkg-query and locale that note how they were called.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fake" "$work/build/bin"
printf '#!/bin/sh\necho "cmake $*" >> "%s/calls"\n' "$work" > "$work/fake/cmake"
printf '#!/bin/sh\necho "ctest $* ASAN_OPTIONS=$ASAN_OPTIONS TSAN_OPTIONS=$TSAN_OPTIONS" >> "%s/calls"\n' "$work" > "$work/fake/ctest"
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
# A sanitizer mode configures a folder of its own with its option, builds there and runs ctest there.
sanitizer_mode() { # mode, variable naming its folder, CMake option, build arguments, ctest arguments
  local mode="$1" dir="$work/build-$1"
  : > "$work/calls"
  env PATH="$work/fake:$PATH" BUILD_DIR="$work/build" "$2=$dir" bash "$repo/scripts/kalvento.sh" "$mode"
  grep -q -- "-B $dir .*-D$3=ON" "$work/calls" || { echo "$mode did not configure its folder"; exit 1; }
  builds="$(grep -- '--build' "$work/calls")"
  [ "$builds" = "cmake --build $dir$4" ] || { echo "$mode built: $builds"; exit 1; }
  grep -q "^ctest --test-dir $dir $5" "$work/calls" || { echo "$mode ran no checked ctest"; exit 1; }
}
sanitizer_mode sanitize SANITIZE_BUILD_DIR KALVENTO_SANITIZE "" ".*detect_leaks=1"
sanitizer_mode tsan TSAN_BUILD_DIR KALVENTO_TSAN " --target thread_tests" \
  "-L threads .*TSAN_OPTIONS=suppressions=$repo/tests/sanitizers/tsan.supp:halt_on_error=1"
echo "kalvento.sh modes: ok"
