#!/usr/bin/env python3
"""Lockdown and the environment watch through the real application: one run
of the application in a real window, driven from a page of a local test site
served here; X clients, a program with a screen-sharing name, an overlay
window and a virtual monitor play the user's machine.

Runs inside scripts/desktop-session. The page forwards every lockdown event
to this script and runs the actions queued for it (bridge commands, a
reload). The watch ends programs it finds, so every program it may meet is
started by this script."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from http.server import SimpleHTTPRequestHandler
from urllib.parse import parse_qs, urlparse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import (Reports, Suite, find_window, is_viewable, screenshot,  # noqa: E402
                         set_page_ports, site_handler, stop_app, wait_until, x)

# Generous: the machine is shared with other builds.
WINDOW_TIMEOUT = 20
EVENT_TIMEOUT = 20
CLOSE_TIMEOUT = 20
QUIET_AFTER_EXIT = 5
MONITOR = "kestrova-rl"


class Events:
    """The lockdown events the page forwarded, in order of arrival."""

    def __init__(self):
        self.lock = threading.Condition()
        self.items = []

    def add(self, payload):
        with self.lock:
            self.items.append(payload)
            self.lock.notify_all()

    def mark(self):
        with self.lock:
            return len(self.items)

    def since(self, mark, kind=None):
        with self.lock:
            return [e for e in self.items[mark:] if kind is None or e.get("kind") == kind]

    def wait(self, mark, predicate, timeout):
        """The first event after mark the predicate accepts, or None."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for event in self.items[mark:]:
                    if predicate(event):
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)


class PageDriver:
    """Queues actions for the newest page load and waits for their results."""

    def __init__(self, reports):
        self.reports = reports
        self.lock = threading.Condition()
        self.queue = []
        self.page = 0
        self.next_id = 0

    def page_loaded(self):
        with self.lock:
            self.page += 1
            self.queue.clear()
            self.lock.notify_all()
            page = self.page
        self.reports.put(f"ready-{page}", page)
        return page

    def take(self, page, timeout=5):
        deadline = time.monotonic() + timeout
        with self.lock:
            while page == self.page and not self.queue:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)
            # A request left over from a page that has since reloaded gets
            # nothing, so no action is lost with its connection.
            if page != self.page or not self.queue:
                return None
            return self.queue.pop(0)

    def call(self, action, timeout=30, **fields):
        with self.lock:
            self.next_id += 1
            command = dict(fields, id=self.next_id, action=action)
            self.queue.append(command)
            self.lock.notify_all()
        return self.reports.wait(f"result-{command['id']}", timeout)

    def invoke(self, name, args=None, timeout=30):
        return self.call("invoke", timeout, name=name, args=args or {})


def make_site_handler(site_dir, reports, events, driver):
    class Handler(site_handler(site_dir)):
        def do_GET(self):
            url = urlparse(self.path)
            if url.path == "/next":
                page = int(parse_qs(url.query).get("page", ["0"])[0])
                command = driver.take(page)
                if command is None:
                    self.send_response(204)
                    self.end_headers()
                else:
                    self.send_json(command)
                return
            super().do_GET()

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            try:
                data = json.loads(body)
            except ValueError:
                data = body.decode(errors="replace")
            if self.path == "/ready":
                self.send_json(driver.page_loaded())
                return
            if self.path == "/event":
                events.add(data)
            elif self.path.startswith("/result/"):
                reports.put("result-" + self.path[len("/result/"):], data)
            elif self.path.startswith("/report/"):
                reports.put(self.path[len("/report/"):], data)
            self.send_response(204)
            self.end_headers()

    return Handler


def make_other_handler(hits):
    class Handler(SimpleHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_GET(self):
            hits.append(self.path)
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()

    return Handler


# --- the X side ---------------------------------------------------------------

def geometry(wid):
    """(x, y, width, height) of a window on the screen."""
    fields = {}
    for line in x("xwininfo", "-id", str(wid)).stdout.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    try:
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))
    except (KeyError, ValueError):
        return None


def screen_size():
    out = x("xdotool", "getdisplaygeometry").stdout.split()
    return int(out[0]), int(out[1])


def wm_state(wid):
    return x("xprop", "-id", str(wid), "_NET_WM_STATE").stdout


def covers_screen(wid, screen):
    return geometry(wid) == (0, 0) + screen and "_NET_WM_STATE_FULLSCREEN" in wm_state(wid)


def is_normal(wid, screen):
    g = geometry(wid)
    return g is not None and g[2:] != screen and "_NET_WM_STATE_FULLSCREEN" not in wm_state(wid)


def active_window():
    return x("xdotool", "getactivewindow").stdout.strip()


class Programs:
    """Every program the test starts, ended by pid at the end."""

    def __init__(self, client, overlay):
        self.client_path = client
        self.overlay_path = overlay
        self.started = []

    def start(self, argv, **kw):
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   stdout=kw.pop("stdout", subprocess.DEVNULL), **kw)
        self.started.append(process)
        return process

    def client(self):
        """A plain GTK window of another program, and its window id (None
        when it did not show)."""
        process = self.start([self.client_path, "--plain-window"])
        wid = None

        def shown():
            nonlocal wid
            out = x("xdotool", "search", "--onlyvisible", "--pid", str(process.pid), "--name", "^second client$")
            wid = out.stdout.split()[0] if out.stdout.split() else None
            return wid is not None or process.poll() is not None

        wait_until(shown, WINDOW_TIMEOUT)
        return process, wid

    def overlay(self):
        process = self.start([self.overlay_path, "--override-redirect", "100", "100", "600", "400"],
                             stdout=subprocess.PIPE, text=True)
        ready = process.stdout.readline().strip() == "ready"
        return process, ready

    def request_close(self, wid):
        subprocess.run([self.client_path, "--request-close", str(wid)], timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_all(self):
        for process in self.started:
            stop_app(process)
            if process.stdout:
                process.stdout.close()


def ended_within(process, timeout):
    try:
        process.wait(timeout)
        return True
    except subprocess.TimeoutExpired:
        return False


# --- the cases ----------------------------------------------------------------

def enter_lockdown(driver, attempts=5):
    """lockdown_enter, tried again while programs of other users of this
    shared machine (a catalogue name, say) are running for a moment."""
    for _ in range(attempts):
        result = driver.invoke("lockdown_enter")
        if result.get("ok") or not str(result.get("error", "")).startswith("apps-running: "):
            return result
        print(f"lockdown_enter refused, trying again: {result['error']}")
        time.sleep(3)
    return result


def case_entry(check, driver, programs, wid, screen, artifacts):
    client, client_wid = programs.client()
    if not check(client_wid is not None, "entry: the second client shows its window"):
        return None
    listed = driver.invoke("running_apps")
    entry = [a for a in listed.get("value") or [] if a.get("pid") == client.pid]
    check(len(entry) == 1, "entry: running_apps lists the second client", listed)
    name = entry[0]["name"] if entry else "?"
    before = geometry(wid)

    refused = driver.invoke("lockdown_enter")
    error = str(refused.get("error", ""))
    check(not refused.get("ok") and error.startswith("apps-running: ") and name in error[len("apps-running: "):],
          "entry: refused while another application runs, naming it", refused)
    status = driver.invoke("lockdown_status")
    check(status.get("ok") and status["value"]["active"] is False, "entry: still not locked after the refusal", status)
    time.sleep(1)
    check(geometry(wid) == before and "_NET_WM_STATE_FULLSCREEN" not in wm_state(wid),
          "entry: the window is untouched by the refusal", [before, geometry(wid), wm_state(wid)])

    closed = driver.invoke("close_apps", {"pids": [client.pid], "force": False})
    check(closed.get("ok") and all(a.get("pid") != client.pid for a in closed["value"]),
          "entry: close_apps ends the second client", closed)
    check(ended_within(client, CLOSE_TIMEOUT), "entry: the second client's process ended")

    entered = enter_lockdown(driver)
    check(entered == {"ok": True, "value": {"active": True, "fullscreen": True, "focused": True}},
          "entry: lockdown_enter answers active, full screen, focused", entered)
    check(wait_until(lambda: covers_screen(wid, screen), 10), "entry: the window covers the screen",
          [geometry(wid), screen, wm_state(wid)])
    check("_NET_WM_STATE_ABOVE" in wm_state(wid), "entry: the window is kept above", wm_state(wid))
    return name


def case_close_request(check, events, programs, app, wid):
    mark = events.mark()
    programs.request_close(wid)
    events.wait(mark, lambda e: e.get("kind") == "exit-attempt", EVENT_TIMEOUT)
    time.sleep(2)  # room for a second, wrong event
    attempts = events.since(mark, "exit-attempt")
    check(len(attempts) == 1, "lockdown: a close request gives exactly one exit-attempt", events.since(mark))
    check(app.poll() is None and is_viewable(wid), "lockdown: the window stays open after a close request")


def case_launched_client(check, events, programs, wid, client_name, artifacts):
    """Another program's window during lockdown: reported, closed, and the
    focus it takes comes back."""
    for attempt in range(3):
        mark = events.mark()
        client, client_wid = programs.client()
        if client_wid is None:
            continue
        # The watch closes it at its next pass: take the focus at once.
        x("xdotool", "windowactivate", client_wid)
        lost = events.wait(mark, lambda e: e.get("kind") == "focus-lost", 5)
        if lost is None and attempt < 2:
            print(f"the client was gone before it took the focus (attempt {attempt + 1}), trying again")
            ended_within(client, CLOSE_TIMEOUT)
            continue
        break
    check(client_wid is not None, "lockdown: a client started during the test shows its window")
    returned = events.wait(mark, lambda e: e.get("kind") == "focus-returned", EVENT_TIMEOUT)
    screenshot(artifacts, "2-during-lockdown-client-started.png")
    kinds = [e.get("kind") for e in events.since(mark) if e.get("kind") in ("focus-lost", "focus-returned")]
    check(kinds[:2] == ["focus-lost", "focus-returned"], "lockdown: focus-lost, then focus-returned", events.since(mark))
    check(returned is not None and isinstance(returned.get("awayMs"), int) and returned["awayMs"] > 0,
          "lockdown: focus-returned says how long the focus was away", returned)
    check(wait_until(lambda: active_window() == str(int(wid)), 10), "lockdown: the window has the focus again")
    launched = events.wait(mark, lambda e: e.get("kind") == "app-launched", EVENT_TIMEOUT)
    check(launched is not None and launched.get("detail") == client_name,
          "lockdown: the client is reported as app-launched with its name", events.since(mark))
    check(ended_within(client, CLOSE_TIMEOUT), "lockdown: the launched client is closed")


def case_screen_share(check, events, programs, tmp):
    mark = events.mark()
    obs_path = os.path.join(tmp, "obs")
    shutil.copy("/bin/sleep", obs_path)
    obs = programs.start([obs_path, "600"])
    # Other accounts' sharing programs on a shared machine are reported too
    # ("Kap (account root)"): the one asked for is looked for by its name.
    found = events.wait(mark, lambda e: e.get("kind") == "screen-share-app" and e.get("detail") == "OBS Studio",
                        EVENT_TIMEOUT)
    check(found is not None,
          "lockdown: a program named obs gives screen-share-app OBS Studio", events.since(mark))
    check(ended_within(obs, CLOSE_TIMEOUT), "lockdown: the screen-sharing program is closed")


def case_overlay(check, events, programs, wid):
    mark = events.mark()
    overlay, ready = programs.overlay()
    if not check(ready, "lockdown: the overlay window is on screen"):
        return
    # Its program is a client of the X server started during the test: it is
    # reported once, as started or as an overlay, whichever the pass meets
    # first (the started applications come first).
    found = events.wait(mark, lambda e: e.get("kind") in ("overlay-window", "app-launched"), EVENT_TIMEOUT)
    check(found is not None and found.get("detail") == "watch_test_wind",
          "lockdown: an override-redirect window over the test is reported", events.since(mark))
    check(ended_within(overlay, CLOSE_TIMEOUT), "lockdown: the overlay's program is closed")
    check(wait_until(lambda: active_window() == str(int(wid)), 10), "lockdown: the window has the focus after the overlay")


def case_displays(check, events, screen):
    mark = events.mark()
    w, h = screen[0] // 2, screen[1] // 2
    added = x("xrandr", "--setmonitor", MONITOR, f"{w}/254x{h}/143+0+0", "none")
    if not check(added.returncode == 0, "lockdown: a virtual monitor is added", added.stderr):
        return
    try:
        found = events.wait(mark, lambda e: e.get("kind") == "displays", EVENT_TIMEOUT)
        check(found is not None and found.get("count") == 2, "lockdown: a second monitor gives displays with count 2",
              events.since(mark))
    finally:
        x("xrandr", "--delmonitor", MONITOR)
    back = events.wait(mark, lambda e: e.get("kind") == "displays" and e.get("count") == 1, EVENT_TIMEOUT)
    check(back is not None, "lockdown: removing it gives displays with count 1", events.since(mark))


def case_navigation(check, events, driver, wid, other_hits):
    mark = events.mark()
    rect = driver.call("linkRect")
    scale = rect.get("scale") or 1
    x("xdotool", "mousemove", "--window", str(wid), str(int(rect["x"] * scale)), str(int(rect["y"] * scale)),
      "click", "1")
    events.wait(mark, lambda e: e.get("kind") == "navigation-blocked", EVENT_TIMEOUT)
    time.sleep(2)  # room for a second, wrong event
    blocked = events.since(mark, "navigation-blocked")
    check(len(blocked) == 1 and blocked[0].get("detail") == "localhost",
          "lockdown: a click to another host gives exactly one navigation-blocked with that host", events.since(mark))
    check(other_hits == [], "lockdown: the other host was never asked", other_hits)
    status = driver.invoke("lockdown_status")
    check(status.get("ok") and status["value"]["active"] is True, "lockdown: still locked on the same page", status)


def case_exit(check, events, driver, programs, wid, screen, artifacts):
    left = driver.invoke("lockdown_exit")
    check(left.get("ok") and left["value"]["active"] is False and left["value"]["fullscreen"] is False,
          "exit: lockdown_exit answers active false, once the window has left full screen", left)
    mark = events.mark()
    check(wait_until(lambda: is_normal(wid, screen), 10), "exit: the window is back to normal",
          [geometry(wid), wm_state(wid)])
    check("_NET_WM_STATE_ABOVE" not in wm_state(wid), "exit: the window is no longer kept above", wm_state(wid))
    status = driver.invoke("lockdown_status")
    check(status.get("ok") and status["value"]["active"] is False and status["value"]["fullscreen"] is False,
          "exit: lockdown_status answers not locked, not full screen", status)
    client, client_wid = programs.client()
    check(client_wid is not None, "exit: a new client shows its window")
    time.sleep(1)
    screenshot(artifacts, "3-after-exit.png")
    time.sleep(QUIET_AFTER_EXIT)
    check(events.since(mark) == [], "exit: no watch event after leaving lockdown", events.since(mark))
    check(client.poll() is None, "exit: the new client is left running")
    stop_app(client)
    check(ended_within(client, CLOSE_TIMEOUT), "exit: the new client ended by the test")


def case_reload(check, events, driver, reports, wid, screen):
    entered = enter_lockdown(driver)
    check(entered.get("ok") and entered["value"]["active"] is True, "reload: lockdown entered again", entered)
    check(wait_until(lambda: covers_screen(wid, screen), 10), "reload: the window covers the screen again")
    driver.call("reload")
    reports.wait("ready-2", 30)
    status = driver.invoke("lockdown_status")
    check(status.get("ok") and status["value"]["active"] is False, "reload: the reloaded page is not locked", status)
    check(wait_until(lambda: is_normal(wid, screen), 10), "reload: the window is back to normal",
          [geometry(wid), wm_state(wid)])


def case_clean_shutdown(check, run):
    """Closing the window once the test is over (lockdown entered, left,
    entered and ended by a reload) ends the program cleanly: status 0, and
    nothing of GLib's, GTK's or WebKit's criticals on its output (something
    used after it was destroyed)."""
    run.programs.request_close(run.wid)
    try:
        status = run.app.wait(20)
    except subprocess.TimeoutExpired:
        status = None
    run.closed = True
    check(status == 0, "shutdown: closing the window ends the application with status 0", status)
    run.suite.log.flush()
    with open(os.path.join(run.args.artifacts, "app.log"), encoding="utf-8", errors="replace") as f:
        criticals = [line.rstrip() for line in f if "CRITICAL" in line]
    check(criticals == [], "shutdown: no critical is logged", criticals)


class Run:
    """One run of the application on the site: the servers, the page driver,
    the events, the programs the test starts and the window, kept and ended
    by SUITE."""

    def __init__(self, args, tmp_prefix, suite):
        self.args = args
        self.suite = suite
        self.reports, self.events = Reports(), Events()
        self.driver = PageDriver(self.reports)
        self.other_hits = []
        self.programs = Programs(args.client, args.overlay)
        self.tmp = tempfile.mkdtemp(prefix=tmp_prefix)
        self.app = self.wid = None
        self.closed = False  # by its last case
        suite.on_teardown(self.programs.stop_all)
        suite.on_teardown(lambda: shutil.rmtree(self.tmp, ignore_errors=True))
        suite.keep_json("events.json", lambda: self.events.items)
        suite.serve(args.site_port, make_site_handler(args.site_dir, self.reports, self.events, self.driver))
        suite.serve(args.other_port, make_other_handler(self.other_hits))

    def start(self):
        env = dict(os.environ, KESTROVA_TEST_START_URL=f"http://127.0.0.1:{self.args.site_port}/lockdown.html")
        self.app = self.suite.start_app([self.args.app], env)
        self.reports.wait("ready-1", 60)
        self.wid = find_window(self.app.pid, WINDOW_TIMEOUT)


def run_suite(args, tmp_prefix, cases, clean_up=lambda: None):
    """Starts the application on the site and runs CASES (check, run) in it;
    prints the tally and answers the exit status."""
    set_page_ports(SITE=args.site_port, OTHER=args.other_port)
    suite = Suite(args.artifacts)
    check = suite.check
    suite.on_failure(lambda: screenshot(args.artifacts, "failure.png"))
    suite.before_stop(clean_up)
    with suite:
        run = Run(args, tmp_prefix, suite)
        run.start()
        cases(check, run)
        check(run.closed or run.app.poll() is None, "the application ran to the end")
    return suite.result()


def suite_arguments(*extra):
    parser = argparse.ArgumentParser()
    for name in ("--app", "--client", "--overlay", "--site-dir", "--artifacts", *extra):
        parser.add_argument(name, required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--other-port", type=int, required=True)
    return parser.parse_args()


def all_cases(check, run):
    driver, events, programs, wid = run.driver, run.events, run.programs, run.wid
    screen = screen_size()
    time.sleep(1)  # let the page paint before the picture
    screenshot(run.args.artifacts, "1-before-entry.png")

    client_name = case_entry(check, driver, programs, wid, screen, run.args.artifacts)
    if client_name is None or not covers_screen(wid, screen):
        raise AssertionError("lockdown was not entered; the remaining cases need it")
    case_close_request(check, events, programs, run.app, wid)
    case_launched_client(check, events, programs, wid, client_name, run.args.artifacts)
    case_screen_share(check, events, programs, run.tmp)
    case_overlay(check, events, programs, wid)
    case_displays(check, events, screen)
    case_navigation(check, events, driver, wid, run.other_hits)
    case_exit(check, events, driver, programs, wid, screen, run.args.artifacts)
    case_reload(check, events, driver, run.reports, wid, screen)
    case_clean_shutdown(check, run)


def main():
    return run_suite(suite_arguments(), "e2e-real-lockdown-", all_cases,
                     clean_up=lambda: x("xrandr", "--delmonitor", MONITOR))


if __name__ == "__main__":
    sys.exit(main())
