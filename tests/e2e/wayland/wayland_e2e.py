#!/usr/bin/env python3
"""Lockdown and the environment watch through the real application as a
native Wayland client under GNOME's compositor (scripts/desktop-session
--wayland): one run of the application, driven from a page of a local test
site served here. A native Wayland application that the "desktop" started
in an application unit, and an Xwayland application, play the user's
programs. Accessibility is on (--a11y), as on a real desktop: the real Orca
runs before the test, and its preferences and Onboard start during it.

Needs a control group delegated to this user (KESTROVA_E2E_CGROUP, from
scripts/as-test-user --cgroup) to start programs in application units as a
desktop does; without one the suite is skipped (exit 77)."""

import argparse
import os
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "lockdown"))
from e2e_support import Reports, Suite, set_page_ports, stop_app, wait_until  # noqa: E402
from real_lockdown_e2e import Events, PageDriver, make_other_handler, make_site_handler  # noqa: E402
from assistive_e2e import end_speech_server  # noqa: E402

SKIP = 77
# scripts/desktop-session --wayland's virtual monitor.
SCREEN_WIDTH, SCREEN_HEIGHT = 1600, 1000
EVENT_TIMEOUT = 20
CLOSE_TIMEOUT = 20

# The applications the test installs (desktop ids and the names the desktop
# shows for them).
NATIVE_ID, NATIVE_NAME = "org.kestrova.TestNative", "Native Test Client"
LAUNCHED_ID, LAUNCHED_NAME = "org.kestrova.TestLaunched", "Launched Test Client"
XWAYLAND_ID, XWAYLAND_NAME = "wayland_test_client", "Xwayland Test Client"
# An application whose entry the user wrote with NoDisplay=true: that may not
# hide it.
HIDDEN_ID, HIDDEN_NAME = "org.kestrova.TestHidden", "Hidden Test Client"
# The unit a terminal starts its commands in: no application's.
TERMINAL_SCOPE = "vte-spawn-6f1c2a4e-9d3b-4c55-8a11-2b7e0c9d4f13.scope"


def unit_escape(text):
    """The service manager's escaping of a unit-name part."""
    out = []
    for ch in text:
        out.append(ch if ch.isalnum() or ch in ":_." else "\\x%02x" % ord(ch))
    return "".join(out)


class Programs:
    """Every program the test starts, and the application units it made;
    ended and removed at the end."""

    def __init__(self, client, cgroup):
        self.client = client
        self.cgroup = cgroup
        self.started = []
        self.started_plain = []  # programs without a window
        self.units = []

    def start(self, title, backend, app_id=None, wait_for_window=True, scope=None):
        """The test client as a native Wayland (backend "wayland") or an
        Xwayland ("x11") application; with APP_ID it runs in an application
        unit the way GNOME Shell starts it: app-gnome-<id>-<pid>.scope.
        Returns the process once its window is on screen (else None), or at
        once without WAIT_FOR_WINDOW."""
        env = dict(os.environ, GDK_BACKEND=backend)
        place = None
        if app_id is not None or scope is not None:
            def place():
                name = scope or f"app-gnome-{unit_escape(app_id)}-{os.getpid()}.scope"
                unit = os.path.join(self.cgroup, name)
                os.makedirs(unit, exist_ok=True)
                with open(os.path.join(unit, "cgroup.procs"), "w") as procs:
                    procs.write(str(os.getpid()))
        process = subprocess.Popen([self.client, title], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                   preexec_fn=place)
        self.started.append(process)
        # A desktop reaps the programs it started as soon as they end; an
        # ended child left unreaped would stay in the process table.
        threading.Thread(target=process.wait, daemon=True).start()
        if app_id is not None:
            self.units.append(os.path.join(self.cgroup, f"app-gnome-{unit_escape(app_id)}-{process.pid}.scope"))
        elif scope is not None and os.path.join(self.cgroup, scope) not in self.units:
            self.units.append(os.path.join(self.cgroup, scope))
        if wait_for_window and process.stdout.readline().strip() != "ready":
            return None
        return process

    def start_plain(self, argv, extra_env=None):
        """Any program as a native Wayland client, started at once."""
        env = dict(os.environ, GDK_BACKEND="wayland", **(extra_env or {}))
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.started_plain.append(process)
        threading.Thread(target=process.wait, daemon=True).start()
        return process

    def stop_all(self):
        for process in self.started:
            stop_app(process)
            process.stdout.close()
        for process in self.started_plain:
            stop_app(process)
        for unit in self.units:
            if os.path.isdir(unit):
                try:
                    os.rmdir(unit)
                except OSError as e:
                    print(f"could not remove {unit}: {e}")


def unit_of(pid):
    try:
        with open(f"/proc/{pid}/cgroup") as f:
            return [line.strip() for line in f if line.startswith("0::")]
    except OSError:
        return None


def ended_within(process, timeout):
    try:
        process.wait(timeout)
        return True
    except subprocess.TimeoutExpired:
        return False


def install_entries(data_home):
    folder = os.path.join(data_home, "applications")
    os.makedirs(folder, exist_ok=True)
    for app_id, name in ((NATIVE_ID, NATIVE_NAME), (LAUNCHED_ID, LAUNCHED_NAME), (XWAYLAND_ID, XWAYLAND_NAME)):
        with open(os.path.join(folder, app_id + ".desktop"), "w") as entry:
            entry.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec=true\n")
    with open(os.path.join(folder, HIDDEN_ID + ".desktop"), "w") as entry:
        entry.write(f"[Desktop Entry]\nType=Application\nName={HIDDEN_NAME}\nExec=true\nNoDisplay=true\n")


def focus_order_ok(events):
    """No focus-returned unless a focus-lost came before it (since the last
    return)."""
    lost = False
    for event in events:
        if event.get("kind") == "focus-lost":
            lost = True
        elif event.get("kind") == "focus-returned":
            if not lost:
                return False
            lost = False
    return True


# --- the user ------------------------------------------------------------------

ALT, TAB, F4 = 0xFFE9, 0xFF09, 0xFFC1
MENU, UP, DOWN, RETURN, ESCAPE = 0xFF67, 0xFF52, 0xFF54, 0xFF0D, 0xFF1B


def play(command):
    """One action of the user through the session's virtual keyboard and
    pointer (scripts/mutter-input)."""
    with open(os.environ["KESTROVA_WAYLAND_INPUT"], "w") as fifo:
        fifo.write(command + "\n")


def play_keys(*keysyms):
    """Presses the keys in order and releases them."""
    play("keys " + " ".join("0x%x" % k for k in keysyms))



# --- the cases ----------------------------------------------------------------

def case_session(check, driver):
    report = driver.invoke("secure_environment")
    value = report.get("value") or {}
    keys = list(value)
    check(report.get("ok") and "displayServer" in keys and keys[keys.index("displayServer"):] ==
          ["displayServer", "ptraceScope", "userNamespaces", "session", "nestedDisplay", "assistiveTools"]
          and value["displayServer"] == "wayland" and value["session"] == "desktop" and value["nestedDisplay"] is False,
          "session: secure_environment says wayland, then the debugger policy, a desktop session, not nested, the assistive tools", report)


def client_name(client):
    """The kernel's short name of the test client: what a program with no
    entry of the administrator's is listed as."""
    return os.path.basename(client)[:15]


def case_entry_clients(check, driver, programs):
    """Programs no unit of their own names: one started from a terminal, one
    whose entry the user hid. Each is a client of the compositor, so each is
    listed under its process name, blocks entry and is closed."""
    terminal = programs.start("terminal client", "wayland", scope=TERMINAL_SCOPE)
    hidden = programs.start("hidden client", "wayland", HIDDEN_ID)
    if not check(terminal is not None and hidden is not None, "clients: both show their windows"):
        return
    name = client_name(programs.client)
    listed = driver.invoke("running_apps")
    apps = listed.get("value") or []
    for process, what in ((terminal, "started from a terminal"), (hidden, "with a NoDisplay entry of the user's")):
        check({"pid": process.pid, "name": name, "closable": True} in apps,
              f"clients: running_apps lists the native program {what}", [listed, unit_of(process.pid)])
    refused = driver.invoke("lockdown_enter")
    error = str(refused.get("error", ""))
    check(not refused.get("ok") and error.startswith("apps-running: ") and name in error,
          "clients: lockdown_enter is refused while they run", refused)
    closed = driver.invoke("close_apps", {"pids": [terminal.pid, hidden.pid], "force": False})
    check(closed.get("ok") and not {terminal.pid, hidden.pid} & {a.get("pid") for a in closed["value"]},
          "clients: close_apps leaves neither listed", closed)
    check(ended_within(terminal, CLOSE_TIMEOUT) and ended_within(hidden, CLOSE_TIMEOUT), "clients: both ended")


def case_entry_sub_group(check, driver, programs):
    """A program of an application's unit (no window: only the unit tells
    it) that the user moved into a group of their own inside the unit, as
    anyone may in the groups the desktop delegates to them: still that
    application, listed, blocking entry, closed."""
    unit = os.path.join(programs.cgroup, f"app-gnome-{unit_escape(NATIVE_ID)}-{os.getpid()}.scope")
    inner = os.path.join(unit, "x.scope")
    os.makedirs(inner, exist_ok=True)
    programs.units[:0] = [inner, unit]  # removed innermost first

    def place():
        with open(os.path.join(unit, "cgroup.procs"), "w") as procs:
            procs.write(str(os.getpid()))

    process = subprocess.Popen(["/bin/sleep", "600"], stdin=subprocess.DEVNULL, preexec_fn=place)
    programs.started_plain.append(process)
    with open(os.path.join(inner, "cgroup.procs"), "w") as procs:
        procs.write(str(process.pid))
    listed = driver.invoke("running_apps")
    check({"pid": process.pid, "name": NATIVE_NAME, "closable": True} in (listed.get("value") or []),
          "sub-group: a process moved into a group inside its application's unit is still listed as it",
          [listed, unit_of(process.pid)])
    refused = driver.invoke("lockdown_enter")
    check(not refused.get("ok") and NATIVE_NAME in str(refused.get("error", "")),
          "sub-group: lockdown_enter is refused while it runs", refused)
    driver.invoke("close_apps", {"pids": [process.pid], "force": False})
    check(ended_within(process, CLOSE_TIMEOUT), "sub-group: close_apps ends it")


def case_entry(check, driver, programs):
    native = programs.start("native client", "wayland", NATIVE_ID)
    xwayland = programs.start("xwayland client", "x11")
    if not check(native is not None and xwayland is not None, "entry: both clients show their windows"):
        return False
    listed = driver.invoke("running_apps")
    apps = listed.get("value") or []
    check({"pid": native.pid, "name": NATIVE_NAME, "closable": True} in apps,
          "entry: running_apps lists the native Wayland application by its unit, under its name",
          [listed, unit_of(native.pid)])
    check({"pid": xwayland.pid, "name": XWAYLAND_NAME, "closable": True} in apps,
          "entry: running_apps lists the Xwayland application under its name", listed)

    refused = driver.invoke("lockdown_enter")
    error = str(refused.get("error", ""))
    check(not refused.get("ok") and error.startswith("apps-running: ") and NATIVE_NAME in error
          and XWAYLAND_NAME in error, "entry: refused while both run, naming them", refused)

    closed = driver.invoke("close_apps", {"pids": [native.pid, xwayland.pid], "force": False})
    check(closed.get("ok") and not {native.pid, xwayland.pid} & {a.get("pid") for a in closed["value"]},
          "entry: close_apps leaves neither listed", closed)
    check(ended_within(native, CLOSE_TIMEOUT), "entry: the native application ended")
    check(ended_within(xwayland, CLOSE_TIMEOUT), "entry: the Xwayland application ended")

    # GNOME's compositor does not give the focus back to the test window when
    # a killed application's window goes, and a Wayland client cannot take
    # it: the user clicks into the window (centred on the 1600x1000 screen)
    # to start the test.
    play("click 800 500")
    check(wait_until(lambda: (driver.invoke("lockdown_status").get("value") or {}).get("focused") is True, 10),
          "entry: the test window has the focus once the user clicks it")
    entered = driver.invoke("lockdown_enter")
    check(entered == {"ok": True, "value": {"active": True, "fullscreen": True, "focused": True}},
          "entry: lockdown_enter answers active, full screen, focused", entered)
    # The page's own view of its window, apart from the application's
    # answer: the compositor gave it the whole 1600x1000 monitor.
    check(wait_until(lambda: covers_monitor(driver.call("viewport")), 5),
          "entry: the page's window is the size of the monitor", driver.call("viewport"))
    return bool(entered.get("ok"))


def covers_monitor(viewport):
    return (viewport.get("width"), viewport.get("height")) == (SCREEN_WIDTH, SCREEN_HEIGHT) and \
        (viewport.get("screenWidth"), viewport.get("screenHeight")) == (SCREEN_WIDTH, SCREEN_HEIGHT)


def system_tools(overlay, plain=False):
    """System programs a user can run to show notes, each as (what, argv,
    extra environment, the name it is listed under): a debugger running a
    Python script's overlay, a dialog, and `sleep` exec'd by an overlay that
    kept its connection. Each runs a trusted system file that no desktop
    entry shows; none was started by the session. PLAIN: ordinary windows
    (a compositor without layer-shell)."""
    extra = ["--plain"] if plain else []
    return [
        ("debugger running a script's overlay",
         ["/usr/bin/gdb", "-nx", "-q", "-batch", "-ex", f"python exec(open('{overlay}').read())"],
         {"KESTROVA_OVERLAY_ARGS": " ".join(["notes"] + extra)}, "gdb"),
        ("dialog", ["/usr/bin/zenity", "--info", "--text=notes"], None, "zenity"),
        ("overlay that exec'd sleep", ["/usr/bin/python3", overlay, "notes", "--exec-sleep"] + extra, None, "sleep"),
    ]


def case_system_tools(check, driver, programs, overlay):
    """A system program of the user's is theirs, whatever file it runs:
    listed under its name before a test, and closed."""
    for what, argv, extra_env, name in system_tools(overlay, plain=True):
        process = programs.start_plain(argv, extra_env)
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


def case_system_tool_launched(check, events, programs, overlay):
    """The debugger's window started during the test: reported and closed."""
    what, argv, extra_env, name = system_tools(overlay, plain=True)[0]
    mark = events.mark()
    process = programs.start_plain(argv, extra_env)
    found = events.wait(mark, lambda e: e.get("kind") == "app-launched" and e.get("detail") == name, EVENT_TIMEOUT)
    check(found is not None, f"lockdown: the {what} is reported as app-launched ({name})", events.since(mark))
    check(ended_within(process, CLOSE_TIMEOUT), f"lockdown: the {what} is closed")


def case_launched(check, events, programs, what, backend, app_id, name):
    mark = events.mark()
    # The watch may close it before its window is even on screen.
    client = programs.start(f"{what} started during the test", backend, app_id, wait_for_window=False)
    found = events.wait(mark, lambda e: e.get("kind") == "app-launched" and e.get("detail") == name, EVENT_TIMEOUT)
    check(found is not None, f"lockdown: the {what} is reported as app-launched with its name", events.since(mark))
    check(ended_within(client, CLOSE_TIMEOUT), f"lockdown: the {what} is closed")


def start_reaped(argv):
    """A program of the user's, reaped as soon as it ends, as a session reaps
    it (Orca taking over waits until no process named orca is left, zombies
    included)."""
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    threading.Thread(target=process.wait, daemon=True).start()
    return process


def case_screen_reader_before(check, driver, started):
    """The real Orca, a client of the compositor, before the test: protected,
    so not listed."""
    orca = start_reaped(["orca", "--replace"])
    started.append(orca)
    time.sleep(5)  # Orca has registered on the accessibility bus by then
    check(orca.poll() is None, "assistive: Orca runs")
    listed = driver.invoke("running_apps")
    check(orca.pid not in [a.get("pid") for a in listed.get("value") or []],
          "assistive: running_apps does not list Orca", listed)
    return orca


def case_assistive_during(check, events, started, orca):
    """Orca's preferences (orca --setup takes over from the running Orca) and
    Onboard started during the test: neither reported nor closed."""
    mark = events.mark()
    setup = start_reaped(["orca", "--setup"])
    board = start_reaped(["onboard"])
    started.extend([setup, board])
    time.sleep(10)
    check(setup.poll() is None, "assistive: Orca with its preferences keeps running during the test")
    check(board.poll() is None, "assistive: Onboard keeps running during the test")
    check(not [e for e in events.since(mark) if e.get("kind") in ("app-launched", "overlay-window")],
          "assistive: neither is reported", events.since(mark))


def case_launched_from_terminal(check, events, programs):
    mark = events.mark()
    name = client_name(programs.client)
    client = programs.start("started from a terminal during the test", "wayland", wait_for_window=False,
                            scope=TERMINAL_SCOPE)
    found = events.wait(mark, lambda e: e.get("kind") == "app-launched" and e.get("detail") == name, EVENT_TIMEOUT)
    check(found is not None, "lockdown: a native program started from a terminal is reported as app-launched",
          events.since(mark))
    check(ended_within(client, CLOSE_TIMEOUT), "lockdown: the program started from a terminal is closed")


def case_shortcuts(check, events, reports):
    """While the keyboard is held, the compositor's own shortcuts reach the
    page instead: switching windows and closing the window."""
    mark = events.mark()
    play_keys(ALT, TAB)
    play_keys(ALT, F4)
    for key in ("Tab", "F4"):
        try:
            got = reports.wait(f"key-{key}", EVENT_TIMEOUT)
        except AssertionError:
            got = None
        check(got is not None and got.get("alt") is True,
              f"lockdown: Alt+{key} reaches the page, not the compositor", got)
    time.sleep(1)
    check(events.since(mark) == [], "lockdown: neither shortcut switched away or asked to close", events.since(mark))


def case_context_menu(check, driver, reports):
    """The keyboard's menu key opens the page's context menu; neither its
    first nor its last item (Reload, where it is offered) may end the test."""
    for step in (DOWN, UP):
        play_keys(MENU)
        time.sleep(0.7)
        play_keys(step)
        time.sleep(0.3)
        play_keys(RETURN)
        time.sleep(1)
        play_keys(ESCAPE)
    time.sleep(2)
    status = driver.invoke("lockdown_status")
    check(status.get("ok") and status["value"]["active"] is True and status["value"]["fullscreen"] is True,
          "lockdown: the menu key's context menu neither reloads the page nor ends the test", status)
    try:
        reloaded = reports.wait("ready-2", 0.5)
    except AssertionError:
        reloaded = None
    check(reloaded is None, "lockdown: the page was not loaded again", reloaded)


def case_exit(check, driver):
    left = driver.invoke("lockdown_exit")
    check(left.get("ok") and left["value"]["active"] is False, "exit: lockdown_exit answers active false", left)
    # The compositor takes the window out of full screen; the answers follow
    # what it did, not what was asked.
    check(wait_until(lambda: not covers_monitor(driver.call("viewport")), 5),
          "exit: the page's window is smaller than the monitor again", driver.call("viewport"))
    status = driver.invoke("lockdown_status")
    check(status.get("ok") and status["value"]["fullscreen"] is False, "exit: lockdown_status answers not full screen",
          status)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--client", "--overlay", "--site-dir", "--artifacts"):
        parser.add_argument(name, required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--other-port", type=int, required=True)
    args = parser.parse_args()
    set_page_ports(SITE=args.site_port, OTHER=args.other_port)
    os.makedirs(args.artifacts, exist_ok=True)

    cgroup = os.environ.get("KESTROVA_E2E_CGROUP")
    if not os.environ.get("WAYLAND_DISPLAY"):
        print("SKIP: needs scripts/desktop-session --wayland")
        return SKIP
    if not cgroup or not os.access(cgroup, os.W_OK):
        print("SKIP: no control group to start applications in (scripts/as-test-user --cgroup, as root)")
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
        programs = Programs(args.client, cgroup)
        suite.on_teardown(programs.stop_all)
        assistive = []

        def stop_assistive():
            for process in assistive:
                stop_app(process)
            end_speech_server()
        suite.on_teardown(stop_assistive)
        suite.keep_json("events.json", lambda: events.items)
        suite.keep_session_logs("mutter.log")
        site = f"http://127.0.0.1:{args.site_port}"
        env = dict(os.environ, KESTROVA_TEST_START_URL=f"{site}/lockdown.html")
        env.pop("GDK_BACKEND", None)
        app = suite.start_app([args.app], env)
        reports.wait("ready-1", 60)
        case_session(check, driver)
        orca = case_screen_reader_before(check, driver, assistive)
        case_entry_clients(check, driver, programs)
        case_entry_sub_group(check, driver, programs)
        case_system_tools(check, driver, programs, args.overlay)
        if not case_entry(check, driver, programs):
            raise AssertionError("lockdown was not entered; the remaining cases need it")
        case_shortcuts(check, events, reports)
        case_context_menu(check, driver, reports)
        case_launched(check, events, programs, "native Wayland application", "wayland", LAUNCHED_ID, LAUNCHED_NAME)
        case_launched(check, events, programs, "Xwayland application", "x11", None, XWAYLAND_NAME)
        case_launched_from_terminal(check, events, programs)
        case_system_tool_launched(check, events, programs, args.overlay)
        case_assistive_during(check, events, assistive, orca)
        case_exit(check, driver)
        check(focus_order_ok(events.items), "focus-returned only ever after a focus-lost", events.items)
        check(app.poll() is None, "the application ran to the end")
    return suite.result()


if __name__ == "__main__":
    sys.exit(main())
