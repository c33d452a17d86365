#!/usr/bin/env bash
# Builds the program alone (no tests, benchmarks, fuzz targets or sample service) with the compiler
# given (default clang), into ./build-program-<compiler>, checks that its configuration looked for
# nothing but Qt, zlib, minizip, Zstandard and nlohmann-json, and runs its command line without a
# display.
#   bash scripts/program-only.sh [clang|gcc]
set -euo pipefail
cd "$(dirname "$0")/.."
compiler="${1:-clang}"
case "$compiler" in
  clang) export CC=clang-14 CXX=clang++-14 ;;
  gcc) export CC=gcc CXX=g++ ;;
  *) echo "program-only: clang or gcc, not $compiler" >&2; exit 2 ;;
esac
dir="build-program-$compiler"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B "$dir" "${generator[@]}" -DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCHMARKS=OFF \
  -DVELLUMO_BUILD_SAMPLE_SERVICE=OFF >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
for other in GTest LIBZIP CPP_HTTPLIB httplib Qt6Test; do
  if grep -q "^${other}_\(DIR\|FOUND\)" "$dir/CMakeCache.txt"; then
    echo "program-only: the program-only build looked for $other" >&2
    exit 1
  fi
done
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$dir/src/vellumo" --version
echo "program-only: built with $compiler, needing Qt, zlib, minizip, Zstandard and nlohmann-json alone"
