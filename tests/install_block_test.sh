#!/usr/bin/env bash
# The README's Install block, as a newcomer runs it: on a fresh clone of the committed sources, each
# line of the first code block under "## Install", with the prefix in a folder of its own; then the
# installed program answers --version and --help with no display.
#   install_block_test.sh <source folder>
set -euo pipefail
source_dir="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-hardlinks "$source_dir" "$work/clone"
cd "$work/clone"
block=$(awk '/^## Install$/ { inside = 1; next } inside && /^```sh$/ { code = 1; next }
             code && /^```$/ { exit } code { print }' README.md)
[ -n "$block" ] || { echo "no Install block in README.md" >&2; exit 1; }
echo "$block"
# The block as written, but installing below the work folder, not into the system.
block=${block//--prefix \/usr\/local/--prefix $work/prefix}
bash -euo pipefail -c "$block" >"$work/install.log" 2>&1 || { tail -40 "$work/install.log"; exit 1; }
program="$work/prefix/bin/vellumo"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
"$program" --version | grep -q '^vellumo ' || { echo "the installed program gives no version" >&2; exit 1; }
"$program" --help | grep -q -- '--docx <file>' || { echo "the installed program gives no help" >&2; exit 1; }
[ -f "$work/prefix/share/applications/org.vellumo.Vellumo.desktop" ] || { echo "no desktop entry" >&2; exit 1; }
# Installed stripped: the program without its symbols and debugging information (33 MB against 1.4).
if readelf -S "$program" | grep -q '\.debug_info'; then echo "the installed program is not stripped" >&2; exit 1; fi
echo "the Install block built and installed vellumo from a fresh clone"
