#!/usr/bin/env python3
"""The start page, the navigation policy, links that leave the application and
kestrova: links, end to end: the real application in a real window under the
session's X server, a local test site served here, results reported by the
pages, clicks made with xdotool and links handed to a recording handler that
stands in for the desktop's default browser and mail program.

Three runs of the application, one after the other:
- site down at launch: the offline panel, a probe redirected where the
  start page's content policy does not let it go, then the site answers and
  the sign-in page opens by itself (links while the site is down:
  launch_links_e2e.py);
- the real start page: the sign-in page with no history entry left behind,
  then kestrova: links from a second launch, navigated and announced;
- a page of links: other hosts, target=_blank, window.open and mailto go to
  the default handler; during lockdown they are refused and reported."""

import argparse
import itertools
import json
import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import (LinkRecorder, Reports, Suite, client_windows, find_window, screenshot,  # noqa: E402
                         set_page_ports, site_handler, wait_until, x)

ACCENT = "#ec4899"  # the start page's accent colour: the "Try again now" button


class Site:
    """What the test site serves and what it has seen."""

    def __init__(self, site_dir, reports):
        self.site_dir = site_dir
        self.reports = reports
        self.lock = threading.Lock()
        self.seen = []  # (port, path) of every GET
        self.robots = "ok"  # "ok", "hold" or a URL to redirect to
        self.robots_arrived = threading.Event()
        self.robots_release = threading.Event()
        self.steps = queue.Queue()
        self.step_ids = itertools.count(1)

    def saw(self, port, path):
        with self.lock:
            self.seen.append((port, path))

    def count(self, port, path_prefix):
        with self.lock:
            return sum(1 for p, path in self.seen if p == port and path.startswith(path_prefix))

    def paths(self, port):
        with self.lock:
            return [path for p, path in self.seen if p == port]

    def step(self, do, timeout=15, **args):
        """Has the page shown carry out a step; answers what it reported."""
        sid = f"step-{next(self.step_ids)}-{do}"
        self.steps.put(dict(args, id=sid, do=do))
        return self.reports.wait(sid, timeout)


def make_handler(site, port, is_site):
    class Handler(site_handler(site.site_dir, cross_origin=True)):
        def answer(self, status, body=b"", content_type="text/plain", headers=()):
            try:
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the page went away meanwhile

        def do_GET(self):
            if self.path != "/next":
                site.saw(port, self.path)
            if not is_site:
                self.answer(200, b"<!doctype html><title>elsewhere</title>another host", "text/html")
                return
            if self.path == "/next":
                try:
                    step = site.steps.get_nowait()
                except queue.Empty:
                    step = None
                self.answer(200, json.dumps(step).encode(), "application/json")
                return
            if self.path == "/robots.txt":
                mode = site.robots
                if mode == "hold":
                    site.robots_arrived.set()
                    site.robots_release.wait(20)
                elif mode != "ok":
                    self.answer(302, headers=[("Location", mode)])
                    return
                self.answer(200, b"User-agent: *\n")
                return
            if self.path == "/login":
                self.path = "/login.html"
            elif self.path.startswith("/tests/"):
                self.path = "/deep.html"
            super().do_GET()

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if is_site and self.path.startswith("/report/"):
                try:
                    data = json.loads(body)
                except ValueError:
                    data = body.decode(errors="replace")
                site.reports.put(self.path[len("/report/"):], data)
            self.send_response(204)
            self.end_headers()

    return Handler


def accent_pixels(path):
    """How many pixels of a screenshot have the start page's accent colour."""
    out = x("/usr/bin/convert", path, "-fuzz", "4%", "-fill", "black", "+opaque", ACCENT,
            "-fill", "white", "-opaque", ACCENT, "-format", "%[fx:round(mean*w*h)]", "info:").stdout
    try:
        return int(out.strip())
    except ValueError:
        return -1


def click(wid, point):
    x("xdotool", "mousemove", "--window", wid, str(point["x"]), str(point["y"]), "click", "1")


class App:
    """One run of the application; later launches reach it as second launches."""

    def __init__(self, suite, path, env, name, args=()):
        self.suite = suite
        self.path = path
        self.env = env
        self.name = name
        self.process = suite.start_app([path, *args], env, log=f"app-{name}.log")

    def second_launch(self, *args):
        return subprocess.run([self.path, *args], env=self.env, capture_output=True, text=True, timeout=20)

    def stop(self):
        screenshot(self.suite.artifacts, f"end-{self.name}.png")
        self.suite.stop_app()


def run_offline_start(check, suite, site, args, env, start_site):
    """Site down at launch; a probe refused by the start page's policy; the
    site answers and its sign-in page opens by itself."""
    site_url = f"http://127.0.0.1:{args.site_port}"
    app = App(suite, args.app, env, "offline")
    try:
        find_window(app.process.pid)
        time.sleep(3)  # the first attempt fails at once: nothing listens
        shot = os.path.join(args.artifacts, "offline-panel.png")
        screenshot(args.artifacts, "offline-panel.png")
        check(accent_pixels(shot) > 2000, "site down at launch: the offline panel is shown", accent_pixels(shot))

        # The site comes up, but its probe answer redirects to a host the
        # start page may not connect to: the fetch is refused, still offline.
        site.robots = f"http://127.0.0.2:{args.refused_port}/robots.txt"
        start_site()
        came_up = time.monotonic()
        check(wait_until(lambda: site.count(args.site_port, "/robots.txt") >= 1, 15),
              "offline: the start page tries again by itself")
        print(f"first retry reached the site {time.monotonic() - came_up:.1f}s after it came up")
        time.sleep(2)
        screenshot(args.artifacts, "offline-refused-probe.png")
        check(accent_pixels(os.path.join(args.artifacts, "offline-refused-probe.png")) > 2000,
              "probe redirected outside the start page's connect-src: still offline")
        check(site.count(args.site_port, "/login") == 0, "probe refused: the site is not opened")

        # Redirected to an allowed host: reachable, the site opens.
        site.robots = f"http://127.0.0.1:{args.other_port}/robots.txt"
        allowed = time.monotonic()
        login = site.reports.wait("login", 25)
        print(f"the site opened {time.monotonic() - allowed:.1f}s after its probe was let through")
        check(login["href"] == f"{site_url}/login", "the sign-in page opens once the site answers", login)
        check(site.count(args.other_port, "/robots.txt") >= 1, "the probe follows a redirect to an allowed host")
        check(site.count(args.refused_port, "/") == 0, "the start page never reached the refused host",
              site.paths(args.refused_port))
        time.sleep(1)
        screenshot(args.artifacts, "site-after-offline.png")
    finally:
        app.stop()
        site.robots = "ok"


def run_start_page(check, suite, site, args, env):
    """The real start page, then kestrova: links from second launches."""
    site_url = f"http://127.0.0.1:{args.site_port}"
    robots_before = site.count(args.site_port, "/robots.txt")
    login_before = site.count(args.site_port, "/login")
    site.robots = "hold"
    app = App(suite, args.app, env, "start")
    try:
        # Caught while its probe waits for the site's answer.
        check(site.robots_arrived.wait(20), "the start page probes the site")
        find_window(app.process.pid)
        time.sleep(1)
        screenshot(args.artifacts, "start-page.png")
        check(0 <= accent_pixels(os.path.join(args.artifacts, "start-page.png")) < 2000,
              "the start page shows that it is opening the site, not the offline panel")
        site.robots_release.set()
        login = site.reports.wait("login", 20)
        check(login["href"] == f"{site_url}/login", "the start page opens the sign-in page", login)
        check(login["historyLength"] == 1, "the start page leaves no history entry", login)
        check(site.count(args.site_port, "/robots.txt") == robots_before + 1, "one probe of /robots.txt")
        time.sleep(1)
        screenshot(args.artifacts, "site-login.png")

        site.step("back")
        time.sleep(3)
        where = site.step("where")
        check(where["loadId"] == login["loadId"] and where["href"] == f"{site_url}/login",
              "going back does not return to the start page", where)
        check(site.count(args.site_port, "/login") == login_before + 1 and
              site.count(args.site_port, "/robots.txt") == robots_before + 1,
              "going back loads nothing", site.paths(args.site_port))

        # A page that has not asked for links: the window goes to the page.
        second = app.second_launch("kestrova:/tests/7")
        check(second.returncode == 0, "a second launch with a link ends cleanly", second.stderr)
        loaded = site.reports.wait("deep-load", 20)
        check(loaded["href"] == f"{site_url}/tests/7", "a link navigates a page that has not asked", loaded)
        check(loaded["taken"] == {"ok": True, "value": "kestrova://tests/7"}, "the page takes the link", loaded)

        # That page has asked: the next link is announced, not navigated to.
        second = app.second_launch("kestrova:/tests/8?x=1")
        check(second.returncode == 0, "another second launch ends cleanly", second.stderr)
        event = site.reports.wait("deep-event", 20)
        check(event["payload"] is None and event["taken"] == {"ok": True, "value": "kestrova://tests/8?x=1"},
              "a page that asked gets shell://deep-link and takes the link", event)
        check(event["loadId"] == loaded["loadId"] and site.count(args.site_port, "/tests/8") == 0,
              "the page that asked stays", event)
    finally:
        site.robots_release.set()
        app.stop()
        site.robots = "ok"


def run_links(check, suite, site, args, env, recorder):
    """Links that leave the application, outside and during lockdown."""
    other = f"http://localhost:{args.other_port}"
    app = App(suite, args.app, dict(env, KESTROVA_TEST_START_URL=f"http://127.0.0.1:{args.site_port}/links.html"),
              "links")
    try:
        page = site.reports.wait("links", 20)
        rects = page["rects"]
        wid = find_window(app.process.pid)
        time.sleep(1)
        screenshot(args.artifacts, "links-page.png")
        windows = client_windows()
        other_before = len(site.paths(args.other_port))

        cases = [
            ("other", f"{other}/away?from=link", "a link to another host"),
            ("blank", f"{other}/blank?from=target", "a target=_blank link to another host"),
            ("popup", f"{other}/popup?from=open", "window.open of another host"),
            ("mail", "mailto:someone@example.com?subject=Hello", "a mailto link"),
        ]
        for element, url, what in cases:
            click(wid, rects[element])
            check(wait_until(lambda: url in recorder.opened(), 10), f"{what} goes to the default handler",
                  recorder.opened())
            time.sleep(1)
            where = site.step("where")
            check(where["loadId"] == page["loadId"], f"{what}: the window stays on its page", where)
            check(client_windows() == windows, f"{what}: no window opened",
                  [windows, client_windows()])
        check(site.reports.wait("popup-returned", 5) == {"isNull": True}, "window.open answers null")
        check(sorted(recorder.opened()) == sorted(url for _, url, _ in cases), "each link opened once",
              recorder.opened())
        check(site.paths(args.other_port)[other_before:] == [], "the window requests nothing from the other host",
              site.paths(args.other_port)[other_before:])

        # During lockdown: refused, one event each with the host, nothing opened.
        entered = site.step("lockdown", timeout=30)
        check(entered.get("ok"), "lockdown_enter succeeds", entered)
        check(wait_until(lambda: site.step("status")["value"]["active"], 10), "lockdown is active")
        rects = site.step("rects")["rects"]
        opened_before = recorder.opened()
        expected_events = []
        for element, detail in [("other", "localhost"), ("blank", "localhost"), ("popup", "localhost"),
                                ("mail", "mailto")]:
            click(wid, rects[element])
            expected_events.append(detail)

            def blocked():
                return [e.get("detail") for e in site.step("events") if e.get("kind") == "navigation-blocked"]
            check(wait_until(lambda: len(blocked()) >= len(expected_events), 10),
                  f"lockdown: {element} is reported")
            time.sleep(1)
            check(blocked() == expected_events, f"lockdown: {element} gives exactly one event with its host",
                  blocked())
        time.sleep(1)
        screenshot(args.artifacts, "links-lockdown.png")
        check(recorder.opened() == opened_before, "lockdown: nothing is opened", recorder.opened())
        check(site.step("where")["loadId"] == page["loadId"], "lockdown: the window stays on its page")
        check(client_windows() == windows, "lockdown: no window opened",
              [windows, client_windows()])
    finally:
        app.stop()


def run_unreachable_link(check, suite, site, args, env, recorder):
    """A link to a host that does not answer is handed over all the same."""
    app = App(suite, args.app, dict(env, KESTROVA_TEST_START_URL=f"http://127.0.0.1:{args.site_port}/links.html"),
              "unreachable")
    url = "https://unreachable.invalid/page?q=1"
    try:
        page = site.reports.wait("links", 20)
        click(find_window(app.process.pid), page["rects"]["unreachable"])
        check(wait_until(lambda: url in recorder.opened(), 10),
              "a link to a host that does not answer goes to the default handler", recorder.opened())
        time.sleep(2)
        check(site.step("where")["loadId"] == page["loadId"],
              "a link to a host that does not answer: the window stays on its page")
    finally:
        app.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--site-dir", required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--other-port", type=int, required=True)
    parser.add_argument("--refused-port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    set_page_ports(SITE=args.site_port, OTHER=args.other_port, REFUSED=args.refused_port)
    os.makedirs(args.artifacts, exist_ok=True)

    reports = Reports()
    site = Site(args.site_dir, reports)
    suite = Suite(args.artifacts)
    check = suite.check
    recorder = LinkRecorder()
    suite.on_teardown(recorder.remove)
    with suite:
        suite.serve(args.other_port, make_handler(site, args.other_port, False))
        suite.serve(args.refused_port, make_handler(site, args.refused_port, False), host="127.0.0.2")
        site_server = []

        def start_site():
            if not site_server:
                site_server.append(suite.serve(args.site_port, make_handler(site, args.site_port, True)))

        env = dict(os.environ, **recorder.env)
        env.pop("KESTROVA_TEST_START_URL", None)
        # Each run on its own: one that fails does not keep the others from running.
        for run in (lambda: run_offline_start(check, suite, site, args, env, start_site),
                    lambda: start_site() or run_start_page(check, suite, site, args, env),
                    lambda: run_links(check, suite, site, args, env, recorder),
                    lambda: run_unreachable_link(check, suite, site, args, env, recorder)):
            reports.stages.clear()
            try:
                run()
            except AssertionError as e:
                check(False, str(e))
    return suite.result()

if __name__ == "__main__":
    sys.exit(main())
