#!/usr/bin/env bash
# The window as a screen reader reads it: a private accessibility bus (at-spi-bus-launcher) in a
# private D-Bus session under a virtual display (the test wraps this script in xvfb-run and
# dbus-run-session), in English and German:
#  - the program itself, read by atspi_window.py: the tabs it is offered, the blog's field;
#  - a11y-window driving the window against the sample service (collect, document, index), while
#    atspi_announcements.py listens for what each action's end announces.
#   accessibility_test.sh <vellumo> <a11y-window> <sample-service> <sample-blogs folder>
set -uo pipefail
program=$(realpath "$1") driver=$(realpath "$2") service=$(realpath "$3") blogs=$(realpath "$4")
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/private_session.sh" "$service" "$blogs"
sleep 0.5
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LC_ALL= LC_MESSAGES=
status=0
for case in "C.UTF-8|settings|word document|blog|press magnifier to collect posts|create word document|62 posts collected|word file created at |index files created at " \
            "de_DE.UTF-8|Einstellungen|Word-Dokument|Blog|zum Laden der Beiträge bitte Lupe drücken |Word-Dokument erstellen|62 Beiträge geladen|Die Word-Datei |Index-Dateien wurden erstellt im Verzeichnis "; do
  IFS='|' read -r lang first second field idle document collected created indexed <<<"$case"
  export LANG="$lang"
  "$program" >/dev/null 2>&1 &
  app=$!
  /usr/bin/python3 "$here/atspi_window.py" "$first" "$second" "$field" "$idle" || status=1
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  # The announcements: the listener first, then the window driven through a collection.
  /usr/bin/python3 "$here/atspi_announcements.py" 60 "$document" "$collected" "$created" "$indexed" >"$work/heard.txt" 2>&1 &
  listener=$!
  for _ in $(seq 50); do grep -q listening "$work/heard.txt" && break; sleep 0.1; done
  mkdir -p "$work/out-$lang"
  (cd "$work" && "$driver" "$address" vellumo-sample "$work/out-$lang" >/dev/null 2>&1) || { echo "a11y-window failed ($lang)"; status=1; }
  wait "$listener" || status=1
  cat "$work/heard.txt"
done
exit $status
