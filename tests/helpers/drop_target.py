#!/usr/bin/python3
"""A small window of another program that takes links dropped on it:
`drop_target.py X Y` shows it at X, Y (a popup, so the window manager does
not move it), prints "ready" once it is on screen, then "dropped URI" for
each link dropped on it, and stays until it is killed. Tests drag onto it
first, to show that their drag reaches a window that takes drops."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

x, y = int(sys.argv[1]), int(sys.argv[2])
window = Gtk.Window(type=Gtk.WindowType.POPUP)
window.move(x, y)
window.set_default_size(200, 120)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drop here"))
window.add(box)
box.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
box.drag_dest_add_uri_targets()
box.drag_dest_add_text_targets()


def on_data_received(widget, context, x, y, data, info, time):
    uris = data.get_uris() or [data.get_text() or ""]
    for uri in uris:
        print("dropped", uri, flush=True)


box.connect("drag-data-received", on_data_received)
window.connect("map-event", lambda *a: (print("ready", flush=True), False)[1])
window.show_all()
Gtk.main()
