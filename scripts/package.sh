#!/usr/bin/env bash
# Builds the Debian package package/vellumo_<version>_<arch>.deb from a release build in ./build-package.
# Extra arguments go to CMake, e.g. the real service's key:
#   bash scripts/package.sh -DVELLUMO_API_KEY=<your 50-character consumer key>
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f build-package/CMakeCache.txt ]; then
  # The program alone: no tests, benchmarks or sample service.
  cmake -S . -B build-package "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_TESTS=OFF \
    -DVELLUMO_BUILD_BENCHMARKS=OFF -DVELLUMO_BUILD_SAMPLE_SERVICE=OFF "$@"
elif [ $# -gt 0 ]; then
  cmake -S . -B build-package "$@"
fi
cmake --build build-package --parallel "$(nproc)" --target vellumo vellumo_icon_png vellumo_changelog vellumo_manpage
mkdir -p package
(cd build-package && cpack -B "$PWD/../package" >/dev/null)
rm -rf package/_CPack_Packages
ls package/*.deb
