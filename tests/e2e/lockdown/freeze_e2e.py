#!/usr/bin/env python3
"""A test taker stops the application's process (SIGSTOP) for 7 s during a
test, lays a window over the screen meanwhile and takes it away again, then
lets the process go on (SIGCONT). The web process, and with it the page's
timers, keeps running all along; only the application is stopped.

- the environment watch tells the gap in its own passes once the process
  runs again: one "watch-gap" event whose awayMs covers the stop;
- the integration kit's heartbeat on the page tells the stall of the bridge
  while the process is stopped, and its end afterwards.

Runs as the test user on X11 (scripts/desktop-session: Xvfb, openbox; the
overlay is an override-redirect X11 window) or on sway (scripts/desktop-session
--sway; the overlay is a layer-shell surface), with the site of the
real-lockdown suite and the kit served from sdk/js."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, ".."))
from e2e_support import Reports, Suite, set_page_ports, stop_app, wait_until  # noqa: E402
from real_lockdown_e2e import Events, PageDriver, enter_lockdown, make_other_handler, make_site_handler  # noqa: E402

STOP_SECONDS = 7
EVENT_TIMEOUT = 20
SKIP = 77


def site_with_kit(site_dir, sdk_dir, reports, events, driver):
    """The real-lockdown site, with the kit's module at /sdk/."""
    base = make_site_handler(site_dir, reports, events, driver)

    class Handler(base):
        def translate_path(self, path):
            if path.startswith("/sdk/"):
                return os.path.join(sdk_dir, os.path.basename(path.split("?", 1)[0]))
            return super().translate_path(path)

    return Handler


def overlay_program(args):
    """What lays a window over the screen in this session."""
    if os.environ.get("XDG_CURRENT_DESKTOP") == "sway":
        python = shutil.which("python3", path="/usr/bin") or "/usr/bin/python3"
        return [python, args.layer_overlay, "overlay"]
    return [args.overlay, "--override-redirect", "0", "0", "800", "600"]


def case_freeze(check, app, args, driver, events, reports):
    status = driver.invoke("lockdown_status")
    check(status.get("ok") and status["value"]["active"] is True, "freeze: the test is locked", status)
    mark = events.mark()
    stopped_at = time.monotonic()
    os.kill(app.pid, signal.SIGSTOP)
    overlay = None
    try:
        time.sleep(1)
        overlay = subprocess.Popen(overlay_program(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        shown = overlay.stdout.readline().strip() == "ready"
        check(shown, "freeze: the overlay is on screen while the application is stopped")
        time.sleep(2)
        stop_app(overlay)
        # The page's timers run in the web process: its heartbeat notices.
        stall = reports.wait("heartbeat-stall-1", STOP_SECONDS)
        check(stall.get("waitedMs", 0) >= 3000, "freeze: the kit's heartbeat tells the stall while stopped", stall)
        time.sleep(max(0.0, STOP_SECONDS - (time.monotonic() - stopped_at)))
    finally:
        os.kill(app.pid, signal.SIGCONT)
        if overlay is not None:
            stop_app(overlay)
    stopped_for = time.monotonic() - stopped_at
    print(f"freeze: stopped for {stopped_for:.1f} s")
    gap = events.wait(mark, lambda e: e.get("kind") == "watch-gap", EVENT_TIMEOUT)
    check(gap is not None, "freeze: the watch tells the gap once the application runs again", events.since(mark))
    if gap is not None:
        print(f"freeze: watch-gap awayMs {gap.get('awayMs')}")
        check(isinstance(gap.get("awayMs"), int) and gap["awayMs"] >= STOP_SECONDS * 1000
              and gap.get("detail") is None and gap.get("count") is None,
              "freeze: watch-gap's awayMs covers the stop", gap)
    resume = reports.wait("heartbeat-resume-1", EVENT_TIMEOUT)
    check(resume.get("stalledMs", 0) >= 3000, "freeze: the kit's heartbeat tells the end of the stall", resume)
    time.sleep(5)
    gaps = events.since(mark, "watch-gap")
    check(len(gaps) == 1, "freeze: the gap is told once", events.since(mark))
    status = driver.invoke("lockdown_status")
    check(status.get("ok") and status["value"]["active"] is True, "freeze: the test is still locked", status)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--overlay", "--layer-overlay", "--site-dir", "--sdk-dir", "--artifacts"):
        parser.add_argument(name, required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--other-port", type=int, required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    if os.getuid() == 0:
        print("FAIL: the application must run as an ordinary user (scripts/as-test-user)")
        return 1
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        print("SKIP: needs scripts/desktop-session")
        return SKIP

    set_page_ports(SITE=args.site_port, OTHER=args.other_port)
    reports, events = Reports(), Events()
    driver = PageDriver(reports)
    suite = Suite(args.artifacts)
    check = suite.check
    suite.keep_json("events.json", lambda: events.items)
    with suite:
        suite.serve(args.site_port, site_with_kit(args.site_dir, args.sdk_dir, reports, events, driver))
        suite.serve(args.other_port, make_other_handler([]))
        env = dict(os.environ, KESTROVA_TEST_START_URL=f"http://127.0.0.1:{args.site_port}/freeze.html")
        env.pop("GDK_BACKEND", None)
        app = suite.start_app([args.app], env)
        # A stopped process does not end on SIGTERM: it is let go on first.
        suite.before_stop(lambda: app.poll() is None and os.kill(app.pid, signal.SIGCONT))
        reports.wait("ready-1", 60)
        wait_until(lambda: (driver.invoke("lockdown_status").get("value") or {}).get("focused") is True, 10)
        entered = enter_lockdown(driver)
        if not (entered.get("ok") and entered["value"].get("active")):
            raise AssertionError(f"lockdown was not entered: {entered}")
        case_freeze(check, app, args, driver, events, reports)
        driver.invoke("lockdown_exit")
        check(app.poll() is None, "the application ran to the end")
    return suite.result()


if __name__ == "__main__":
    sys.exit(main())
