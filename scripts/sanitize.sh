#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer (into ./build-asan),
# where any undefined behaviour stops the program and paragraph handles are checked, and runs every test
# there: the whole suite with the second compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f build-asan/CMakeCache.txt ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan "${generator[@]}" -DVELLUMO_SANITIZE=ON
fi
cmake --build build-asan --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
ctest --test-dir build-asan --output-on-failure --timeout 900
