#!/usr/bin/env bash
# Installs what is missing, then builds and starts the program ("run") or builds everything
# and runs the tests ("test").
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
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

mode="${1:-run}"
shift || true
case "$mode" in
  run)
    cmake --build "$BUILD_DIR" --target kalvento
    exec "$BUILD_DIR/bin/kalvento" "$@"
    ;;
  test)
    cmake --build "$BUILD_DIR"
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" "$@"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
