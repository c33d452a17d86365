"""Listens on the accessibility bus for what the window of vellumo announces: the descriptions its
progress bars take when a long action ends.
    atspi_announcements.py <seconds> <wanted text> ...
Prints what it heard; exits 1 unless every wanted text was heard, each from a progress bar."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

seconds = float(sys.argv[1])
wanted = sys.argv[2:]
heard = []


def on_description(event):
    try:
        source = event.source
        app = source.get_application()
        if app is None or app.get_name() != "vellumo":
            return
        # The new description, read at once (the event carries the object).
        text = event.any_data if isinstance(event.any_data, str) and event.any_data else source.get_description()
        heard.append((source.get_role_name(), text))
        if all(any(text.startswith(w) for _, text in heard) for w in wanted):
            GLib.timeout_add(200, Atspi.event_quit)
    except GLib.Error:
        pass


listener = Atspi.EventListener.new(on_description)
listener.register("object:property-change:accessible-description")
GLib.timeout_add(int(seconds * 1000), Atspi.event_quit)
print("listening", flush=True)
Atspi.event_main()

failures = []
for w in wanted:
    sources = [role for role, text in heard if text.startswith(w)]
    if not sources:
        failures.append(f"not heard: {w!r}")
    elif "progress bar" not in sources:
        failures.append(f"{w!r} heard from {sources}, not from a progress bar")
for role, text in heard:
    print(f"heard from a {role}: {text}")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
