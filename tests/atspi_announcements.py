"""Listens on the accessibility bus for what the window of vellumo announces: the notification it shows
when a long action ends, and where the focus goes after the collection.
    atspi_announcements.py <seconds> <focus wanted after the collection> <wanted text> ...
Prints what it heard; exits 1 unless every wanted text was heard, each from a notification, and the
first control to take the focus after the collection (other than the one that had it) is the one
wanted, before the collection's result is heard."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

seconds = float(sys.argv[1])
focus_wanted = sys.argv[2]
wanted = sys.argv[3:]
heard = []
focus = []  # (announcements heard so far, role, name) of each control that took the focus


def on_showing(event):
    try:
        source = event.source
        app = source.get_application()
        if app is None or app.get_name() != "vellumo" or event.detail1 != 1:
            return
        if source.get_role() != Atspi.Role.NOTIFICATION:
            return
        source.clear_cache()  # the name as it is now, not as the bus last told it
        heard.append((source.get_role_name(), source.get_name()))
        if all(any(text.startswith(w) for _, text in heard) for w in wanted):
            GLib.timeout_add(200, Atspi.event_quit)
    except GLib.Error:
        pass


def on_focus(event):
    try:
        source = event.source
        if event.detail1 == 1 and source.get_role() != Atspi.Role.PAGE_TAB:
            focus.append((len(heard), source.get_role_name(), source.get_name()))
    except GLib.Error:
        pass


listener = Atspi.EventListener.new(on_showing)
listener.register("object:state-changed:showing")
focus_listener = Atspi.EventListener.new(on_focus)
focus_listener.register("object:state-changed:focused")
GLib.timeout_add(int(seconds * 1000), Atspi.event_quit)
print("listening", flush=True)
Atspi.event_main()

failures = []
for w in wanted:
    sources = [role for role, text in heard if text.startswith(w)]
    if not sources:
        failures.append(f"not heard: {w!r}")
    elif "notification" not in sources:
        failures.append(f"{w!r} heard from {sources}, not from a notification")
# The first control other than the one that had the focus as the collection began (the bus may report
# that one again as its focus is taken off): the wanted one, before the collection's result is heard,
# so that a screen reader says the result after the control.
began_in = focus[0][2] if focus else None
after = [(count, name) for count, role, name in focus if name != began_in]
if not after or after[0][1] != focus_wanted:
    failures.append(f"the focus after the collection went to {[n for _, n in after[:3]]}, wanted {focus_wanted!r} first")
elif after[0][0] != 0:
    failures.append("the focus moved after the collection's result was announced, not before")
for role, text in heard:
    print(f"heard from a {role}: {text}")
print(f"the focus after the collection: {[n for _, n in after[:1]]}")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
