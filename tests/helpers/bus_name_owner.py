#!/usr/bin/python3
"""Owns a well-known name on the session bus, as a user's script that wants
GNOME Shell's screenshots would: no window, no display connection, no cast.
Prints "ready" once the bus has given it the name (or "lost" and exits 1),
then holds it until ended.

Usage: bus_name_owner.py NAME"""

import sys

from gi.repository import Gio, GLib


def main():
    name = sys.argv[1]
    loop = GLib.MainLoop()
    outcome = {}

    def acquired(_connection, _name):
        outcome["ok"] = True
        print("ready", flush=True)

    def lost(_connection, _name):
        if "ok" not in outcome:
            print("lost", flush=True)
            outcome["ok"] = False
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, None, acquired, lost)
    loop.run()
    return 0 if outcome.get("ok") else 1


if __name__ == "__main__":
    sys.exit(main())
