#!/usr/bin/env python3
"""A program that reads the screen through the X server and shows nothing:
no window, no unit, no desktop entry, as a ctypes loop of a few lines does.
Prints "ready" once it has asked for the first picture of the root window
(a rootless Xwayland may refuse it: the error is ignored, the loop goes on),
then asks again every 0.2 s until killed.

    x11_screen_reader.py"""

import ctypes
import ctypes.util
import sys
import time

ZPIXMAP = 2
ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)


def main():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.c_void_p]
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    ignore_errors = handler_type(lambda display, event: 0)
    x11.XSetErrorHandler.argtypes = [handler_type]
    x11.XSetErrorHandler(ignore_errors)
    display = x11.XOpenDisplay(None)
    if not display:
        print("no display", flush=True)
        return 1
    root = x11.XDefaultRootWindow(display)
    first = True
    while True:
        image = x11.XGetImage(display, root, 0, 0, 640, 480, ALL_PLANES, ZPIXMAP)
        if image:
            x11.XDestroyImage(image)
        if first:
            print("ready", flush=True)
            first = False
        time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
