"""Reads the window of vellumo as a screen reader does, through the accessibility bus (AT-SPI), and
checks what it is offered: the page tabs a user reaches and no others, no scroll buttons, the focus
in the blog's field (named in the interface language), and the progress line as a status bar that a
screen reader may follow.
    atspi_window.py <tab name> <tab name> <name of the blog field> <progress line>
Exits 1 with what it found where that is not so."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(name, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                return app
        time.sleep(0.2)
    return None


def nodes(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from nodes(child)


def main():
    tabs_wanted = sys.argv[1:3]
    field_wanted = sys.argv[3]
    status_wanted = sys.argv[4]
    app = application("vellumo")
    if app is None:
        print("the accessibility bus shows no application vellumo")
        return 1
    failures = []
    everything = []
    for _ in range(50):  # the window's controls come onto the bus shortly after the application
        everything = list(nodes(app))
        if any(n.get_role() == Atspi.Role.PAGE_TAB for n in everything):
            break
        time.sleep(0.1)
    tabs = [n.get_name() for n in everything if n.get_role() == Atspi.Role.PAGE_TAB]
    if tabs != tabs_wanted:
        failures.append(f"page tabs offered: {tabs}, wanted {tabs_wanted}")
    buttons = [n.get_name() for n in everything if n.get_role() == Atspi.Role.PUSH_BUTTON
               and n.get_state_set().contains(Atspi.StateType.SHOWING)]
    for scroll in ("Scroll Left", "Scroll Right"):
        if scroll in buttons:
            failures.append(f"a showing button {scroll}")
    # The focus (Qt marks the current page tab as focused too; that is not the keyboard's focus).
    focused = []
    for _ in range(50):
        focused = [(n.get_role_name(), n.get_name()) for n in nodes(app)
                   if n.get_state_set().contains(Atspi.StateType.FOCUSED) and n.get_role() != Atspi.Role.PAGE_TAB]
        if focused:
            break
        time.sleep(0.1)
    if focused != [("text", field_wanted)]:
        failures.append(f"the focus on {focused}, wanted the text {field_wanted!r}")
    status = [n.get_name() for n in everything if n.get_role() == Atspi.Role.STATUS_BAR
              and n.get_state_set().contains(Atspi.StateType.SHOWING)]
    if status != [status_wanted]:
        failures.append(f"status bars showing: {status}, wanted [{status_wanted!r}]")
    for failure in failures:
        print(failure)
    if not failures:
        print(f"offered the tabs {tabs}, the field {field_wanted!r} and the status {status_wanted!r}")
    return 1 if failures else 0


sys.exit(main())
