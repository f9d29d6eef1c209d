#!/usr/bin/env python3
"""What the desktop does for the user beside the test, through the real
application under sway (scripts/desktop-session --sway), run as an ordinary
user:
 - a script of the user's owning org.gnome.Screenshot on the session bus, a
   name GNOME Shell's screenshot service trusts (no window, no display
   connection, no cast): listed before a test and blocking entry, reported
   and ended during one;
 - sway hiding the test window on the user's command (`swaymsg [pid=…]
   move scratchpad`, as a `for_window` rule or a binding of the user's config
   would): reported during the test and shown again, full screen.
sway 1.7 sets a window's opacity but tells it to nobody (its tree has no
opacity), and the headless renderer here draws every window opaque, so a
translucent window can be neither read nor seen in this session: the watch's
answer to it (opacity 1 asked of sway at every pass) is tested on its own.
GNOME Shell's own screenshot interface cannot run here (gnome-shell needs
the system bus and logind), so the name-ownership rule is tested on its
own."""

import argparse
import json
import os
import subprocess
import sys
import threading

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "lockdown"))
from e2e_support import Reports, Suite, stop_app, wait_until  # noqa: E402
from real_lockdown_e2e import Events, PageDriver, make_other_handler, make_site_handler  # noqa: E402

SKIP = 77
EVENT_TIMEOUT = 20
CLOSE_TIMEOUT = 20
SCREENSHOT_NAME = "org.gnome.Screenshot"


def start_owner(owner):
    """The user's script holding the screenshot name, once the bus gave it."""
    process = subprocess.Popen(["/usr/bin/python3", owner, SCREENSHOT_NAME], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    threading.Thread(target=process.wait, daemon=True).start()
    ready = process.stdout.readline().strip() == "ready"
    return process, ready


def ended_within(process, timeout):
    try:
        process.wait(timeout)
        return True
    except subprocess.TimeoutExpired:
        return False


def swaymsg(*argv):
    return subprocess.run(["swaymsg", *argv], capture_output=True, text=True, timeout=10)


def sway_window(pid):
    """The node sway holds for PID's window, or None."""
    answer = swaymsg("-t", "get_tree")
    if answer.returncode != 0:
        return None
    found = []

    def visit(node):
        if node.get("pid") == pid:
            found.append(node)
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            visit(child)

    visit(json.loads(answer.stdout))
    return found[0] if found else None


def case_owner_before(check, driver, owner):
    process, ready = start_owner(owner)
    try:
        if not check(ready, "before: the script owns org.gnome.Screenshot"):
            return False
        listed = driver.invoke("running_apps")
        check({"pid": process.pid, "name": "python3", "closable": True} in (listed.get("value") or []),
              "before: running_apps lists the name's owner", listed)
        refused = driver.invoke("lockdown_enter")
        error = str(refused.get("error", ""))
        check(not refused.get("ok") and error.startswith("apps-running: ") and "python3" in error,
              "before: lockdown_enter is refused while it holds the name", refused)
        closed = driver.invoke("close_apps", {"pids": [process.pid], "force": False})
        check(closed.get("ok"), "before: close_apps answers", closed)
        return check(ended_within(process, CLOSE_TIMEOUT), "before: the script was ended")
    finally:
        stop_app(process)
        process.stdout.close()


def case_enter(check, driver):
    check(wait_until(lambda: (driver.invoke("lockdown_status").get("value") or {}).get("focused") is True, 10),
          "entry: the test window has the focus")
    entered = driver.invoke("lockdown_enter")
    return check(entered.get("ok") and (entered.get("value") or {}).get("active") is True,
                 "entry: lockdown_enter answers active", entered)


def case_owner_during(check, events, owner):
    mark = events.mark()
    process, ready = start_owner(owner)
    try:
        check(ready, "lockdown: a script takes org.gnome.Screenshot")
        detail = f"python3 ({SCREENSHOT_NAME})"
        found = events.wait(mark, lambda e: e.get("kind") == "screen-share-app" and e.get("detail") == detail,
                            EVENT_TIMEOUT)
        check(found is not None, f"lockdown: the owner is reported as screen-share-app ({detail})", events.since(mark))
        check(ended_within(process, CLOSE_TIMEOUT), "lockdown: the owner was ended")
    finally:
        stop_app(process)
        process.stdout.close()


def case_hidden(check, events, app_pid):
    mark = events.mark()
    answer = swaymsg(f"[pid={app_pid}] move scratchpad")
    check(answer.returncode == 0, "hidden: swaymsg move scratchpad is taken", answer.stdout + answer.stderr)
    detail = "the compositor shows the test window hidden"
    found = events.wait(mark, lambda e: e.get("kind") == "overlay-window" and
                        str(e.get("detail")).startswith(detail), EVENT_TIMEOUT)
    check(found is not None, f"hidden: the hidden test window is reported ({detail})", events.since(mark))

    def shown():
        node = sway_window(app_pid) or {}
        return node.get("visible") is True and node.get("fullscreen_mode", 0) != 0

    check(wait_until(shown, EVENT_TIMEOUT), "hidden: sway shows the test window full screen again",
          sway_window(app_pid))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--owner", "--site-dir", "--artifacts"):
        parser.add_argument(name, required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--other-port", type=int, required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)

    if os.environ.get("XDG_CURRENT_DESKTOP") != "sway" or not os.environ.get("SWAYSOCK"):
        print("SKIP: needs scripts/desktop-session --sway")
        return SKIP
    if os.getuid() == 0:
        print("FAIL: the application must run as an ordinary user (scripts/as-test-user)")
        return 1

    reports, events = Reports(), Events()
    driver = PageDriver(reports)
    other_hits = []
    suite = Suite(args.artifacts)
    check = suite.check
    suite.keep_json("events.json", lambda: events.items)
    with suite:
        suite.serve(args.site_port, make_site_handler(args.site_dir, reports, events, driver))
        suite.serve(args.other_port, make_other_handler(other_hits))
        site = f"http://127.0.0.1:{args.site_port}"
        env = dict(os.environ, KESTROVA_TEST_START_URL=f"{site}/lockdown.html")
        env.pop("GDK_BACKEND", None)
        app = suite.start_app([args.app], env)
        reports.wait("ready-1", 60)
        case_owner_before(check, driver, args.owner)
        # Entered already where the owner was not seen (the cases after it
        # still tell what they tell).
        if not (driver.invoke("lockdown_status").get("value") or {}).get("active") and not case_enter(check, driver):
            raise AssertionError("lockdown was not entered; the remaining cases need it")
        case_owner_during(check, events, args.owner)
        case_hidden(check, events, app.pid)
        left = driver.invoke("lockdown_exit")
        check(left.get("ok"), "exit: lockdown_exit answers", left)
        check(app.poll() is None, "the application ran to the end")
    return suite.result()

if __name__ == "__main__":
    sys.exit(main())
