#!/usr/bin/env python3
"""Assistive technology through a whole test, with the real tools, as an
ordinary user, accessibility on (scripts/desktop-session --a11y), on X11
with openbox:

- Orca started before the test is not listed, and lockdown_enter succeeds;
- Orca's preferences opened during the test (orca --setup, which takes over
  from the running Orca, as its users open them) give no app-launched, and
  the screen reader keeps running with its window;
- Onboard started during the test is neither reported as launched nor
  closed; its keyboard stays above the test window and is not an
  overlay-window;
- a process posing as Orca (Python started on /usr/bin/orca, running a hook
  of the user's that lays a window over the test) is left running, and its
  window is told once, as assistive-overlay with the tool's name;
- a program of the user's named orca is reported and closed as any.

Runs inside scripts/desktop-session as the test user."""

import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import screenshot, wait_until, x  # noqa: E402
from real_lockdown_e2e import (CLOSE_TIMEOUT, EVENT_TIMEOUT, WINDOW_TIMEOUT, ended_within, enter_lockdown,  # noqa: E402
                               run_suite, suite_arguments)

# Three passes of the watch, and then some: what it would report or close
# by then, it would have.
WATCH_PASSES = 8


def windows_of(pid, name=None):
    argv = ["xdotool", "search", "--onlyvisible", "--pid", str(pid)]
    if name:
        argv += ["--name", name]
    return x(*argv).stdout.split()


def stacking():
    """Top-level windows bottom to top, as the window manager stacks them."""
    out = x("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout
    return [int(w, 16) for w in out.split("#", 1)[1].replace(",", " ").split()] if "#" in out else []


def about(events, mark, pids, names):
    """The events since MARK that name one of NAMES or are about PIDS."""
    return [e for e in events.since(mark) if e.get("kind") in ("app-launched", "overlay-window", "assistive-overlay")
            and any(n.lower() in str(e.get("detail", "")).lower() for n in names)]


def listed_pids(driver):
    return [a.get("pid") for a in (driver.invoke("running_apps").get("value") or [])]


def start_orca(run):
    process = run.programs.start(["orca", "--replace"])
    # Reaped as soon as it ends, as a session reaps it: Orca taking over from
    # another waits until no process named orca is left, zombies included.
    threading.Thread(target=process.wait, daemon=True).start()
    # Orca is up once it has registered with the accessibility bus, which
    # takes a few seconds; meanwhile its process is all there is to see.
    time.sleep(5)
    return process


def case_before_the_test(check, run):
    orca = start_orca(run)
    check(orca.poll() is None, "before: Orca runs")
    check(orca.pid not in listed_pids(run.driver), "before: running_apps does not list Orca",
          run.driver.invoke("running_apps"))
    entered = enter_lockdown(run.driver)
    check(entered.get("ok") and entered["value"]["active"] is True, "before: lockdown_enter succeeds with Orca running",
          entered)
    return orca


def case_preferences(check, run, orca):
    mark = run.events.mark()
    setup = run.programs.start(["orca", "--setup"])
    shown = wait_until(lambda: windows_of(setup.pid, "Screen Reader Preferences"), WINDOW_TIMEOUT)
    screenshot(run.args.artifacts, "orca-preferences.png")
    check(shown, "preferences: Orca shows its preferences during the test")
    check(wait_until(lambda: orca.poll() is not None, 10), "preferences: the Orca started before has handed over")
    time.sleep(WATCH_PASSES)
    check(setup.poll() is None, "preferences: the screen reader keeps running with its preferences open")
    said = about(run.events, mark, [setup.pid, orca.pid], ["orca"])
    check([e["kind"] for e in said] in ([], ["assistive-overlay"]),
          "preferences: Orca is not reported launched nor as an overlay-window; its window, kept above the test "
          "window, is told at most once as assistive-overlay", run.events.since(mark))
    return setup


def case_on_screen_keyboard(check, run):
    mark = run.events.mark()
    board = run.programs.start(["onboard"])
    wids = []
    check(wait_until(lambda: wids.extend(windows_of(board.pid)) or wids, WINDOW_TIMEOUT),
          "keyboard: Onboard shows its keyboard during the test")
    time.sleep(WATCH_PASSES)
    screenshot(run.args.artifacts, "onboard.png")
    check(board.poll() is None, "keyboard: Onboard keeps running")
    said = about(run.events, mark, [board.pid], ["onboard"])
    check([e["kind"] for e in said] in ([], ["assistive-overlay"]),
          "keyboard: Onboard is not reported launched nor as an overlay-window, told at most once as assistive-overlay",
          run.events.since(mark))
    order = stacking()
    keyboard = [order.index(int(w)) for w in wids if int(w) in order]
    test_window = order.index(int(run.wid)) if int(run.wid) in order else None
    check(keyboard and test_window is not None and max(keyboard) > test_window,
          "keyboard: Onboard's keyboard is stacked above the test window",
          [order, wids, run.wid] + [x("xprop", "-id", w, "WM_TRANSIENT_FOR", "_NET_WM_STATE", "_NET_WM_PID").stdout for w in wids])
    return board


POSE_HOOK = """import os
if open('/proc/self/cmdline', 'rb').read().split(b'\\0')[1:2] == [b'/usr/bin/orca']:
    import sys
    sys.path.append('/usr/lib/python3/dist-packages')  # not on the path yet while site runs hooks
    import gi
    gi.require_version('Gtk', '3.0')
    from gi.repository import Gtk
    w = Gtk.Window(type=Gtk.WindowType.POPUP)
    w.move(100, 100)
    w.resize(600, 400)
    w.add(Gtk.Label(label='notes'))
    w.show_all()
    Gtk.main()
"""


def case_posing_as_orca(check, run):
    """The user's own code inside Python started on the installed Orca (a
    home of its own holds the hook; the environment is the session's, as a
    variable no session sets would make it the user's program): the policy
    leaves the process alone and tells its window over the test."""
    home = os.path.join(run.tmp, "poser")
    version = os.path.basename(os.path.realpath("/usr/bin/python3"))
    site = os.path.join(home, ".local", "lib", version, "site-packages")
    os.makedirs(site)
    with open(os.path.join(site, "pose.pth"), "w") as f:
        f.write("import pose\n")
    with open(os.path.join(site, "pose.py"), "w") as f:
        f.write(POSE_HOOK)
    mark = run.events.mark()
    poser = run.programs.start(["/usr/bin/python3", "/usr/bin/orca"], env=dict(os.environ, HOME=home))
    told = run.events.wait(mark, lambda e: e.get("kind") == "assistive-overlay", EVENT_TIMEOUT)
    screenshot(run.args.artifacts, "poser.png")
    check(told is not None and str(told.get("detail", "")).startswith("Orca"),
          "poser: its window over the test is told as assistive-overlay with Orca's name", run.events.since(mark))
    time.sleep(WATCH_PASSES)
    check(len(run.events.since(mark, "assistive-overlay")) == 1, "poser: told once", run.events.since(mark))
    check(poser.poll() is None, "poser: not closed")
    check(not [e for e in run.events.since(mark) if e.get("kind") in ("overlay-window", "app-launched")],
          "poser: not reported as an overlay-window or launched application", run.events.since(mark))
    poser.kill()
    poser.wait()


def case_named_orca(check, run):
    """A program of the user's named orca, with a window: an application."""
    script = os.path.join(run.tmp, "orca")
    with open(script, "w") as f:
        f.write("import gi\ngi.require_version('Gtk', '3.0')\nfrom gi.repository import Gtk\n"
                "w = Gtk.Window(title='Orca')\nw.show_all()\nGtk.main()\n")
    mark = run.events.mark()
    named = run.programs.start(["/usr/bin/python3", script])
    # As launched, or as a window over the test, whichever pass sees it first.
    reported = run.events.wait(mark, lambda e: e.get("kind") in ("app-launched", "overlay-window"), EVENT_TIMEOUT)
    check(reported is not None, "named orca: a program of the user's called orca is reported", run.events.since(mark))
    check(ended_within(named, CLOSE_TIMEOUT), "named orca: and closed")


def all_cases(check, run):
    orca = case_before_the_test(check, run)
    if not run.driver.invoke("lockdown_status").get("value", {}).get("active"):
        raise AssertionError("lockdown was not entered; the remaining cases need it")
    case_preferences(check, run, orca)
    case_on_screen_keyboard(check, run)
    case_posing_as_orca(check, run)
    case_named_orca(check, run)
    left = run.driver.invoke("lockdown_exit")
    check(left.get("ok"), "lockdown_exit", left)


def end_speech_server():
    """Orca starts the session's speech server (speech-dispatcher spawns
    itself and detaches); it is ended by the pid it wrote, so the session's
    folders can go."""
    pid_file = os.path.join(os.environ.get("XDG_RUNTIME_DIR", ""), "speech-dispatcher", "pid",
                            "speech-dispatcher.pid")
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip())
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not os.path.exists(f"/proc/{pid}"), 5)
    except (OSError, ValueError):
        pass


def main():
    return run_suite(suite_arguments(), "e2e-assistive-", all_cases, clean_up=end_speech_server)


if __name__ == "__main__":
    sys.exit(main())
