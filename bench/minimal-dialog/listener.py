# A client of the accessibility bus that listens as a screen reader does, for bench/startup: it asks for
# the events a screen reader asks for, and reads the name of each event's source, as a reader does before it
# speaks. Prints "ready" once the registry has its requests; runs until it is ended.
# Run with the system's python3, whose package the client library is.

import pyatspi


def hear(event):
    event.source.name


pyatspi.Registry.registerEventListener(hear, "object:", "window:", "focus:")
print("ready", flush=True)
pyatspi.Registry.start()
