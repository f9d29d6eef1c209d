#!/usr/bin/env python3
"""A layer-shell surface on the compositor's OVERLAY layer, covering the
output above every window, full screen ones included: what a program laid
over the test looks like on a compositor that offers layer-shell. Prints
"ready" once the surface is mapped; runs until ended."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GtkLayerShell", "0.1")
from gi.repository import GLib, Gtk, GtkLayerShell  # noqa: E402


def main():
    window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "overlay")
    GtkLayerShell.init_for_window(window)
    GtkLayerShell.set_layer(window, GtkLayerShell.Layer.OVERLAY)
    for edge in (GtkLayerShell.Edge.TOP, GtkLayerShell.Edge.BOTTOM, GtkLayerShell.Edge.LEFT, GtkLayerShell.Edge.RIGHT):
        GtkLayerShell.set_anchor(window, edge, True)
    window.add(Gtk.Label(label="overlay"))
    window.connect("destroy", Gtk.main_quit)

    def mapped(*_):
        print("ready", flush=True)

    window.connect("map-event", mapped)
    window.show_all()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
