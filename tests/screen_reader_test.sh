#!/usr/bin/env bash
# What a screen reader speaks of the window: Orca, in a private D-Bus session with its own
# accessibility bus under a virtual display (the test wraps this script in xvfb-run and
# dbus-run-session), follows a11y-window through a collection, a document and an index of words, in
# English and German. Its debug log holds every utterance ("SPEECH OUTPUT: '...'"); the test reads
# them: the focus's button after the collection, then the posts collected, the document and the index
# written, and no other control named while the window is busy.
#   screen_reader_test.sh <a11y-window> <sample-service> <sample-blogs folder>
set -uo pipefail
driver=$(realpath "$1") service=$(realpath "$2") blogs=$(realpath "$3")
. "$(cd "$(dirname "$0")" && pwd)/private_session.sh" "$service" "$blogs"
status=0
for case in "C.UTF-8|create word document push button|62 posts collected|word file created at |index files created at " \
            "de_DE.UTF-8|Word-Dokument erstellen|62 Beiträge geladen|Die Word-Datei |Index-Dateien wurden erstellt im Verzeichnis "; do
  IFS='|' read -r lang button collected created indexed <<<"$case"
  [ -n "${VELLUMO_SCREEN_READER_LANG:-}" ] && [ "$lang" != "$VELLUMO_SCREEN_READER_LANG" ] && continue
  log="$work/orca-$lang.out"
  # Orca as installed, its debug log written line by line (Python would keep the last utterances in
  # its buffer while the window waits for them), beside any other Orca of the user's: none is
  # replaced (the user's own screen reader goes on), and none keeps this one from starting.
  LANG="$lang" LC_ALL= /usr/bin/python3 -c '
import builtins, runpy, sys
log = sys.argv[-1]
plain_open = builtins.open
def open_lines(file, mode="r", *rest, **named):
    if file == log and "w" in mode:
        return plain_open(file, mode, 1, encoding="utf-8")
    return plain_open(file, mode, *rest, **named)
builtins.open = open_lines
sys.argv = ["orca"] + sys.argv[1:]
launcher = runpy.run_path("/usr/bin/orca", run_name="orca_launcher")
launcher["main"].__globals__["otherOrcas"] = lambda: []
sys.exit(launcher["main"]())
' --debug-file "$log" >"$work/orca-$lang.txt" 2>&1 &
  orca=$!
  for _ in $(seq 300); do grep -q "SPEECH OUTPUT:" "$log" 2>/dev/null && break; sleep 0.1; done
  mkdir -p "$work/out-$lang"
  (cd "$work" && LANG="$lang" LC_ALL= LC_MESSAGES= QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
     "$driver" "$address" vellumo-sample "$work/out-$lang" "$log" >"$work/driver-$lang.txt" 2>&1) ||
    { echo "a11y-window failed ($lang):"; cat "$work/driver-$lang.txt"; status=1; }
  # Orca ends on SIGTERM, unless the signal comes while its loop waits in C, where Python's handler
  # never runs: after ten seconds it is killed.
  kill "$orca" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$orca" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$orca" 2>/dev/null
  wait "$orca" 2>/dev/null || true
  # What was spoken, in order, after the window took the blog's name.
  grep -o "SPEECH OUTPUT: '.*" "$log" | sed "s/^SPEECH OUTPUT: '//; s/'[{ ].*$//; s/'$//" >"$work/spoken-$lang.txt"
  echo "spoken ($lang):"
  sed 's/^/  /' "$work/spoken-$lang.txt"
  /usr/bin/python3 - "$work/spoken-$lang.txt" "$button" "$collected" "$created" "$indexed" <<'PY' || status=1
import sys
spoken = [line.rstrip("\n") for line in open(sys.argv[1], encoding="utf-8")]
button, collected, created, indexed = sys.argv[2:6]
failures = []
def first(text, start=0):
    for i in range(start, len(spoken)):
        if text in spoken[i]:
            return i
    return -1
at_button = first(button)
at_collected = first(collected)
if at_button < 0:
    failures.append(f"the focus's button after the collection is not spoken: {button!r}")
if at_collected < 0:
    failures.append(f"the result of the collection is not spoken: {collected!r}")
elif at_button >= 0 and at_collected < at_button:
    failures.append("the result of the collection is spoken before the focus moves, not after")
for text in (created, indexed):
    if first(text) < 0:
        failures.append(f"not spoken: {text!r}")
# While the window is busy the focus goes nowhere else: the About box's button is never named.
for line in spoken:
    if "vellumo" in line.lower() and ("about" in line.lower() or "über" in line.lower()):
        failures.append(f"a control the user did not choose is named: {line!r}")
for failure in failures:
    print("  " + failure)
sys.exit(1 if failures else 0)
PY
done
exit $status
