#!/usr/bin/env python3
"""Whether the test window covers the screen, read from the screen: the real
application on the real-lockdown site, on an X11 desktop whose window manager
changes under it as a test taker would change it:

- openbox: lockdown_enter answers full screen, and the window covers the
  screen;
- openbox with two monitors side by side: the window covers the one it is
  on, and that is full screen (the other monitor is told apart by the
  display count);
- openbox ended (a GNOME session on X11 whose shell did not start is the
  same): the window covers the screen by itself, on top, and is answered
  full screen because it is; another client shrinking it during the test is
  reported (overlay-window, "test window not covering the screen") and the
  window covers the screen again; after the test it is back at its own
  size;
- a window manager that ignores full-screen requests (refusing_wm): entry is
  refused (it is a program of the user's folder, so "apps-running:
  refusing_wm"; a system one would give "screen-not-covered: …"), the window
  settings put back.

Runs inside scripts/desktop-session (Xvfb, openbox: KESTROVA_WM_PID) as the
test user."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import screenshot, stop_app, wait_until, x  # noqa: E402
from real_lockdown_e2e import (EVENT_TIMEOUT, enter_lockdown, geometry, run_suite, screen_size,  # noqa: E402
                               suite_arguments)

NOT_COVERING = "test window not covering the screen"


def top_level_geometry(wid):
    """(x, y, width, height) of the root's child holding WID (its frame, or
    itself), border included: what the screen shows of it."""
    for _ in range(16):
        tree = x("xwininfo", "-children", "-id", str(wid)).stdout
        parent = next((line.split()[3] for line in tree.splitlines() if "Parent window id:" in line), None)
        root = next((line.split()[3] for line in tree.splitlines() if "Root window id:" in line), None)
        if parent is None or parent == root:
            break
        wid = int(parent, 16)
    return geometry(wid)


def covers(wid, screen):
    g = top_level_geometry(wid)
    return g is not None and g[0] <= 0 and g[1] <= 0 and g[0] + g[2] >= screen[0] and g[1] + g[3] >= screen[1]


MONITORS = ("kestrova-left", "kestrova-right")


def split_screen(screen):
    """Two monitors side by side where the screen's one was; False when the X
    server would not."""
    w, h = screen[0] // 2, screen[1]
    left = x("xrandr", "--setmonitor", MONITORS[0], f"{w}/254x{h}/286+0+0", "screen")
    right = x("xrandr", "--setmonitor", MONITORS[1], f"{w}/254x{h}/286+{w}+0", "none")
    return left.returncode == 0 and right.returncode == 0


def join_screen():
    for name in MONITORS:
        x("xrandr", "--delmonitor", name)


def status(driver):
    return (driver.invoke("lockdown_status").get("value") or {})


def case_openbox(check, run, screen):
    entered = enter_lockdown(run.driver)
    check(entered.get("ok") and entered["value"]["fullscreen"] is True,
          "openbox: lockdown_enter answers full screen", entered)
    check(wait_until(lambda: covers(run.wid, screen), 10), "openbox: the window covers the screen",
          [top_level_geometry(run.wid), screen])
    check(status(run.driver).get("fullscreen") is True, "openbox: lockdown_status answers full screen")
    left = run.driver.invoke("lockdown_exit")
    check(left.get("ok") and left["value"]["fullscreen"] is False, "openbox: lockdown_exit answers not full screen",
          left)


def case_two_monitors(check, run, screen):
    if not check(split_screen(screen), "two monitors: the screen is split in two"):
        join_screen()
        return
    try:
        half = (screen[0] // 2, screen[1])
        check(wait_until(lambda: (run.driver.invoke("secure_environment").get("value") or {}).get("displays") == 2, 10),
              "two monitors: secure_environment counts two displays")
        entered = enter_lockdown(run.driver)
        check(entered.get("ok") and entered["value"]["fullscreen"] is True,
              "two monitors: lockdown_enter answers full screen", entered)
        g = top_level_geometry(run.wid)
        check(g is not None and g[2:] == half and g[0] in (0, half[0]) and g[1] == 0,
              "two monitors: the window covers one monitor, not the whole screen", [g, half])
        time.sleep(1)
        screenshot(run.args.artifacts, "two-monitors.png")
        left = run.driver.invoke("lockdown_exit")
        check(left.get("ok") and left["value"]["fullscreen"] is False, "two monitors: lockdown_exit answers not full screen",
              left)
    finally:
        join_screen()
    check(wait_until(lambda: (run.driver.invoke("secure_environment").get("value") or {}).get("displays") == 1, 10),
          "two monitors: one display again")


def end_window_manager(check):
    pid = int(os.environ.get("KESTROVA_WM_PID", "0"))
    if not check(pid > 0, "no window manager: the session names its window manager"):
        return False
    os.kill(pid, signal.SIGTERM)
    return check(wait_until(lambda: not os.path.exists(f"/proc/{pid}"), 10), "no window manager: openbox ended")


def case_no_window_manager(check, run, screen):
    wid = run.wid
    time.sleep(1)
    own = top_level_geometry(wid)
    check(own is not None and not covers(wid, screen), "no window manager: the window is at its own size", own)
    check(status(run.driver).get("fullscreen") is False, "no window manager: not answered full screen before the test")

    entered = enter_lockdown(run.driver)
    check(entered.get("ok") and entered["value"]["active"] is True, "no window manager: lockdown entered", entered)
    covered = wait_until(lambda: covers(wid, screen), 5)
    time.sleep(1)  # for the picture: the page repaints after the window has grown
    screenshot(run.args.artifacts, "no-wm-entered.png")
    check(covered, "no window manager: the window covers the screen by itself", [top_level_geometry(wid), screen])
    check(entered.get("value", {}).get("fullscreen") is covered,
          "no window manager: lockdown_enter answers full screen as the screen shows it",
          [entered, top_level_geometry(wid), screen])

    mark = run.events.mark()
    x("xdotool", "windowsize", str(wid), "800", "600")
    found = run.events.wait(mark, lambda e: e.get("kind") == "overlay-window" and e.get("detail") == NOT_COVERING,
                            EVENT_TIMEOUT)
    screenshot(run.args.artifacts, "no-wm-shrunk.png")
    check(found is not None, "no window manager: a window shrunk by another client is reported",
          run.events.since(mark))
    check(wait_until(lambda: covers(wid, screen), 10), "no window manager: the window covers the screen again",
          top_level_geometry(wid))
    time.sleep(1)
    screenshot(run.args.artifacts, "no-wm-covering-again.png")
    check(wait_until(lambda: status(run.driver).get("fullscreen") is True, 5),
          "no window manager: lockdown_status answers full screen again")

    left = run.driver.invoke("lockdown_exit")
    check(left.get("ok") and left["value"]["fullscreen"] is False,
          "no window manager: lockdown_exit answers not full screen", left)
    check(wait_until(lambda: top_level_geometry(wid) == own, 10), "no window manager: the window is back at its place",
          [top_level_geometry(wid), own])


def case_refusing_window_manager(check, run, screen):
    manager = run.programs.start([run.args.wm], stdout=subprocess.PIPE, text=True)
    if not check(manager.stdout.readline().strip() == "ready", "refusing window manager: it holds the screen"):
        return
    refused = run.driver.invoke("lockdown_enter")
    screenshot(run.args.artifacts, "refusing-wm.png")
    error = str(refused.get("error", ""))
    # This window manager is a program of the user's own folder, so a client
    # of the X server of theirs like any other: entry is refused for it as an
    # application before the screen is measured. A system window manager
    # that refuses gets "screen-not-covered: …".
    check(not refused.get("ok") and (error.startswith("screen-not-covered: the test window covers ") or
                                     error == "apps-running: refusing_wm"),
          "refusing window manager: lockdown_enter is refused (the manager is an application of the user's, "
          "or the screen is not covered)", refused)
    check(not covers(run.wid, screen), "refusing window manager: the window indeed does not cover the screen",
          top_level_geometry(run.wid))
    after = status(run.driver)
    check(after.get("active") is False and after.get("fullscreen") is False,
          "refusing window manager: lockdown_status answers not locked, not full screen", after)
    if refused.get("ok"):
        run.driver.invoke("lockdown_exit")
    stop_app(manager)


def all_cases(check, run):
    screen = screen_size()
    case_openbox(check, run, screen)
    case_two_monitors(check, run, screen)
    if not end_window_manager(check):
        raise AssertionError("the window manager could not be ended; the remaining cases need that")
    case_no_window_manager(check, run, screen)
    case_refusing_window_manager(check, run, screen)


def main():
    return run_suite(suite_arguments("--wm"), "e2e-screen-cover-", all_cases, clean_up=join_screen)


if __name__ == "__main__":
    sys.exit(main())
