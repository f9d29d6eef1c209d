#!/usr/bin/env python3
"""An X11 client with an ordinary window whose memory holds COUNT mappings
of a system file, every other one executable (the kernel allows some 65,000
mappings in all): a process whose maps are slow to read. Prints "ready" once
its window is shown and the memory mapped, then sleeps.

    x11_many_maps.py COUNT"""

import ctypes
import ctypes.util
import os
import sys
import time

PROT_READ, PROT_EXEC, MAP_PRIVATE = 1, 4, 2


def main(argv):
    count = int(argv[1]) if len(argv) > 1 else 64000
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    display = x11.XOpenDisplay(None)
    if not display:
        print("no display", flush=True)
        return 1
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0xFFFFFF)
    x11.XMapWindow(display, window)
    x11.XSync(display, 0)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
    fd = os.open("/usr/bin/sleep", os.O_RDONLY)
    for i in range(count):
        # Neighbours of other permissions are never merged into one mapping.
        if libc.mmap(None, 4096, PROT_READ | (PROT_EXEC if i % 2 else 0), MAP_PRIVATE, fd, 0) in (None, ctypes.c_void_p(-1).value):
            break
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
