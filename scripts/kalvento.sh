#!/usr/bin/env bash
# Installs what is missing, then builds and starts the program ("run"), builds everything
# and runs the tests ("test"), or does the same in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, where a finding fails its test ("sanitize"), or builds the core
# library with ThreadSanitizer and runs the tests of its threads ("tsan").
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ cmake ninja-build pkg-config ccache qt6-base-dev qt6-svg-dev libsqlite3-dev
  libxlsxwriter-dev libminizip-dev fontconfig fonts-dejavu-core fonts-noto-color-emoji qt6-translations-l10n
  xvfb xauth python3 python3-openpyxl sqlite3 librsvg2-bin locales)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The file tests run under a German desktop locale too.
if ! locale -a 2>/dev/null | grep -qixE 'de_DE[.]utf-?8'; then
  $SUDO localedef -i de_DE -c -f UTF-8 -A /usr/share/locale/locale.alias de_DE.UTF-8
fi

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
mode="${1:-run}"
shift || true
if [ "$mode" = sanitize ]; then
  # A folder of its own: the sanitized objects never mix with the normal build's.
  BUILD_DIR="${SANITIZE_BUILD_DIR:-build-asan}"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVENTO_SANITIZE=ON >/dev/null
elif [ "$mode" = tsan ]; then
  BUILD_DIR="${TSAN_BUILD_DIR:-build-tsan}"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVENTO_TSAN=ON >/dev/null
else
  BUILD_DIR="${BUILD_DIR:-build}"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi

case "$mode" in
  run)
    cmake --build "$BUILD_DIR" --target kalvento
    exec "$BUILD_DIR/bin/kalvento" "$@"
    ;;
  test)
    cmake --build "$BUILD_DIR"
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" "$@"
    ;;
  sanitize)
    # Leaks are checked at each exit, and the first finding ends its test as failed (abort:
    # no status a test could mistake for its own). Leaks outside our code are suppressed.
    # A test function may take longer than Qt Test's 5 minutes here.
    cmake --build "$BUILD_DIR"
    QTEST_FUNCTION_TIMEOUT=1200000 ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1" \
      LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" "$@"
    ;;
  tsan)
    # Only the tests labelled "threads" (workers, the models' readers, the import); a race ends
    # its test as failed. Races inside Qt's uninstrumented code are suppressed, each with its reason.
    cmake --build "$BUILD_DIR" --target thread_tests
    QTEST_FUNCTION_TIMEOUT=1200000 \
      TSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/tsan.supp:halt_on_error=1" \
      ctest --test-dir "$BUILD_DIR" -L threads --output-on-failure -j"$(nproc)" "$@"
    ;;
  *)
    echo "usage: $0 run|test|sanitize|tsan" >&2
    exit 2
    ;;
esac
