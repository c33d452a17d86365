#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
bash scripts/build.sh --all
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --timeout 600
