#!/usr/bin/env python3
"""Lockdown and the environment watch through the real application as a
native Wayland client under sway (wlroots, headless; scripts/desktop-session
--sway), run as an ordinary user. sway starts programs in no unit of their
own, so what the checks see of native Wayland programs comes from the
compositor's clients alone. One run of the application, driven from a page
of a local test site served here. A windowless program reading the screen
through Xwayland is a client of the X server: listed before the test,
reported and closed during it."""

import argparse
import os
import shutil
import subprocess
import sys
import threading

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "lockdown"))
from e2e_support import Reports, Suite, stop_app, wait_until  # noqa: E402
from real_lockdown_e2e import Events, PageDriver, make_other_handler, make_site_handler  # noqa: E402
from wayland_e2e import case_exit, ended_within, system_tools  # noqa: E402

SKIP = 77
EVENT_TIMEOUT = 20
CLOSE_TIMEOUT = 20
XWAYLAND_ID, XWAYLAND_NAME = "wayland_test_client", "Xwayland Test Client"


class Programs:
    """Every program the test starts; ended at the end."""

    def __init__(self):
        self.started = []

    def start(self, argv, backend=None, wait_for_window=True, extra_env=None):
        """Returns the process once it printed "ready" (its window is on
        screen), else None; at once without WAIT_FOR_WINDOW."""
        env = dict(os.environ, **(extra_env or {}))
        if backend:
            env["GDK_BACKEND"] = backend
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        self.started.append(process)
        # Reaped as soon as it ends, as a compositor reaps what it started.
        threading.Thread(target=process.wait, daemon=True).start()
        if wait_for_window and process.stdout.readline().strip() != "ready":
            return None
        return process

    def stop_all(self):
        for process in self.started:
            stop_app(process)
            process.stdout.close()


def install_entries(data_home):
    folder = os.path.join(data_home, "applications")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, XWAYLAND_ID + ".desktop"), "w") as entry:
        entry.write(f"[Desktop Entry]\nType=Application\nName={XWAYLAND_NAME}\nExec=true\n")


# --- the cases ----------------------------------------------------------------

def case_session(check, driver):
    report = driver.invoke("secure_environment")
    value = report.get("value") or {}
    check(report.get("ok") and value.get("displayServer") == "wayland",
          "session: secure_environment says wayland", report)


def case_xwayland_close(check, driver, programs, client):
    """sway takes no _NET_CLOSE_WINDOW; closing without force still closes an
    Xwayland window, asked through its own WM_DELETE_WINDOW."""
    xwayland = programs.start([client, "xwayland client"], "x11")
    if not check(xwayland is not None, "xwayland: the client shows its window"):
        return
    # sway's window manager takes the window in a moment after it is drawn.
    expected = {"pid": xwayland.pid, "name": XWAYLAND_NAME, "closable": True}
    listed = {}

    def is_listed():
        nonlocal listed
        listed = driver.invoke("running_apps")
        return expected in (listed.get("value") or [])

    check(wait_until(is_listed, 5), "xwayland: running_apps lists the Xwayland application under its name", listed)
    closed = driver.invoke("close_apps", {"pids": [xwayland.pid], "force": False})
    check(closed.get("ok"), "xwayland: close_apps without force answers", closed)
    check(ended_within(xwayland, CLOSE_TIMEOUT), "xwayland: the window was closed without force")


def process_name(program):
    """The kernel's short name of a process started from PROGRAM."""
    return os.path.basename(program)[:15]


def start_input_method(check, programs):
    """The input-method daemon with its panel and extension (GTK programs,
    so clients of the compositor) and engine: started from its root-owned
    component files by the daemon, they are parts of the desktop and never
    listed or reported, the whole suite long."""
    daemon = programs.start(["/usr/bin/ibus-daemon", "--replace"], wait_for_window=False)

    def children():
        try:
            with open(f"/proc/{daemon.pid}/task/{daemon.pid}/children") as f:
                pids = f.read().split()
        except OSError:
            return set()
        names = set()
        for pid in pids:
            try:
                with open(f"/proc/{pid}/comm") as f:
                    names.add(f.read().strip())
            except OSError:
                pass
        return names

    check(wait_until(lambda: {"ibus-ui-gtk3", "ibus-extension-"} <= children(), 15),
          "input method: the daemon started its panel and extension", sorted(children()))


def case_entry(check, driver, programs, client):
    """A native Wayland program started from a terminal (sway makes no units)
    is listed under its process name, blocks entry and is closed."""
    native = programs.start([client, "native client"], "wayland")
    if not check(native is not None, "entry: the native client shows its window"):
        return False
    name = process_name(client)
    listed = driver.invoke("running_apps")
    check({"pid": native.pid, "name": name, "closable": True} in (listed.get("value") or []),
          "entry: running_apps lists the native Wayland program under its process name", listed)
    refused = driver.invoke("lockdown_enter")
    error = str(refused.get("error", ""))
    check(not refused.get("ok") and error.startswith("apps-running: ") and name in error,
          "entry: refused while it runs, naming it", refused)
    closed = driver.invoke("close_apps", {"pids": [native.pid], "force": False})
    check(closed.get("ok") and native.pid not in {a.get("pid") for a in closed["value"]},
          "entry: close_apps leaves it unlisted", closed)
    check(ended_within(native, CLOSE_TIMEOUT), "entry: the native program ended")
    listed = driver.invoke("running_apps")
    check(listed.get("ok") and listed.get("value") == [],
          "entry: nothing else of the session (the compositor, its keyboard, the input method) is listed", listed)
    check(wait_until(lambda: (driver.invoke("lockdown_status").get("value") or {}).get("focused") is True, 10),
          "entry: the test window has the focus")
    entered = driver.invoke("lockdown_enter")
    check(entered.get("ok") and (entered.get("value") or {}).get("active") is True,
          "entry: lockdown_enter answers active", entered)
    return bool(entered.get("ok"))


def case_windowless_x11_reader(check, driver, programs, python, reader):
    """Before the test: a program reading the screen through Xwayland, with
    no window and no connection to the compositor, is a client of the X
    server: listed under its name, refused, closed."""
    process = programs.start([python, reader])
    if not check(process is not None, "windowless X11 reader: it reads the screen through Xwayland"):
        return
    listed = driver.invoke("running_apps")
    check({"pid": process.pid, "name": "python3", "closable": True} in (listed.get("value") or []),
          "windowless X11 reader: running_apps lists it as python3", listed)
    refused = driver.invoke("lockdown_enter")
    check(not refused.get("ok") and str(refused.get("error", "")).startswith("apps-running: "),
          "windowless X11 reader: lockdown_enter is refused while it runs", refused)
    if refused.get("ok"):
        driver.invoke("lockdown_exit")
    driver.invoke("close_apps", {"pids": [process.pid], "force": True})
    check(ended_within(process, CLOSE_TIMEOUT), "windowless X11 reader: close_apps ends it")


def case_system_tools(check, driver, programs, overlay):
    """Before a test: each is listed under its name and closed."""
    for what, argv, extra_env, name in system_tools(overlay):
        process = programs.start(argv, wait_for_window=False, extra_env=extra_env)
        expected = {"pid": process.pid, "name": name, "closable": True}
        listed = {}

        def is_listed():
            nonlocal listed
            listed = driver.invoke("running_apps")
            return expected in (listed.get("value") or [])

        check(wait_until(is_listed, 10), f"tools: running_apps lists the {what} as {name}", listed)
        closed = driver.invoke("close_apps", {"pids": [process.pid], "force": True})
        check(closed.get("ok") and process.pid not in {a.get("pid") for a in closed.get("value") or []},
              f"tools: close_apps closes the {what}", closed)
        ended_within(process, CLOSE_TIMEOUT)


def case_launched(check, events, programs, what, argv, backend, name, extra_env=None):
    """Started during the test: reported as app-launched and closed."""
    mark = events.mark()
    process = programs.start(argv, backend, wait_for_window=False, extra_env=extra_env)
    found = events.wait(mark, lambda e: e.get("kind") == "app-launched" and e.get("detail") == name, EVENT_TIMEOUT)
    check(found is not None, f"lockdown: the {what} is reported as app-launched ({name})", events.since(mark))
    check(ended_within(process, CLOSE_TIMEOUT), f"lockdown: the {what} is closed")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--client", "--overlay", "--screen-reader", "--site-dir", "--artifacts"):
        parser.add_argument(name, required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--other-port", type=int, required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)

    if os.environ.get("XDG_CURRENT_DESKTOP") != "sway" or not os.environ.get("WAYLAND_DISPLAY"):
        print("SKIP: needs scripts/desktop-session --sway")
        return SKIP
    if os.getuid() == 0:
        print("FAIL: the application must run as an ordinary user (scripts/as-test-user)")
        return 1

    install_entries(os.environ["XDG_DATA_HOME"])
    reports, events = Reports(), Events()
    driver = PageDriver(reports)
    other_hits = []
    suite = Suite(args.artifacts)
    check = suite.check
    with suite:
        suite.serve(args.site_port, make_site_handler(args.site_dir, reports, events, driver))
        suite.serve(args.other_port, make_other_handler(other_hits))
        programs = Programs()
        suite.on_teardown(programs.stop_all)
        suite.keep_json("events.json", lambda: events.items)
        suite.keep_session_logs("sway.log")
        site = f"http://127.0.0.1:{args.site_port}"
        env = dict(os.environ, KESTROVA_TEST_START_URL=f"{site}/lockdown.html")
        env.pop("GDK_BACKEND", None)
        app = suite.start_app([args.app], env)
        reports.wait("ready-1", 60)
        case_session(check, driver)
        start_input_method(check, programs)
        case_xwayland_close(check, driver, programs, args.client)
        case_system_tools(check, driver, programs, args.overlay)
        python = shutil.which("python3", path="/usr/bin") or "/usr/bin/python3"
        case_windowless_x11_reader(check, driver, programs, python, args.screen_reader)
        if not case_entry(check, driver, programs, args.client):
            raise AssertionError("lockdown was not entered; the remaining cases need it")
        case_launched(check, events, programs, "native Wayland program", [args.client, "launched"], "wayland",
                      process_name(args.client))
        case_launched(check, events, programs, "layer-shell overlay", [python, args.overlay, "overlay"], None,
                      process_name(python))
        for what, argv, extra_env, name in system_tools(args.overlay):
            case_launched(check, events, programs, what, argv, None, name, extra_env)
        case_launched(check, events, programs, "windowless X11 reader", [python, args.screen_reader], None,
                      process_name(python))
        case_exit(check, driver)
        check(app.poll() is None, "the application ran to the end")
    return suite.result()


if __name__ == "__main__":
    sys.exit(main())
