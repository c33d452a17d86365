#!/usr/bin/env bash
# Installs what is missing, builds vellumo against the local sample service, starts the service with
# the bundled sample blog and then the program. Type the blog name "vellumo-sample" and press the magnifier.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "vellumo is a desktop program and needs a graphical display, but neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "Run this command from a desktop session; the command line (vellumo --help) needs no display." >&2
  exit 1
fi

bash scripts/install-deps.sh

port="${VELLUMO_SAMPLE_PORT:-47615}"
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "Port $port on 127.0.0.1 is taken; choose another with VELLUMO_SAMPLE_PORT=<port> bash scripts/run.sh" >&2
  exit 1
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B build-sample "${generator[@]}" -DVELLUMO_API_HOST="http://127.0.0.1:$port" \
  -DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-sample --parallel "$(nproc)" --target vellumo sample-service

build-sample/tools/sample-service/sample-service --port "$port" --blogs data/sample-blogs &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

echo
echo "The sample service serves the blog \"vellumo-sample\" on http://127.0.0.1:$port."
echo "Type vellumo-sample as the blog name and press the magnifier."
echo
# Qt wants a private runtime folder; as root, or outside a desktop session, there may be none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  trap 'kill "$service" 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
build-sample/src/vellumo
