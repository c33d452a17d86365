#!/usr/bin/env bash
# Benchmarks on generated blogs served by the local sample service. Prints the figures.
#   bash bench/run.sh [posts]      (default 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
posts="${1:-10000}"
bash scripts/build.sh >/dev/null
work=$(mktemp -d)
trap 'kill "${service:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

build/bench/generate-blog "$work" bench-blog "$posts"
build/tools/sample-service/sample-service --port 0 --blogs "$work" > "$work/service.log" &
service=$!
for _ in $(seq 50); do grep -q listening "$work/service.log" && break; sleep 0.1; done
host=$(sed -n 's/.*listening on //p' "$work/service.log")

echo "== collecting a $posts-post blog from $host"
build/bench/collect-bench "$host" bench-blog
