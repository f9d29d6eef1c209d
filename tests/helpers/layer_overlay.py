#!/usr/bin/env python3
"""A layer-shell surface on the compositor's OVERLAY layer, covering the
output above every window, full screen ones included: what a program laid
over the test looks like on a compositor that offers layer-shell. Prints
"ready" once the surface is mapped; runs until ended.

  layer_overlay.py [TITLE] [--plain] [--exec-sleep]
--plain: an ordinary window instead (compositors without layer-shell).
--exec-sleep: once mapped, execs /usr/bin/sleep with an empty environment,
keeping the connection to the compositor open: the surface stays, and the
process is now a system program with nothing of the user's in it.
Also run inside a debugger: gdb -batch -ex "python exec(open(PATH).read())"
(then its arguments come from KESTROVA_OVERLAY_ARGS)."""

import fcntl
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GtkLayerShell", "0.1")
from gi.repository import Gdk, GLib, Gtk, GtkLayerShell  # noqa: E402


def exec_sleep_keeping_connection():
    """Every socket (the compositor's connection among them) survives the
    exec; GTK opened it close-on-exec."""
    Gdk.Display.get_default().flush()
    for fd in os.listdir("/proc/self/fd"):
        try:
            if os.readlink(f"/proc/self/fd/{fd}").startswith("socket:"):
                flags = fcntl.fcntl(int(fd), fcntl.F_GETFD)
                fcntl.fcntl(int(fd), fcntl.F_SETFD, flags & ~fcntl.FD_CLOEXEC)
        except OSError:
            pass
    os.execve("/usr/bin/sleep", ["sleep", "100000"], {})


def main():
    args = sys.argv[1:] if len(sys.argv) > 1 else os.environ.get("KESTROVA_OVERLAY_ARGS", "").split()
    words = [a for a in args if not a.startswith("--")]
    window = Gtk.Window(title=words[0] if words else "overlay")
    if "--plain" not in args:
        GtkLayerShell.init_for_window(window)
        GtkLayerShell.set_layer(window, GtkLayerShell.Layer.OVERLAY)
        for edge in (GtkLayerShell.Edge.TOP, GtkLayerShell.Edge.BOTTOM, GtkLayerShell.Edge.LEFT,
                     GtkLayerShell.Edge.RIGHT):
            GtkLayerShell.set_anchor(window, edge, True)
    else:
        window.set_default_size(400, 300)
    window.add(Gtk.Label(label="overlay"))
    window.connect("destroy", Gtk.main_quit)

    def mapped(*_):
        print("ready", flush=True)
        if "--exec-sleep" in args:
            # After this pass of the main loop, so the frame is committed.
            GLib.timeout_add(200, exec_sleep_keeping_connection)

    window.connect("map-event", mapped)
    window.show_all()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
