#!/usr/bin/env python3
"""The X display the application reads on Wayland is the compositor's own.
On a Wayland session the application sees X11 clients through Xwayland; a
test taker who starts an X server of their own (Xvfb) and starts the
application with DISPLAY naming it would have every X11 check read that
empty decoy. So lockdown_enter refuses while the application's X display is
not the compositor's Xwayland, with a reason the site can show ("x-display:
…"), and enters as usual on the session's own display.

Runs inside scripts/desktop-session --wayland (or --sway) as the test user."""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lockdown"))
from e2e_support import Reports, Suite, set_page_ports, stop_app, wait_until  # noqa: E402
from real_lockdown_e2e import Events, PageDriver, make_site_handler  # noqa: E402


def free_display():
    for number in range(40, 100):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return number
    raise AssertionError("no free X display number")


def run_app(args, suite, driver, reports, name, env):
    page = driver.page
    full = dict(os.environ, KESTROVA_TEST_START_URL=f"http://127.0.0.1:{args.site_port}/lockdown.html", **env)
    full.pop("GDK_BACKEND", None)
    suite.start_app([args.app], full, log=f"{name}.log")
    reports.wait(f"ready-{page + 1}", 60)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--site-dir", "--artifacts"):
        parser.add_argument(name, required=True)
    parser.add_argument("--site-port", type=int, required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    if not os.environ.get("WAYLAND_DISPLAY"):
        print("not a Wayland session")
        return 77
    set_page_ports(SITE=args.site_port, OTHER=args.site_port)
    reports, events = Reports(), Events()
    driver = PageDriver(reports)
    suite = Suite(args.artifacts)
    check = suite.check
    with suite:
        suite.serve(args.site_port, make_site_handler(args.site_dir, reports, events, driver))
        number = free_display()
        decoy = subprocess.Popen(["Xvfb", f":{number}", "-ac", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        suite.on_teardown(lambda: stop_app(decoy))
        if not check(wait_until(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), 20),
                     "the user's Xvfb is up", number):
            return suite.result()
        run_app(args, suite, driver, reports, "decoy", {"DISPLAY": f":{number}"})
        refused = driver.invoke("lockdown_enter")
        error = str(refused.get("error", ""))
        check(not refused.get("ok") and error.startswith("x-display: ") and "Xvfb" in error
              and f"pid {decoy.pid}" in error,
              "decoy display: lockdown_enter is refused, naming the user's X server", refused)
        if refused.get("ok"):
            driver.invoke("lockdown_exit")
            time.sleep(2)

        run_app(args, suite, driver, reports, "session", {})
        entered = driver.invoke("lockdown_enter")
        check(entered.get("ok") or not str(entered.get("error", "")).startswith("x-display: "),
              "session display: lockdown_enter is not refused for the X display", entered)
        if entered.get("ok"):
            driver.invoke("lockdown_exit")
            time.sleep(2)
    return suite.result()


if __name__ == "__main__":
    sys.exit(main())
