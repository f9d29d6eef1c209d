#!/usr/bin/env python3
"""Attacks of a test taker and of hostile pages, each carried out against the
real application in a real window: the local test site drives the window,
pages of other hosts try to get through, xdotool clicks where a user would,
and a recording handler stands in for the desktop's browser and mail program.

Hosts: the site (http://127.0.0.1:SITE), another host (http://localhost:OTHER),
an outside host the navigation policy allows (https://localhost:OUTSIDE,
served with a certificate made for this run that the test build of the
application trusts), and http://app.localhost:LURE, which resolves to the
loopback address and is served here too.

- app.localhost is not the start page: never shown, a click on it goes to
  the desktop;
- frames of other origins reach no desktop handler without a click (nor does
  a page script's mail link), and mail links lose their attach parameters;
- a second window follows the main window's policy, carries neither bridge
  nor identity, and closes when lockdown begins;
- lockdown_exit answers once the window has left full screen;
- a page on screen is judged as itself while a site page loads: it gets no
  event meant for the site, and its commands are refused;
- lockdown never outlives the page that entered it, when that page leaves at
  once for another page of the site or for about:blank;
- the page's own chrome offers no way out: the context menu has no Back,
  Forward, Stop or Reload (a text field keeps its editing menu), and no menu
  item, key or mouse button the user can reach reloads or leaves the page
  during a test."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import (LinkRecorder, Reports, Suite, client_windows, find_window, make_certificate,  # noqa: E402
                         screenshot, serve_tls, set_page_ports, site_handler, wait_until, x)

HELPERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "helpers")
# Generous: the machine is shared with other builds.
PAGE_TIMEOUT = 30
QUIET = 3  # how long a refused attack is given to show an effect anyway


class Site:
    """The site server's state: reports, the steps for the pages, and a held
    page. Each step is for one page load, and stays offered to it until it
    reports: a page that starts leaving while its request for the next step
    is on the way loses the answer, and asks again."""

    def __init__(self, reports):
        self.reports = reports
        self.lock = threading.Condition()
        self.steps = []  # (page, step)
        self.ids = iter(range(1, 1_000_000))
        self.hold_arrived = threading.Event()
        self.release = threading.Event()

    def step(self, do, page, timeout=PAGE_TIMEOUT, **args):
        """Has the page PAGE (a load id, or "blob") carry out a step; answers
        what it reported."""
        sid = f"step-{next(self.ids)}-{do}"
        with self.lock:
            self.steps.append((page, dict(args, id=sid, do=do)))
            self.lock.notify_all()
        return self.reports.wait(sid, timeout)

    def offer(self, page, timeout=0.5):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for for_page, step in self.steps:
                    if for_page == page:
                        return step
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)

    def reported(self, stage):
        with self.lock:
            self.steps = [(p, s) for p, s in self.steps if stage not in (s["id"], s["id"] + "-failed")]

    def hold_next_slow_page(self):
        self.hold_arrived.clear()
        self.release.clear()


class Beacons:
    """What the pages of the other hosts reported, in order."""

    def __init__(self):
        self.lock = threading.Condition()
        self.items = []

    def add(self, port, what, data):
        with self.lock:
            self.items.append((port, what, data))
            self.lock.notify_all()

    def of(self, what):
        with self.lock:
            return [data for _, w, data in self.items if w == what]

    def wait(self, what, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while not any(w == what for _, w, _ in self.items):
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)
            return [d for _, w, d in self.items if w == what][0]


def make_handler(site_dir, port, site, beacons, reports):
    is_site = site is not None

    # The site's server is read from a blob: origin too (the blob page).
    class Handler(site_handler(site_dir, cross_origin=is_site)):
        def do_GET(self):
            if is_site and self.path.startswith("/next?page="):
                self.send_json(site.offer(self.path[len("/next?page="):]))
                return
            if is_site and self.path.startswith("/slow"):
                site.hold_arrived.set()
                site.release.wait(PAGE_TIMEOUT)
                self.path = "/driver.html"
            beacons.add(port, "get", self.path)
            super().do_GET()

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            try:
                data = json.loads(body)
            except ValueError:
                data = body.decode(errors="replace")
            if is_site and self.path.startswith("/report/"):
                stage = self.path[len("/report/"):]
                reports.put(stage, data)
                site.reported(stage)
            elif self.path.startswith("/beacon/"):
                beacons.add(port, self.path[len("/beacon/"):], data)
            self.send_response(204)
            self.end_headers()

    return Handler


def click(wid, point):
    x("xdotool", "mousemove", "--window", wid, str(point["x"]), str(point["y"]), "click", "1")


def wm_state(wid):
    return x("xprop", "-id", str(wid), "_NET_WM_STATE").stdout


def covers_screen(wid):
    """The window's place as the X server has it is the whole screen."""
    shell = dict(part.split("=", 1) for part in x("xdotool", "getwindowgeometry", "--shell", str(wid)).stdout.split())
    size = x("xdotool", "getdisplaygeometry").stdout.split()
    return (shell.get("X"), shell.get("Y"), shell.get("WIDTH"), shell.get("HEIGHT")) == ("0", "0", size[0], size[1])


def window_is_normal(wid):
    state = wm_state(wid)
    return "_NET_WM_STATE_FULLSCREEN" not in state and "_NET_WM_STATE_ABOVE" not in state


class Run:
    def __init__(self, args, site, beacons, reports, recorder, env, suite):
        self.args, self.site, self.beacons, self.reports, self.recorder = args, site, beacons, reports, recorder
        self.env = env
        self.suite = suite
        self.site_url = f"http://127.0.0.1:{args.site_port}"
        self.other = f"http://localhost:{args.other_port}"
        self.outside = f"https://localhost:{args.outside_port}"
        self.lure = f"http://app.localhost:{args.lure_port}"
        self.app = None
        self.wid = None
        self.driver = None

    def start(self):
        env = dict(self.env, KESTROVA_TEST_START_URL=f"{self.site_url}/driver.html")
        self.app = self.suite.start_app([self.args.app], env)
        self.driver = self.reports.wait("driver", 60)
        self.wid = find_window(self.app.pid)
        time.sleep(1)

    def new_driver(self, timeout=PAGE_TIMEOUT):
        """Waits for a driver page loaded after the current one."""
        old = self.driver["loadId"]
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            driver = self.reports.wait("driver", max(0.1, deadline - time.monotonic()))
            if driver["loadId"] != old:
                self.driver = driver
                return driver
            time.sleep(0.1)
        raise AssertionError("no new driver page")

    def step(self, do, **args):
        """A step for the driver page shown now."""
        return self.site.step(do, self.driver["loadId"], **args)

    def blob_step(self, do, **args):
        return self.site.step(do, "blob", **args)

    def where(self):
        return self.step("where")["loadId"]

    def second_launch(self, *args):
        return subprocess.run([self.args.app, *args], env=self.env, capture_output=True, text=True, timeout=20)


def case_app_localhost(check, run):
    """app.localhost is any local process: never the start page."""
    load = run.driver["loadId"]
    run.step("navigate", url=f"{run.lure}/shown.html?by=script")
    time.sleep(QUIET)
    shown = run.beacons.of("shown")
    if not check(shown == [], "app.localhost: a page script cannot show it in the window", shown):
        raise AssertionError("the window left the site; the remaining cases need it")
    check(run.where() == load, "app.localhost: the window stays on its page")

    link = f"{run.lure}/lure.html"
    click(run.wid, run.driver["rects"]["lure-link"])
    check(wait_until(lambda: link in run.recorder.opened(), 10), "app.localhost: a click on it goes to the desktop",
          run.recorder.opened())
    check(run.where() == load and run.beacons.of("shown") == [], "app.localhost: after the click the window stays")


def case_frames_and_mail(check, run):
    """Frames of other origins reach no desktop handler; attach parameters
    never reach the mail program."""
    opened = len(run.recorder.opened())
    run.step("frame", url=f"{run.other}/frame-mailto.html")
    check(run.beacons.wait("frame-mailto-set", 15) is not None, "frame: the cross-origin frame asks for a mailto: page")
    time.sleep(QUIET)
    check(run.recorder.opened()[opened:] == [], "frame: no mail program is asked without a click",
          run.recorder.opened()[opened:])

    # The site's own page: a script cannot tell the desktop which frame it
    # is, so only a click or shell_open_external opens mail.
    load = run.driver["loadId"]
    run.step("navigate", url="mailto:someone@example.com?subject=script&attach=/etc/hostname")
    time.sleep(QUIET)
    check(run.recorder.opened()[opened:] == [], "mail: no mail program is asked by a script without a click",
          run.recorder.opened()[opened:])
    check(run.where() == load, "mail: the window stays on its page")
    opened_by_command = run.step(
        "invoke", name="shell_open_external",
        args={"url": "mailto:someone@example.com?subject=top&attach=/etc/hostname&attachment=/etc/passwd"})
    want = "mailto:someone@example.com?subject=top"
    check(opened_by_command == {"ok": True, "value": None} and wait_until(lambda: want in run.recorder.opened(), 10),
          "mail: shell_open_external opens mail without its attachments", [opened_by_command, run.recorder.opened()])

    click(run.wid, run.driver["rects"]["mail-link"])
    want = "mailto:someone@example.com?subject=hi"
    check(wait_until(lambda: want in run.recorder.opened(), 10), "mail: a clicked mail link loses its attachment",
          run.recorder.opened())
    check(all("attach" not in link for link in run.recorder.opened()), "mail: no link handed over names an attachment",
          run.recorder.opened())


def case_second_window(check, run):
    """A second window: the main window's policy, no bridge or identity,
    closed by lockdown."""
    before = client_windows()
    click(run.wid, run.driver["rects"]["popup-button"])
    check(wait_until(lambda: len(client_windows()) == len(before) + 1, 10), "second window: about:blank opens one",
          [before, client_windows()])
    state = run.step("popup")
    check(state == {"open": True, "bridge": "undefined", "identity": "undefined"},
          "second window: about:blank has neither bridge nor identity", state)

    opened = len(run.recorder.opened())
    run.step("popupGo", url=f"{run.other}/shown.html?in=second-window")
    time.sleep(QUIET)
    check(run.beacons.of("shown") == [], "second window: a page script cannot take it to another host",
          run.beacons.of("shown"))
    check(run.recorder.opened()[opened:] == [], "second window: nor hand that host to the desktop without a click",
          run.recorder.opened()[opened:])

    run.step("popupGo", url=f"{run.outside}/shown.html?in=second-window")
    shown = run.beacons.wait("shown", 15)
    check(shown is not None and shown["href"].startswith(run.outside), "second window: an outside host is shown in it",
          shown)
    check(shown is not None and shown["bridge"] == "undefined" and shown["identity"] == "undefined",
          "second window: the outside page has neither bridge nor identity", shown)

    run.step("popupGo", url=f"{run.site_url}/driver.html?from=second-window")
    driver = run.new_driver()
    check("from=second-window" in driver["href"], "second window: a site page goes to the main window", driver)
    check(len(client_windows()) == len(before) + 1, "second window: it stays open on its page",
          [before, client_windows()])

    entered = run.step("invoke", name="lockdown_enter")
    check(entered.get("ok") and entered["value"]["active"] is True, "lockdown: entered", entered)
    check(wait_until(lambda: client_windows() == before, 10), "lockdown: the second window is closed",
          [before, client_windows()])
    screenshot(run.args.artifacts, "lockdown-second-window-closed.png")

    left = run.step("invoke", name="lockdown_exit")
    check(left.get("ok") and left["value"]["active"] is False and left["value"]["fullscreen"] is False,
          "lockdown_exit answers once the window has left full screen", left)
    check(window_is_normal(run.wid), "lockdown_exit: the window is back to normal", wm_state(run.wid))


def case_pending_page(check, run):
    """While a site page loads, the page on screen is still judged as itself."""
    # An outside page in the main window, catching whatever it is handed.
    run.step("navigate", url=f"{run.outside}/trap.html")
    trap = run.beacons.wait("trap", 15)
    check(trap is not None, "pending: the outside page is shown in the main window", trap)
    run.site.hold_next_slow_page()
    launch = threading.Thread(target=run.second_launch, args=("kestrova:/slow",))
    launch.start()
    check(run.site.hold_arrived.wait(15), "pending: a link makes the window load a site page")
    for _ in range(2):
        run.app.send_signal(signal.SIGUSR2)
        time.sleep(0.5)
    time.sleep(QUIET)
    run.site.release.set()
    launch.join()
    run.new_driver()
    # What the trap caught, read back by a page of its origin.
    run.step("navigate", url=f"{run.outside}/trap-report.html")
    caught = run.beacons.wait("caught", 15)
    check(caught == {"list": []}, "pending: the page on screen gets no event meant for the site", caught)
    run.new_driver()

    # A page of the site's origin that is not a site page: its calls pass the
    # origin check and meet the caller-page check. Its button makes the main
    # window load a site page and calls a command in the same turn, so the
    # command is judged while the site page loads.
    run.step("blob")
    blob = run.reports.wait("blob", 15)
    check(blob["href"].startswith("blob:") and blob["bridge"] == "undefined",
          "pending: a blob: page is shown, without the bridge", blob)
    refused = run.blob_step("raw", name="secure_get", args={"key": "e2e"})
    check(refused.get("status") == 400 and "not allowed from this page" in refused.get("body", ""),
          "pending: the blob page's command is refused", refused)
    run.site.hold_next_slow_page()
    click(run.wid, {"x": 300, "y": 100})
    check(run.site.hold_arrived.wait(15), "pending: the blob page makes the window load a site page")
    time.sleep(QUIET)
    run.site.release.set()
    run.new_driver()
    stored = run.step("invoke", name="secure_get", args={"key": "e2e-pending"})
    check(stored == {"ok": True, "value": None}, "pending: the command sent while the site page loaded was refused",
          stored)


def popup_menus():
    """Override-redirect windows on screen: where GTK shows a context menu."""
    tree = x("xwininfo", "-root", "-children").stdout
    shown = set()
    for line in tree.splitlines():
        line = line.strip()
        if not line.startswith("0x"):
            continue
        wid = line.split()[0]
        info = x("xwininfo", "-id", wid).stdout
        if "IsViewable" in info and "Override Redirect State: yes" in info:
            shown.add(wid)
    return shown


def stayed_on(run, load):
    """Whether the driver page LOAD is still the one shown; if another has
    taken its place, the run goes on with that one."""
    try:
        return run.step("where", timeout=10)["loadId"] == load
    except AssertionError:
        run.new_driver()
        return False


def case_page_chrome(check, run):
    """The user's ways off the page through the web view's own chrome."""
    rects = run.step("rects")["rects"]
    before = popup_menus()

    # A text field keeps its editing menu; the page itself offers nothing.
    x("xdotool", "mousemove", "--window", run.wid, str(rects["text-field"]["x"]), str(rects["text-field"]["y"]),
      "click", "3")
    check(wait_until(lambda: len(popup_menus() - before) > 0, 5), "context menu: a text field still has one")
    screenshot(run.args.artifacts, "context-menu-text-field.png")
    x("xdotool", "key", "Escape")
    check(wait_until(lambda: popup_menus() - before == set(), 5), "context menu: Escape closes it")
    x("xdotool", "mousemove", "--window", run.wid, str(rects["plain"]["x"]), str(rects["plain"]["y"]), "click", "3")
    time.sleep(1)
    check(popup_menus() - before == set(), "context menu: none on the page itself (no Back, Forward, Stop, Reload)")
    screenshot(run.args.artifacts, "context-menu-page.png")
    x("xdotool", "key", "Escape")

    entered = run.step("invoke", name="lockdown_enter")
    check(entered.get("ok") and entered["value"]["active"] is True, "chrome: lockdown entered", entered)
    load = run.driver["loadId"]
    attempts = [
        # Right-click on the page, then the last item (Reload, where it is offered) or the first.
        ("click", "3", "Up", "Return"), ("click", "3", "Down", "Return"),
        # The keyboard's menu key (GNOME users' way), then the same.
        ("key", "Menu", "Up", "Return"), ("key", "shift+F10", "Down", "Return"),
        # Browser keys and the mouse's back and forward buttons.
        ("key", "F5"), ("key", "ctrl+r"), ("key", "ctrl+shift+r"), ("key", "alt+Left"), ("key", "alt+Right"),
        ("key", "XF86Back"), ("key", "XF86Forward"), ("key", "XF86Reload"), ("key", "BackSpace"),
        ("click", "8"), ("click", "9"),
    ]
    for attempt in attempts:
        x("xdotool", "mousemove", "--window", run.wid, str(rects["plain"]["x"]), str(rects["plain"]["y"]))
        if attempt[0] == "click":
            x("xdotool", "click", attempt[1])
        else:
            x("xdotool", "key", attempt[1])
        time.sleep(0.5)
        for key in attempt[2:]:
            x("xdotool", "key", key)
            time.sleep(0.2)
        time.sleep(0.5)
        x("xdotool", "key", "Escape")
    time.sleep(QUIET)
    check(stayed_on(run, load), "chrome: no menu item, key or button reloaded or left the page")
    status = run.step("invoke", name="lockdown_status")
    check(status.get("ok") and status["value"]["active"] is True and status["value"]["fullscreen"] is True,
          "chrome: lockdown is still active and full screen", status)
    check("_NET_WM_STATE_FULLSCREEN" in wm_state(run.wid) and covers_screen(run.wid),
          "chrome: the window is still full screen, covering the screen", wm_state(run.wid))
    screenshot(run.args.artifacts, "chrome-during-lockdown.png")
    left = run.step("invoke", name="lockdown_exit")
    check(left.get("ok") and left["value"]["active"] is False, "chrome: lockdown left by the site", left)
    check(wait_until(lambda: window_is_normal(run.wid), 10), "chrome: the window is back to normal")


def drag(start, end):
    """Presses the first button at START, moves to END in ten steps and lets go."""
    x("xdotool", "mousemove", str(start[0]), str(start[1]), "mousedown", "1")
    for step in range(1, 11):
        px = start[0] + (end[0] - start[0]) * step // 10
        py = start[1] + (end[1] - start[1]) * step // 10
        x("xdotool", "mousemove", str(px), str(py))
        time.sleep(0.1)
    time.sleep(0.5)
    x("xdotool", "mouseup", "1")


def case_dropped_link(check, run):
    """A link dragged from another program onto the window is not loaded.
    The same drag onto a window that takes drops first shows that the drag
    really carries a link, so the check below can fail."""
    load = run.driver["loadId"]
    target = f"{run.site_url}/driver.html?dropped=1"
    source = subprocess.Popen([sys.executable, os.path.join(HELPERS, "drag_source.py"), target, "1650", "900"],
                              stdout=subprocess.PIPE, text=True)
    taker = subprocess.Popen([sys.executable, os.path.join(HELPERS, "drop_target.py"), "1650", "700"],
                             stdout=subprocess.PIPE, text=True)
    try:
        check(source.stdout.readline().strip() == "ready", "drop: the other program offers a link")
        check(taker.stdout.readline().strip() == "ready", "drop: a window that takes drops is shown")
        drag((1750, 960), (1750, 760))
        got = []
        reader = threading.Thread(target=lambda: got.append(taker.stdout.readline().strip()), daemon=True)
        reader.start()
        reader.join(5)
        check(got == [f"dropped {target}"], "drop: the drag carries the link to a window that takes it (control)", got)
        taker.kill()
        taker.wait()

        shell = dict(part.split("=", 1) for part in x("xdotool", "getwindowgeometry", "--shell", run.wid).stdout.split())
        cx, cy = int(shell["X"]) + int(shell["WIDTH"]) // 2, int(shell["Y"]) + int(shell["HEIGHT"]) // 2
        drag((1750, 960), (cx, cy))
        time.sleep(QUIET)
        check(stayed_on(run, load), "drop: the window stays on its page")
    finally:
        for helper in (source, taker):
            helper.kill()
            helper.wait()


def case_lockdown_outlived(check, run, rounds=3):
    """Lockdown asked for by a page that leaves at once never outlives it."""
    for i in range(rounds):
        run.step("enterThenGo", url=f"/driver.html?after-enter={i}")
        run.new_driver()
        time.sleep(2)  # room for the entry to finish
        status = run.step("invoke", name="lockdown_status")
        check(status.get("ok") and status["value"]["active"] is False,
              f"enter then leave ({i + 1}): the next page is not locked", status)
        check(wait_until(lambda: window_is_normal(run.wid), 10), f"enter then leave ({i + 1}): the window is normal",
              wm_state(run.wid))
    screenshot(run.args.artifacts, "after-enter-then-leave.png")

    # The page left for cannot call lockdown_exit at all.
    run.step("enterThenGo", url="about:blank")
    time.sleep(5)
    check(window_is_normal(run.wid), "enter then about:blank: the window is normal", wm_state(run.wid))
    screenshot(run.args.artifacts, "after-enter-then-blank.png")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--site-dir", "--artifacts"):
        parser.add_argument(name, required=True)
    for name in ("--site-port", "--other-port", "--outside-port", "--lure-port"):
        parser.add_argument(name, type=int, required=True)
    args = parser.parse_args()
    set_page_ports(SITE=args.site_port, OTHER=args.other_port, OUTSIDE=args.outside_port, LURE=args.lure_port)
    os.makedirs(args.artifacts, exist_ok=True)

    reports, beacons = Reports(), Beacons()
    site = Site(reports)
    suite = Suite(args.artifacts)
    check = suite.check
    tmp = tempfile.mkdtemp(prefix="kestrova-attacks-")
    recorder = LinkRecorder()
    suite.on_failure(lambda: screenshot(args.artifacts, "failure.png"))
    suite.before_stop(site.release.set)
    suite.before_stop(lambda: suite.app is None or screenshot(args.artifacts, "end.png"))
    suite.on_teardown(recorder.remove)
    suite.on_teardown(lambda: shutil.rmtree(tmp, ignore_errors=True))
    suite.keep_json("beacons.json", lambda: beacons.items)
    with suite:
        cert, key = make_certificate(tmp)
        suite.serve(args.site_port, make_handler(args.site_dir, args.site_port, site, beacons, reports))
        suite.serve(args.other_port, make_handler(args.site_dir, args.other_port, None, beacons, reports))
        suite.own(serve_tls(args.outside_port, make_handler(args.site_dir, args.outside_port, None, beacons, reports),
                            cert, key))
        suite.serve(args.lure_port, make_handler(args.site_dir, args.lure_port, None, beacons, reports))
        env = dict(os.environ, **recorder.env, KESTROVA_TEST_TLS_CERT=cert, KESTROVA_TEST_TLS_HOST="localhost")
        env.pop("KESTROVA_TEST_START_URL", None)
        run = Run(args, site, beacons, reports, recorder, env, suite)
        run.start()
        screenshot(args.artifacts, "driver.png")
        for case in (case_page_chrome, case_dropped_link, case_app_localhost, case_frames_and_mail, case_second_window, case_pending_page,
                     case_lockdown_outlived):
            case(check, run)
        check(run.app.poll() is None, "the application ran to the end")
    return suite.result()


if __name__ == "__main__":
    sys.exit(main())
