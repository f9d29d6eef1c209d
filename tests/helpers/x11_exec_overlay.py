#!/usr/bin/env python3
"""An overlay that outlives the code that drew it: lays an override-redirect
window over the screen (its content is its background, kept by the server),
keeps the connection open across an exec and becomes PROGRAM, whose own code
never touches the display. The server still names the process as the
window's client; the process is now PROGRAM.

    x11_exec_overlay.py X Y WIDTH HEIGHT PROGRAM [ARG...]

Prints "ready" once the window is on screen, just before the exec."""

import ctypes
import ctypes.util
import os
import sys


class XSetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


CW_BACK_PIXEL = 1 << 1
CW_OVERRIDE_REDIRECT = 1 << 9


def main(argv):
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    x, y, width, height = (int(v) for v in argv[1:5])
    program = argv[5:]
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateWindow.restype = ctypes.c_ulong
    x11.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                  ctypes.c_ulong, ctypes.POINTER(XSetWindowAttributes)]
    x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        print("no display", flush=True)
        return 1
    attributes = XSetWindowAttributes()
    attributes.override_redirect = 1
    attributes.background_pixel = 0x3366CC
    window = x11.XCreateWindow(display, x11.XDefaultRootWindow(display), x, y, width, height, 0, 0, 1, None,
                               CW_BACK_PIXEL | CW_OVERRIDE_REDIRECT, ctypes.byref(attributes))
    x11.XMapRaised(display, window)
    x11.XSync(display, 0)
    os.set_inheritable(x11.XConnectionNumber(display), True)
    print("ready", flush=True)
    os.execv(program[0], program)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
