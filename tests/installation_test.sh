#!/usr/bin/env bash
# The program installed and packaged as a desktop program: `cmake --install` into a temporary root,
# the ecosystem's validators on the installed files, the Debian package's contents and dependencies,
# lintian (when present), and the unpacked program started offscreen.
#   installation_test.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
id=org.vellumo.Vellumo
fail() { echo "FAILED: $*"; exit 1; }

cmake --install "$build" --prefix "$work/root" >/dev/null
for f in bin/vellumo share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg \
         share/icons/hicolor/256x256/apps/$id.png share/metainfo/$id.metainfo.xml \
         share/doc/vellumo/copyright share/doc/vellumo/changelog.gz share/man/man1/vellumo.1.gz; do
  [ -f "$work/root/$f" ] || fail "not installed: $f"
done
python3 - "$work/root/share/icons/hicolor/256x256/apps/$id.png" <<'PY' || fail "the PNG icon is not 256 x 256"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n"
assert struct.unpack(">II", data[16:24]) == (256, 256)
PY

out=$(desktop-file-validate "$work/root/share/applications/$id.desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$work/root/share/metainfo/$id.metainfo.xml" 2>&1) || fail "appstreamcli: $out"
if echo "$out" | grep -qE '^[EW]:'; then fail "appstreamcli: $out"; fi
echo "validators: no errors, no warnings"

(cd "$build" && cpack -B "$work/pkg" >/dev/null) || fail "cpack"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$work/pkg/vellumo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb: $(ls "$work/pkg")"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6svg6 qt6-image-formats-plugins libminizip1; do
  echo "$depends" | grep -q "$d" || fail "the package does not depend on $d: $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = misc ] || fail "section"
dpkg-deb -x "$deb" "$work/unpacked"
files=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
expected="./usr/bin/vellumo ./usr/share/applications/$id.desktop ./usr/share/doc/vellumo/changelog.gz ./usr/share/doc/vellumo/copyright ./usr/share/icons/hicolor/256x256/apps/$id.png ./usr/share/icons/hicolor/scalable/apps/$id.svg ./usr/share/man/man1/vellumo.1.gz ./usr/share/metainfo/$id.metainfo.xml "
[ "$files" = "$expected" ] || fail "package files: $files"
if command -v lintian >/dev/null 2>&1; then
  out=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
  if echo "$out" | grep -q '^E:'; then fail "lintian: $out"; fi
  # Built with Debian's hardening flags (the sanitized build leaves them to its sanitizers), with a
  # manual page.
  out=$(lintian --tag-display-limit 0 -I "$deb" 2>&1 || true)
  missing='hardening-|no-manual-page'
  grep -q '^VELLUMO_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && missing='no-manual-page'
  if echo "$out" | grep -qE "$missing"; then fail "lintian: $out"; fi
  echo "lintian: no errors, no hardening flag missing, a manual page"
fi

# The manual page is the command line's help.
man=$(zcat "$work/unpacked/usr/share/man/man1/vellumo.1.gz")
for part in 'docx' 'VELLUMO_API_KEY' '~/.local/share/vellumo/vellumo'; do
  echo "$man" | grep -q -- "$part" || fail "the manual page lacks $part"
done
# Each section once, and nothing of the machine it was made on.
for section in 'EXIT STATUS' 'ENVIRONMENT' 'LIMITS' 'FILES'; do
  [ "$(echo "$man" | grep -c "^\.SH \"\?$section\"\?$")" -eq 1 ] || fail "the manual page has not one $section section"
done
[ "$(echo "$man" | grep -c 'no\\-reblogs')" -eq 1 ] || fail "the manual page names --no-reblogs more than once"
if echo "$man" | grep -q -- "$HOME/"; then fail "the manual page names the builder's home folder"; fi

# The unpacked program starts and keeps its window up.
QT_QPA_PLATFORM=offscreen timeout 3 "$work/unpacked/usr/bin/vellumo" > "$work/run.log" 2>&1 && status=0 || status=$?
[ "$status" -eq 124 ] || fail "the unpacked program ended by itself ($status): $(cat "$work/run.log")"
if grep -qiE 'cannot|could not|failed' "$work/run.log"; then fail "the unpacked program complained: $(cat "$work/run.log")"; fi
echo "1 passed, 0 failed"
