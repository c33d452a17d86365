#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-fuzz and runs each for a bounded time (default 120 seconds a target) over the corpus in
# fuzz/corpus. A finding fails the script and leaves its reproducer in fuzz/reproducers/<target>/
# (commit it: the regular test suite replays it). Documents the HTML target saved along the way are
# validated against the published OOXML schemas (tests/ooxml-schemas).
#   bash scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
bash scripts/install-deps.sh --tests

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz "${generator[@]}" -DVELLUMO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build-fuzz --parallel "$(nproc)" --target html-fuzz page-fuzz archive-fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)"
status=0
for target in html page archive; do
  mkdir -p "$work/$target" "$work/samples-$target"
  echo "== fuzzing $target for $seconds s"
  if ! VELLUMO_FUZZ_SAMPLES="$work/samples-$target" build-fuzz/fuzz/$target-fuzz \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="fuzz/reproducers/$target/" "$work/$target" fuzz/corpus/$target \
      > "$work/$target.log" 2>&1; then
    status=1
    echo "fuzz: $target found a fault; its reproducer is in fuzz/reproducers/$target/"
    tail -40 "$work/$target.log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -1)
  echo "fuzz: $target ran ${runs:-0} inputs"
done

samples=("$work"/samples-html/*.docx)
if [ -e "${samples[0]}" ]; then
  echo "== validating ${#samples[@]} documents of the html target against the OOXML schemas"
  if bash tests/ooxml-schemas/validate.sh "${samples[@]}"; then
    echo "fuzz: ${#samples[@]} documents valid"
  else
    status=1
  fi
fi
exit $status
