#!/usr/bin/env bash
# Configures and builds vellumo into ./build: the program alone (what scripts/install-deps.sh installs
# is enough), or with --all the tests and benchmarks too (they need scripts/install-deps.sh --tests).
# Further arguments go to CMake's configure step.
#   bash scripts/build.sh [--all] [-DNAME=VALUE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
parts=(-DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCHMARKS=OFF)
if [ "${1:-}" = --all ]; then
  shift
  parts=(-DVELLUMO_BUILD_TESTS=ON -DVELLUMO_BUILD_BENCHMARKS=ON)
fi
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build "${generator[@]}" "${parts[@]}" "$@"
else
  cmake -S . -B build "${parts[@]}" "$@" >/dev/null
fi
cmake --build build --parallel "$(nproc)"
