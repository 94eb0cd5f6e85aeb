# A client of the accessibility bus that listens as a screen reader does, for bench/startup: it asks for
# the events a screen reader asks for, and reads the name of each event's source, as a reader does before it
# speaks. Prints "ready" once the registry has its requests; when its standard input ends, withdraws them,
# prints "gone" once the registry has taken that, and ends. Run with the system's python3, whose package the
# client library is.

import sys

import pyatspi
from gi.repository import GLib

EVENTS = ("object:", "window:", "focus:")


def hear(event):
    try:
        event.source.name
    except GLib.GError:
        pass  # the program ended meanwhile


def leave(*_):
    pyatspi.Registry.deregisterEventListener(hear, *EVENTS)
    print("gone", flush=True)
    pyatspi.Registry.stop()
    return False


pyatspi.Registry.registerEventListener(hear, *EVENTS)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, leave)
print("ready", flush=True)
pyatspi.Registry.start()
