#!/usr/bin/env bash
# Benchmarks of the user's paths (through the window, offscreen) on generated blogs served by the local
# sample service, with the figures to compare them with side by side. Prints the figures.
#   bash bench/run.sh [posts]        realistic posts (default 10000); a blog ten times larger as well
# Settings (environment):
#   PHOTOS=<n>       posts of the photo blog, each with a 1 MB JPEG (default 10000; 0 leaves it out)
#   ONE_BY_ONE=<n>   pictures fetched one after the other for the comparison (default 1000, scaled to
#                    the whole blog at the pace measured; "all" fetches every picture)
#   LARGE=0          leaves out the blog ten times larger
#   NIGHTLY=<n>      posts of the blog whose nightly archive is brought up to date (default 20000, at
#                    250 ms a request; 0 leaves it out)
#   BEFORE=<commit>  also builds that commit's window benchmark (in a worktree of its own) and times
#                    its document beside this one's on the same blog, seven runs each, alternating
#   BUILD=<dir>      times the build in that folder (configured with benchmarks and the sample
#                    service) as it is, instead of building ./build first
set -euo pipefail
cd "$(dirname "$0")/.."
posts="${1:-10000}"
photos="${PHOTOS:-10000}"
onebyone="${ONE_BY_ONE:-1000}"
large="${LARGE:-1}"
nightly="${NIGHTLY:-20000}"
before="${BEFORE:-}"
repo=$(pwd)
if [ -n "${BUILD:-}" ]; then
  built=$(cd "$BUILD" && pwd)
else
  bash scripts/build.sh --all >/dev/null
  built="$repo/build"
fi
bin="$built/bench"
work=$(mktemp -d)
services=()
trap 'kill "${services[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
printf '<html><body>\r\n$ORVANTA-CONTENT$\r\n</body></html>\r\n' > page-pattern.html # the index's pattern

# serve <dir> [options...]: starts a sample service on the blogs of <dir>; its address goes to $address.
serve() {
  local dir="$1" log
  shift
  log=$(mktemp -p "$work")
  "$built/tools/sample-service/sample-service" --port 0 --blogs "$dir" "$@" > "$log" 2>&1 &
  services+=($!)
  for _ in $(seq 50); do grep -q listening "$log" && break; sleep 0.1; done
  address=$(sed -n 's/.*listening on //p' "$log")
}
# figure <pattern> <file>: the seconds a line of the file gives; a figure that is not there ends the run,
# as a benchmark that measured nothing must not print a time.
figure() {
  local value
  value=$(sed -n "s/^$1 *\([0-9.]*\) s.*/\1/p" "$2" | head -1)
  [ -n "$value" ] || { echo "measured nothing: no \"$1\" in $2" >&2; exit 1; }
  echo "$value"
}
# mib <label> <file>: the MiB a line of the file gives, or the end of the run.
mib() {
  local value
  value=$(sed -n "s/^$1 *\([0-9.]*\) MiB.*/\1/p" "$2" | head -1)
  [ -n "$value" ] || { echo "measured nothing: no \"$1\" in $2" >&2; exit 1; }
  echo "$value"
}

# outputs <blog>: each output of the command line alone (a process each, as cron runs them), its peak
# memory beside the posts' JSON.
outputs() {
  local blog="$1" output
  for output in --content --docx --index; do
    local target="$work/cli-$blog"
    [ "$output" = --content ] && target="$target.json"
    [ "$output" = --docx ] && target="$target.docx"
    "$bin/cli-bench" "$host" "blogs/$blog/posts.json" -q -b "$blog" "$output" "$target" | tee -a "cli-$blog.txt"
    rm -rf "$target"
  done
  [ "$(grep -c 'times the posts' "cli-$blog.txt")" = 3 ] || { echo "measured nothing: the command line's outputs of $blog" >&2; exit 1; }
}

echo "== this machine: how late a thread that sleeps 5 ms wakes (scheduling noise, nothing else running)"
python3 - <<'EOF'
import time
end = time.time() + 5; worst = 0; late = 0
while time.time() < end:
    t = time.perf_counter(); time.sleep(0.005); over = (time.perf_counter() - t) * 1000 - 5
    worst = max(worst, over); late += over > 20
print("worst oversleep:            %.0f ms (%d times over 20 ms in 5 s)" % (worst, late))
EOF

mkdir blogs
"$bin/generate-blog" blogs text "$posts" >/dev/null
"$bin/generate-blog" blogs mixed "$posts" --mixed >/dev/null
serve blogs
host=$address
awk -v j="$(stat -c %s blogs/text/posts.json)" -v z="$(gzip -c blogs/text/posts.json | wc -c)" \
  'BEGIN { printf "the posts as JSON:          %.1f MiB, compressing %.1f:1 (gzip), as real posts do\n", j / 1048576, j / z }'

echo
echo "== $posts realistic posts through the window: collection, document, index of words"
"$bin/collect-bench" "$host" text "$work/text.docx" --index 2>/dev/null | tee window.txt
figure 'index through the window: .* in' window.txt >/dev/null
# The floor of the same document: the posts parsed while its text is deflated on a second thread.
"$bin/floor-bench" blogs/text/posts.json "$work/text.docx" | tee floor.txt
awk -v w="$(figure 'document through the window: .* in' window.txt)" -v f="$(figure 'document floor:' floor.txt)" \
  'BEGIN { printf "the window / the floor:     %.2f times (the goal: within 1.3)\n", w / f }'
if [ -n "$before" ]; then
  echo
  echo "== the document and the index of the same posts through the window, at $before and now (median of 7 runs each)"
  git -C "$repo" worktree add -f --detach "$work/before" "$before" >/dev/null 2>&1
  trap 'kill "${services[@]}" 2>/dev/null || true; git -C "$repo" worktree remove --force "$work/before" 2>/dev/null; rm -rf "$work"' EXIT
  cmake -S "$work/before" -B "$work/before/build" -G Ninja >/dev/null
  cmake --build "$work/before/build" --target collect-bench >/dev/null
  for run in 1 2 3 4 5 6 7; do
    for which in before now; do
      program="$bin/collect-bench"
      [ "$which" = before ] && program="$work/before/build/bench/collect-bench"
      "$program" "$host" text "$work/$which.docx" --index 2>/dev/null > "run-$which.txt" || true
      sed -n "s/^document through the window: [0-9]* posts in \([0-9.]*\) s.*/$which document \1/p" "run-$which.txt" >> compare.txt
      sed -n "s/^index through the window: .* in \([0-9.]*\) s.*/$which index \1/p" "run-$which.txt" >> compare.txt
    done
  done
  median() { grep "^$1 $2 " compare.txt | awk '{ print $3 }' | sort -n | sed -n 4p; }
  for what in document index; do
    then=$(median before "$what")
    now=$(median now "$what")
    [ -n "$then" ] && [ -n "$now" ] || { echo "the comparison measured nothing ($what)" >&2; exit 1; }
    awk -v w="$what" -v b="$then" -v n="$now" 'BEGIN { printf "%-8s at the commit given: %.2f s, now: %.2f s (%+.0f %%)\n", w, b, n, (n / b - 1) * 100 }'
  done
fi

echo
echo "== the same build without the window (the core alone)"
"$bin/build-bench" "$host" text "$work/core.docx"
"$bin/index-bench" "$host" text | grep -E "index run|peak"

if command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null &&
   [ -x /usr/libexec/at-spi-bus-launcher ]; then
  echo
  echo "== the same under a virtual display with the accessibility bridge active (as with a screen reader)"
  cat > a11y.sh <<'EOF'
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
sleep 0.5
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
status=$?
kill $launcher 2>/dev/null
exit $status
EOF
  xvfb-run -a dbus-run-session -- bash a11y.sh "$bin/collect-bench" "$host" text "$work/a11y.docx" \
    --index 2>/dev/null | grep -E "platform|document through|index through|longest" | tee a11y.txt
  withBridge=$(figure 'document through the window: [0-9]* posts in' a11y.txt)
  without=$(figure 'document through the window: [0-9]* posts in' window.txt)
  awk -v a="$withBridge" -v o="$without" \
      'BEGIN { if (o > 0) printf "with the bridge / without:   %.2f\n", a / o }'
fi

echo
echo "== $posts posts of every type in turn (text, photo, quote, link, audio, video, answer)"
"$bin/collect-bench" "$host" mixed "$work/mixed.docx" --index 2>/dev/null |
  grep -E "document through|index through|peak|longest"
if bash "$repo/tests/ooxml-schemas/validate.sh" "$work/mixed.docx" >/dev/null 2>&1; then
  echo "its document:               valid against the OOXML schemas"
else
  echo "its document:               NOT VALID against the OOXML schemas"
fi

echo
echo "== the command line's outputs of the same posts, one process each (the goals at ten times the posts: the content file within 1.5 times the JSON, the index within 3)"
outputs text

echo
echo "== pandoc on the same $posts realistic posts (as HTML: title and body of each, oldest first)"
python3 - "$work/blogs/text/posts.json" "$work/text.html" <<'EOF'
import html, json, sys
posts = json.load(open(sys.argv[1], encoding="utf-8"))
with open(sys.argv[2], "w", encoding="utf-8") as out:
    out.write("<html><body>\n")
    for post in reversed(posts):
        out.write("<h2>%s</h2>\n%s\n" % (html.escape(post.get("title", "")), post.get("body", "")))
    out.write("</body></html>\n")
EOF
if ! command -v pandoc >/dev/null 2>&1; then
  echo "(installing pandoc from Debian for the comparison)"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends pandoc >/dev/null
fi
/usr/bin/time -f "%e %M" -o pandoc.time pandoc -f html -t docx -o "$work/pandoc.docx" "$work/text.html"
read -r pandocSeconds pandocKb < pandoc.time
ours=$(figure 'document through the window: [0-9]* posts in' window.txt)
awk -v p="$pandocSeconds" -v k="$pandocKb" -v o="$ours" 'BEGIN {
  printf "pandoc html to docx:        %.2f s, peak %.0f MiB\n", p, k / 1024
  if (o > 0) printf "pandoc / vellumo:           %.1f times the time of the document through the window\n", p / o }'

if [ "$large" != 0 ]; then
  echo
  echo "== $((posts * 10)) realistic posts through the window: collection and document"
  "$bin/generate-blog" blogs large "$((posts * 10))" >/dev/null
  "$bin/collect-bench" "$host" large "$work/large.docx" 2>/dev/null | tee large.txt
  "$bin/floor-bench" blogs/large/posts.json "$work/large.docx" | tee large-floor.txt
  rm -f "$work/large.docx"
  largeSeconds=$(figure 'document through the window: [0-9]* posts in' large.txt)
  awk -v w="$largeSeconds" -v f="$(figure 'document floor:' large-floor.txt)" \
    'BEGIN { printf "the window / the floor:     %.2f times (the goal: within 1.3)\n", w / f }'
  echo "-- the command line's outputs of the same posts, one process each"
  outputs large
  echo "-- the index of words of the same posts (the pages kept as the program keeps them)"
  "$bin/index-bench" "$host" large | grep -E "index run|peak" | tee large-index.txt
  figure 'index run with pages:' large-index.txt >/dev/null
  awk -v l="$largeSeconds" -v s="$ours" \
    'BEGIN { if (s > 0) printf "document time, ten times the posts: %.1f times\n", l / s }'
  heap=$(sed -n 's/^heap in use after it: *\([0-9.]*\) MiB (the pages kept \([0-9.]*\) MiB, the content.s text \([0-9.]*\) MiB.*/\1 \2 \3/p' large.txt)
  [ -n "$heap" ] || { echo "measured nothing: no heap figure in large.txt" >&2; exit 1; }
  read -r inUse kept memo <<< "$heap"
  peak=$(mib 'peak memory .max RSS.:' large.txt)
  awk -v b="$(stat -c %s blogs/large/posts.json)" -v m="$peak" \
    -v u="$inUse" -v k="$kept" -v t="$memo" 'BEGIN {
      printf "the posts as JSON:          %.0f MiB\n", b / 1048576
      printf "the pages kept / JSON:      %.2f (at most 1.5 asked; parsed, they took 2.7)\n", k * 1048576 / b
      printf "content text kept / JSON:   %.2f\n", t * 1048576 / b
      printf "heap in use / JSON:         %.2f (everything the process holds after the collection)\n", u * 1048576 / b
      printf "peak RSS / JSON:            %.2f (Qt and the libraries included)\n", m * 1048576 / b }'
fi

echo
echo "== a blog of 2000 posts served with 250 ms latency a request (what the real service answers in)"
"$bin/generate-blog" blogs slow 2000 >/dev/null
serve blogs --latency-ms 250
"$bin/collect-bench" "$address" slow 2>/dev/null | grep -E "collected|wall time" | tee slow.txt
slowSeconds=$(figure 'wall time:' slow.txt)
awk -v s="$slowSeconds" 'BEGIN {
  printf "posts per second:           %.0f, beside the service ceiling of 100 (300 requests a minute, 20 posts each)\n", 2000 / s }'

if [ "$nightly" != 0 ]; then
  echo
  echo "== the nightly archive (vellumo -b NAME -c FILE, as cron runs it) of $nightly posts, 20 new the next night, 250 ms a request"
  "$bin/generate-blog" blogs nightly "$nightly" >/dev/null
  "$bin/archive-bench" blogs nightly 20 250 2>/dev/null | tee nightly.txt
  grep -q '^requests, seconds:' nightly.txt || { echo "measured nothing: no nightly figures" >&2; exit 1; }
fi

if [ "$photos" != 0 ]; then
  echo
  echo "== a photo blog of $photos posts, a 1 MB JPEG each, served with 50 ms latency a request"
  "$bin/generate-blog" blogs photos "$photos" --photos | grep JPEG
  serve blogs --latency-ms 50 --vary-media
  slow=$address
  "$bin/collect-bench" "$slow" photos "$work/photos.docx" 2>/dev/null |
    grep -E "document through|peak|longest|walk|message" | tee photos.txt
  ls -l "$work/photos.docx" | awk '{ printf "document:                   %.0f MiB\n", $5 / 1048576 }'
  unzip -tqq "$work/photos.docx" >/dev/null && echo "its archive:                every entry's checksum right"
  rm -f "$work/photos.docx"
  count=$([ "$onebyone" = all ] && echo "$photos" || echo "$((onebyone < photos ? onebyone : photos))")
  "$bin/onebyone-bench" "$slow/media/photos" "$count" "$photos" | tee onebyone.txt
  photoSeconds=$(figure 'document through the window: [0-9]* posts in' photos.txt)
  awk -v b="$photoSeconds" \
      -v s="$(sed -n 's/^one by one, [0-9]* pictures: *\([0-9.]*\) s.*/\1/p' onebyone.txt)" \
      'BEGIN { if (b > 0) printf "one by one / the build:     %.1f times\n", s / b }'
fi
