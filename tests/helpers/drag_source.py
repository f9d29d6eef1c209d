#!/usr/bin/python3
"""A small window of another program that offers a link to drag, as a file
manager or another browser would: `drag_source.py URI X Y` shows it at X, Y
(a popup, so the window manager does not move it), prints "ready" once it is
on screen and stays until it is killed."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

uri, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
window = Gtk.Window(type=Gtk.WindowType.POPUP)
window.move(x, y)
window.set_default_size(200, 120)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
box.drag_source_add_uri_targets()
box.drag_source_add_text_targets()


def on_data_get(widget, context, data, info, time):
    if data.get_target().name() == "text/uri-list":
        data.set_uris([uri])
    else:
        data.set_text(uri, -1)


box.connect("drag-data-get", on_data_get)
window.connect("map-event", lambda *a: (print("ready", flush=True), False)[1])
window.show_all()
Gtk.main()
