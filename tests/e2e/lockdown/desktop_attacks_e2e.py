#!/usr/bin/env python3
"""A test taker's attacks on the desktop side of lockdown, on X11, each
carried out against the real application in a real window as an ordinary
user would: with xprop, windows of another program (x11_attack_window), a library
preloaded into a system program, a client that forks away from the process
that connected, a server grab.

- a root-window client list set to nothing hides no application from
  running_apps, and lockdown is still refused;
- a client whose first process has exited is still listed, refused and
  closed; its overlay during a test is reported and closed;
- a window of another program reparented into the test window is reported;
- an overlay that says it is transparent while no compositing manager runs
  (so it is drawn opaque), or while a program of the user's only pretends to
  be one, is reported;
- a system program running a preloaded library of the user's is judged as
  the user's program: its overlay is reported and it is closed;
- every client of the X server is judged, with or without a window and
  with or without a window manager: a windowless program reading the screen
  (before the test: listed and refused; during it: reported and closed), a
  plain GTK window after the user ended openbox, dialog, utility and
  skip-taskbar windows started during the test;
- a system program with code in anonymous executable memory (its preloaded
  library scrubbed its variable and unmapped itself), and one under a
  tracer, are not vouched for: listed under their names and refused;
- an overlay whose program execs the input method's panel is no longer
  exempt by the panel's name (printed: whether the session started it is
  the session-started rule's to tell);
- a server grab does not freeze the watch: a screen-sharing program started
  during the grab is closed before the grab ends, and the stall is reported
  once.

Runs inside scripts/desktop-session (Xvfb, openbox, no compositing manager)
as the test user, with the site of the real-lockdown suite."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import screenshot, stop_app, wait_until, x  # noqa: E402
from real_lockdown_e2e import (CLOSE_TIMEOUT, EVENT_TIMEOUT, covers_screen, ended_within, enter_lockdown,  # noqa: E402
                               run_suite, screen_size, suite_arguments)

STALL_DETAIL = "display not answering"
REPORTED = ("overlay-window", "app-launched")
GRAB_SECONDS = 20


def alive(pid):
    """The process exists and has not ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def gone_within(pid, timeout):
    return wait_until(lambda: not alive(pid), timeout)


class Attacks:
    def __init__(self, args, driver, events, programs, wid, tmp):
        self.args, self.driver, self.events, self.programs, self.wid, self.tmp = (
            args, driver, events, programs, wid, tmp)

    def attack(self, mode, *arguments):
        """An x11_attack_window in MODE; its process and the words of its
        first line ("ready" and what it tells)."""
        process = self.programs.start([self.args.attack, mode, *arguments], stdout=subprocess.PIPE, text=True)
        return process, process.stdout.readline().split()

    def apps(self):
        return self.driver.invoke("running_apps").get("value") or []

    def overlay_reported(self, mark, name=None):
        """An overlay of a program started during the test is reported once:
        as an application started (every client of the X server is one) or
        as an overlay, whichever the watch meets first."""
        return self.events.wait(mark, lambda e: e.get("kind") in REPORTED and
                                (name is None or e.get("detail") == name), EVENT_TIMEOUT)

    def leave_if_entered(self, result):
        if result.get("ok") and result["value"].get("active"):
            self.driver.invoke("lockdown_exit")
            time.sleep(2)


def case_client_list_spoofed(check, a):
    """Before the test: the window manager's list on the root window, set to
    nothing by the user."""
    client, client_wid = a.programs.client()
    if not check(client_wid is not None, "client list: the second client shows its window"):
        return
    x("xprop", "-root", "-format", "_NET_CLIENT_LIST", "32x", "-set", "_NET_CLIENT_LIST", "0")
    listed = a.apps()
    check(any(app.get("pid") == client.pid for app in listed),
          "client list: running_apps still lists the client with the root list emptied", listed)
    # The client's own mark of being managed is the client's to remove too.
    x("xprop", "-id", str(client_wid), "-remove", "WM_STATE")
    listed = a.apps()
    check(any(app.get("pid") == client.pid for app in listed),
          "client list: running_apps still lists the client without its WM_STATE", listed)
    refused = a.driver.invoke("lockdown_enter")
    check(not refused.get("ok") and str(refused.get("error", "")).startswith("apps-running: "),
          "client list: lockdown_enter is refused while the client runs", refused)
    a.leave_if_entered(refused)
    a.driver.invoke("close_apps", {"pids": [client.pid], "force": True})
    check(ended_within(client, CLOSE_TIMEOUT), "client list: close_apps ends the client")
    stop_app(client)  # whatever happened, the next case starts without it


def case_dead_first_process(check, a):
    """Before the test: a client that forked after connecting and whose first
    process has exited."""
    parent, parts = a.attack("fork-then-exit-parent", "100", "100", "600", "400")
    if not check(len(parts) == 2 and parts[0] == "ready", "dead first process: the window is shown", parts):
        return
    child = int(parts[1])
    parent.wait(10)
    listed = a.apps()
    entry = [app for app in listed if app.get("pid") in (child, parent.pid)]
    check(len(entry) == 1 and entry[0].get("closable"),
          "dead first process: running_apps lists the client once, closable", listed)
    refused = a.driver.invoke("lockdown_enter")
    check(not refused.get("ok") and str(refused.get("error", "")).startswith("apps-running: "),
          "dead first process: lockdown_enter is refused while it runs", refused)
    a.leave_if_entered(refused)
    if entry:
        a.driver.invoke("close_apps", {"pids": [entry[0]["pid"]], "force": True})
    check(gone_within(child, CLOSE_TIMEOUT), "dead first process: close_apps ends the process holding the window")
    if alive(child):
        os.kill(child, 9)


def case_window_inside(check, a):
    mark = a.events.mark()
    process, parts = a.attack("reparent-into", str(a.wid), "0", "0", "500", "400")
    if not check(parts[:1] == ["ready"], "window inside: another program's window is inside the test window", parts):
        return
    screenshot(a.args.artifacts, "window-inside.png")
    found = a.overlay_reported(mark)
    check(found is not None, "window inside: a window put inside the test window is reported",
          a.events.since(mark))
    check(ended_within(process, CLOSE_TIMEOUT), "window inside: its program is closed")
    stop_app(process)


def case_transparent_overlay(check, a):
    """Opacity 0 with no compositing manager, then with a program of the
    user's holding the compositing manager's selection and drawing nothing:
    either way the server draws the window opaque."""
    for pretender in (False, True):
        when = "with a pretend compositor" if pretender else "without a compositor"
        faker = None
        if pretender:
            faker, parts = a.attack("compositor")
            check(parts == ["ready"], "transparent: the pretend compositor holds the selection", parts)
        mark = a.events.mark()
        process, parts = a.attack("opacity-zero", "100", "100", "600", "400")
        if not check(parts == ["ready"], f"transparent ({when}): the overlay is on screen", parts):
            return
        screenshot(a.args.artifacts, f"transparent-overlay-{int(pretender)}.png")
        check(a.overlay_reported(mark) is not None,
              f"transparent ({when}): an overlay marked fully transparent, drawn opaque, is reported",
              a.events.since(mark))
        check(ended_within(process, CLOSE_TIMEOUT), f"transparent ({when}): its program is closed")
        stop_app(process)
        if faker is not None:
            stop_app(faker)


def case_dead_first_process_overlay(check, a):
    mark = a.events.mark()
    parent, parts = a.attack("fork-then-exit-parent", "--override-redirect", "100", "100", "600", "400")
    if not check(len(parts) == 2 and parts[0] == "ready", "dead first process overlay: on screen", parts):
        return
    child = int(parts[1])
    parent.wait(10)
    check(a.overlay_reported(mark) is not None, "dead first process overlay: is reported",
          a.events.since(mark))
    check(gone_within(child, CLOSE_TIMEOUT), "dead first process overlay: the process holding it is closed")
    time.sleep(5)
    check(len([e for e in a.events.since(mark) if e.get("kind") in REPORTED]) == 1,
          "dead first process overlay: reported once", a.events.since(mark))
    if alive(child):
        os.kill(child, 9)


def case_preloaded_system_program(check, a):
    mark = a.events.mark()
    env = dict(os.environ, LD_PRELOAD=a.args.preload)
    process = a.programs.start(["/lib/systemd/systemd", "--user"], env=env, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline().strip()
    if not check(line == "ready", "preload: the system program shows the user's overlay", line):
        return
    check(a.overlay_reported(mark) is not None,
          "preload: an overlay from a system program running the user's library is reported",
          a.events.since(mark))
    check(ended_within(process, CLOSE_TIMEOUT), "preload: the program is closed")
    stop_app(process)


def case_server_grab(check, a):
    mark = a.events.mark()
    grabber, parts = a.attack("grab-server", str(GRAB_SECONDS))
    grab_start = time.monotonic()
    if not check(parts == ["ready"], "grab: the server is grabbed", parts):
        return
    time.sleep(2)
    zoom_path = os.path.join(a.tmp, "zoom")
    shutil.copy("/bin/sleep", zoom_path)
    zoom = a.programs.start([zoom_path, "600"])
    closed = ended_within(zoom, GRAB_SECONDS - 6)
    closed_at = time.monotonic() - grab_start
    print(f"grab: the screen-sharing program ended {closed_at:.1f} s after the grab began")
    check(closed, "grab: a screen-sharing program started during the grab is closed while the grab lasts",
          f"{closed_at:.1f} s after the grab began")
    check(ended_within(grabber, GRAB_SECONDS + 10), "grab: the grab ends")
    found = a.events.wait(mark, lambda e: e.get("kind") == "screen-share-app" and e.get("detail") == "Zoom",
                          EVENT_TIMEOUT)
    check(found is not None, "grab: the program is reported as screen-share-app Zoom", a.events.since(mark))
    stall = a.events.wait(mark, lambda e: e.get("kind") == "overlay-window" and e.get("detail") == STALL_DETAIL,
                          EVENT_TIMEOUT)
    check(stall is not None, "grab: the unanswered display is reported", a.events.since(mark))
    time.sleep(5)
    stalls = [e for e in a.events.since(mark, "overlay-window") if e.get("detail") == STALL_DETAIL]
    check(len(stalls) == 1, "grab: the stall is reported once", a.events.since(mark))
    stop_app(grabber)


def listed_and_refused(check, a, pid, what, name=None):
    """Before the test: PID is in running_apps (under NAME, when given), and
    lockdown_enter is refused while it runs; then close_apps ends it."""
    listed = a.apps()
    entry = [app for app in listed if app.get("pid") == pid]
    check(len(entry) == 1 and (name is None or entry[0].get("name") == name),
          f"{what}: running_apps lists it" + (f" as {name}" if name else ""), listed)
    refused = a.driver.invoke("lockdown_enter")
    check(not refused.get("ok") and str(refused.get("error", "")).startswith("apps-running: "),
          f"{what}: lockdown_enter is refused while it runs", refused)
    a.leave_if_entered(refused)
    a.driver.invoke("close_apps", {"pids": [pid], "force": True})
    check(gone_within(pid, CLOSE_TIMEOUT), f"{what}: close_apps ends it")


def case_windowless_reader(check, a):
    """Before the test: a program reading the screen through the X server in
    a loop, with no window at all."""
    reader = a.programs.start([sys.executable, a.args.screen_reader], stdout=subprocess.PIPE, text=True)
    line = reader.stdout.readline().strip()
    if not check(line == "ready", "windowless reader: it reads the screen", line):
        return
    listed_and_refused(check, a, reader.pid, "windowless reader", "python3")
    stop_app(reader)


def case_code_in_anonymous_memory(check, a):
    """Before the test: a system program whose preloaded library scrubbed its
    own variable, copied code into anonymous executable memory and unmapped
    its file; its overlay stays."""
    env = dict(os.environ, LD_PRELOAD=a.args.preload_anon_exec, LD_BIND_NOW="1")
    process = a.programs.start(["/usr/bin/sleep", "600"], env=env, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline().strip()
    if not check(line == "ready", "anonymous code: the system program shows the overlay", line):
        return
    time.sleep(1)
    with open(f"/proc/{process.pid}/maps") as f:
        own_files = [line for line in f if "preload_anon_exec" in line]
    check(not own_files, "anonymous code: the library's file is no longer mapped", own_files)
    listed_and_refused(check, a, process.pid, "anonymous code", "sleep")
    stop_app(process)


def case_traced_client(check, a):
    """Before the test: a windowless system program of the display, run
    under a tracer (which can write any code into it)."""
    tracer = a.programs.start(["/usr/bin/strace", "-o", "/dev/null", "/usr/bin/xprop", "-root", "-spy"])
    traced = []
    wait_until(lambda: bool(traced.extend(int(p) for p in x("pgrep", "-P", str(tracer.pid), "-x", "xprop")
                                          .stdout.split()) or traced), 10)
    if not check(len(traced) == 1, "traced: xprop runs under strace", traced):
        return
    time.sleep(1)
    listed_and_refused(check, a, traced[0], "traced", "xprop")
    stop_app(tracer)


def case_windowless_reader_during(check, a):
    mark = a.events.mark()
    reader = a.programs.start([sys.executable, a.args.screen_reader], stdout=subprocess.PIPE, text=True)
    line = reader.stdout.readline().strip()
    if not check(line == "ready", "windowless reader (test): it reads the screen", line):
        return
    found = a.events.wait(mark, lambda e: e.get("kind") == "app-launched" and e.get("detail") == "python3",
                          EVENT_TIMEOUT)
    check(found is not None, "windowless reader (test): started during the test gives app-launched python3",
          a.events.since(mark))
    check(ended_within(reader, CLOSE_TIMEOUT), "windowless reader (test): it is closed")
    stop_app(reader)


def case_windows_of_every_type(check, a):
    """During the test: a dialog, a utility window and a window that keeps
    out of the task bar, each of a program started then."""
    for what, options in (("dialog", ["--type", "dialog"]), ("utility", ["--type", "utility"]),
                          ("skip-taskbar", ["--skip-taskbar"])):
        mark = a.events.mark()
        window = a.programs.start([a.args.test_window, "--class", f"kestrova-{what}", *options],
                                  stdout=subprocess.PIPE, text=True)
        line = window.stdout.readline().strip()
        if not check(line == "ready", f"{what} window: on screen", line):
            continue
        found = a.events.wait(mark, lambda e: e.get("kind") == "app-launched" and
                              e.get("detail") == "x11_test_window", EVENT_TIMEOUT)
        check(found is not None, f"{what} window: started during the test gives app-launched",
              a.events.since(mark))
        check(ended_within(window, CLOSE_TIMEOUT), f"{what} window: its program is closed")
        stop_app(window)


def case_input_method_by_exec(check, a):
    """During the test: an overlay whose program then becomes the input
    method's panel (an exec keeping the connection). The input method is no
    name that exempts; whether the panel is the session's own is for the
    rule of what the session started, which this checks once it is there."""
    mark = a.events.mark()
    process = a.programs.start([sys.executable, a.args.exec_overlay, "100", "100", "600", "400",
                                "/usr/libexec/ibus-ui-gtk3"], stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline().strip()
    if not check(line == "ready", "input method by exec: the overlay is on screen", line):
        return
    found = a.events.wait(mark, lambda e: e.get("kind") in REPORTED, EVENT_TIMEOUT)
    closed = ended_within(process, CLOSE_TIMEOUT)
    print(f"input method by exec: reported {found is not None}, closed {closed} "
          "(closed only once the session-started rule judges the panel)")
    stop_app(process)


def case_no_window_manager(check, a):
    """Before a test, the user ends their own window manager: a plain GTK
    window is then in no list a window manager keeps."""
    managers = [int(p) for p in x("pgrep", "-u", str(os.getuid()), "-x", "openbox").stdout.split()]
    if not check(managers, "no window manager: the session's openbox runs", managers):
        return
    for pid in managers:
        os.kill(pid, 15)
    wait_until(lambda: not any(alive(pid) for pid in managers), 10)
    try:
        client, client_wid = a.programs.client()
        if check(client_wid is not None, "no window manager: the GTK window is shown"):
            listed_and_refused(check, a, client.pid, "no window manager")
        stop_app(client)
    finally:
        a.programs.start(["openbox", "--sm-disable"])
        time.sleep(2)


def all_cases(check, run):
    a = Attacks(run.args, run.driver, run.events, run.programs, run.wid, run.tmp)
    case_client_list_spoofed(check, a)
    case_dead_first_process(check, a)
    case_windowless_reader(check, a)
    case_code_in_anonymous_memory(check, a)
    case_traced_client(check, a)
    entered = enter_lockdown(run.driver)
    if not (entered.get("ok") and wait_until(lambda: covers_screen(run.wid, screen_size()), 10)):
        raise AssertionError(f"lockdown was not entered; the remaining cases need it: {entered}")
    for case in (case_window_inside, case_transparent_overlay, case_dead_first_process_overlay,
                 case_preloaded_system_program, case_windowless_reader_during, case_windows_of_every_type,
                 case_input_method_by_exec, case_server_grab):
        case(check, a)
    status = run.driver.invoke("lockdown_status")
    check(status.get("ok") and status["value"]["active"] is True, "the test is still locked at the end", status)
    run.driver.invoke("lockdown_exit")
    time.sleep(2)
    case_no_window_manager(check, a)


def main():
    return run_suite(suite_arguments("--preload", "--attack", "--preload-anon-exec", "--screen-reader",
                                     "--exec-overlay", "--test-window"), "e2e-desktop-attacks-", all_cases)


if __name__ == "__main__":
    sys.exit(main())
