#!/usr/bin/env python3
"""kestrova: links while the site cannot be reached, end to end: the real
application in a real window under the session's X server, the test site
served here and brought up or down by the test.

Three runs, one after the other:
- launched with a link while nothing listens on the site's port: the start
  page's "We can't reach Kestrova" panel, then the site comes up and the
  linked page opens by itself;
- launched with a link while the site takes connections and drops them
  (each probe counted), a second launch hands over another link, which waits
  through several failed retries (about 20 s) and is the page that opens;
- launched without a link while nothing listens, a second launch hands over
  a link, the site comes up and the linked page opens.
Runs inside scripts/desktop-session, as the test user."""

import argparse
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import Reports, Suite, find_window, screenshot, serve, wait_until  # noqa: E402
from navigation_e2e import App, Site, accent_pixels, make_handler  # noqa: E402

# What the start page shows while it cannot reach the site: its accent
# coloured "Try again now" button (the engine's own error page has none).
PANEL_PIXELS = 2000
# Between a failed attempt of the start page and its next one.
RETRY_S = 8


class SiteServer:
    """The test site on its port: absent (nothing listens, connections are
    refused), dropping (connections are taken and closed without an answer,
    each request counted) or up."""

    def __init__(self, site, port):
        self.site = site
        self.port = port
        self.server = None
        self.lock = threading.Lock()
        self.dropping = False
        self.dropped = []  # (monotonic time, path)

    def handler(self):
        outer = self

        class Handler(make_handler(self.site, self.port, True)):
            def do_GET(self):
                if outer.dropping:
                    with outer.lock:
                        outer.dropped.append((time.monotonic(), self.path))
                    self.close_connection = True
                    return  # no answer at all: the fetch fails
                super().do_GET()

        return Handler

    def start(self, dropping=False):
        self.dropping = dropping
        if self.server is None:
            self.server = serve(self.port, self.handler())

    def stop(self):
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def dropped_since(self, since):
        with self.lock:
            return [path for t, path in self.dropped if t >= since]


def panel_shown(check, artifacts, name, what):
    screenshot(artifacts, name)
    pixels = accent_pixels(os.path.join(artifacts, name))
    check(pixels > PANEL_PIXELS, f"{what}: the start page's unreachable panel is shown", pixels)


def opened(check, site, server, args, want_path, came_up, what):
    """The linked page opens by itself once the site answers, replacing the
    start page; nothing else of the site was opened on the way."""
    loaded = site.reports.wait("deep-load", 2 * RETRY_S + 15)
    print(f"{what}: {want_path} opened {time.monotonic() - came_up:.1f}s after the site came up")
    site_url = f"http://127.0.0.1:{args.site_port}"
    check(loaded["href"] == site_url + want_path, f"{what}: the linked page opens", loaded)
    where = site.step("where")
    check(where["historyLength"] == 1, f"{what}: the start page leaves no history entry", where)
    check(loaded["taken"] == {"ok": True, "value": None}, f"{what}: the link was used up by opening its page", loaded)
    pages = [p for p in site.paths(args.site_port) if not p.startswith(("/robots.txt", "/nav.js", "/report/", "/favicon.ico"))]
    check(pages == [want_path], f"{what}: no other page of the site was opened", pages)


def run_launch_link(check, suite, site, server, args, env):
    """Launched with a link, nothing listening; the site comes up later."""
    app = App(suite, args.app, env, "launch-link", args=["kestrova:/tests/7"])
    try:
        find_window(app.process.pid)
        time.sleep(3)  # the first attempt fails at once: nothing listens
        panel_shown(check, args.artifacts, "launch-link-offline.png", "launch link, site down")
        time.sleep(RETRY_S)  # one failed retry more
        panel_shown(check, args.artifacts, "launch-link-still-offline.png", "launch link, site still down")
        server.start()
        opened(check, site, server, args, "/tests/7", time.monotonic(), "launch link")
        time.sleep(1)
        screenshot(args.artifacts, "launch-link-opened.png")
    finally:
        app.stop()
        server.stop()


def run_second_link_waits(check, suite, site, server, args, env):
    """Launched with a link while every connection is dropped; a second
    launch's link replaces it and waits through the failed retries."""
    server.start(dropping=True)
    app = App(suite, args.app, env, "second-link", args=["kestrova:/tests/7"])
    try:
        find_window(app.process.pid)
        check(wait_until(lambda: len(server.dropped_since(0)) >= 1, 15), "the start page probes the dropping site")
        time.sleep(1)
        panel_shown(check, args.artifacts, "second-link-offline.png", "launch link, site dropping")

        handed = time.monotonic()
        second = app.second_launch("kestrova:/tests/8?x=1")
        check(second.returncode == 0, "a second launch with a link ends cleanly", second.stderr)
        time.sleep(20)
        probes = server.dropped_since(handed)
        print(f"second link: {len(probes)} failed probes in the 20 s it waited")
        check(len(probes) >= 2 and set(probes) == {"/robots.txt"},
              "the second link waits through several failed retries, probing only", probes)
        panel_shown(check, args.artifacts, "second-link-after-20s.png", "second link after 20 s")

        server.dropping = False
        opened(check, site, server, args, "/tests/8?x=1", time.monotonic(), "second launch's link")
    finally:
        app.stop()
        server.stop()


def run_link_to_start_page(check, suite, site, server, args, env):
    """Launched without a link, nothing listening; a second launch's link;
    the site comes up later."""
    app = App(suite, args.app, env, "later-link")
    try:
        find_window(app.process.pid)
        time.sleep(3)
        panel_shown(check, args.artifacts, "later-link-offline.png", "no link, site down")
        second = app.second_launch("kestrova:/tests/5")
        check(second.returncode == 0, "a second launch with a link ends cleanly", second.stderr)
        time.sleep(RETRY_S + 2)
        panel_shown(check, args.artifacts, "later-link-waiting.png", "link handed to the start page, site down")
        server.start()
        opened(check, site, server, args, "/tests/5", time.monotonic(), "link handed to the start page")
    finally:
        app.stop()
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--site-dir", required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)

    env = dict(os.environ)
    env.pop("KESTROVA_TEST_START_URL", None)  # the real start page
    suite = Suite(args.artifacts)
    check = suite.check
    with suite:
        for run in (run_launch_link, run_second_link_waits, run_link_to_start_page):
            site = Site(args.site_dir, Reports())
            server = SiteServer(site, args.site_port)
            try:
                run(check, suite, site, server, args, env)
            except AssertionError as e:
                check(False, f"{run.__name__}: {e}")
                screenshot(args.artifacts, f"failure-{run.__name__}.png")
            finally:
                server.stop()
    return suite.result()

if __name__ == "__main__":
    sys.exit(main())
