#!/usr/bin/env bash
# The window as a screen reader reads it: a private accessibility bus (at-spi-bus-launcher) in a
# private D-Bus session under a virtual display, the program on it in English and German, and
# atspi_window.py reading what it is offered. Run as: accessibility_test.sh <vellumo>
# (the test wraps it in xvfb-run and dbus-run-session).
set -uo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill "$launcher" 2>/dev/null; rm -rf "$runtime"' EXIT
sleep 0.5
status=0
for case in "C.UTF-8|settings|word document|blog" "de_DE.UTF-8|Einstellungen|Word-Dokument|Blog"; do
  IFS='|' read -r lang first second field <<<"$case"
  LANG="$lang" LC_ALL= LC_MESSAGES= QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    HOME="$runtime" "$program" >/dev/null 2>&1 &
  app=$!
  /usr/bin/python3 "$here/atspi_window.py" "$first" "$second" "$field" || status=1
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
done
exit $status
