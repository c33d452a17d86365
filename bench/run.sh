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

echo "== collecting a $posts-post blog from $host through the window, then its document"
build/bench/collect-bench "$host" bench-blog "$work/window.docx"

echo
echo "== a document of $posts text posts"
build/bench/document-bench "$posts" "$work/bench.docx" "$work/bench.html" | tee "$work/document.txt"
ours=$(sed -n 's/^vellumo total: *\([0-9.]*\) s.*/\1/p' "$work/document.txt")
if ! command -v pandoc >/dev/null 2>&1; then
  echo "(installing pandoc for the comparison)"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends pandoc >/dev/null
fi
start=$(date +%s.%N)
pandoc -f html -t docx -o "$work/pandoc.docx" "$work/bench.html"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v o="$ours" 'BEGIN {
  printf "pandoc html to docx:        %.2f s\n", e - s
  if (o > 0) printf "pandoc / vellumo:           %.1f times\n", (e - s) / o }'

echo
echo "== the document of the $posts-post blog (text posts), collected from the service"
build/bench/build-bench "$host" bench-blog "$work/text.docx"

echo
echo "== the index of words of the $posts-post blog"
build/bench/index-bench "$host" bench-blog

echo
echo "== the document of a $posts-post blog with a picture in every third post, 20 ms latency a request"
build/bench/generate-blog "$work" photo-blog "$posts" --pictures >/dev/null
build/tools/sample-service/sample-service --port 0 --blogs "$work" --latency-ms 20 > "$work/slow.log" &
slow=$!
trap 'kill "${service:-}" "${slow:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q listening "$work/slow.log" && break; sleep 0.1; done
slowhost=$(sed -n 's/.*listening on //p' "$work/slow.log")
build/bench/build-bench "$slowhost" photo-blog "$work/photo.docx"
