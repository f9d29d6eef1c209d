#!/usr/bin/env python3
"""The application end to end: a real window under the session's X server,
pages of a local test site served here, results reported back by the pages.

Runs inside scripts/desktop-session. Checks the identity global, the command
bridge from a site page, that another origin (an outside host's page in the
window, which gets neither bridge nor identity; a cross-origin iframe; a
sandboxed iframe) can call no command and gets no event, and that a second
launch ends at once and brings the minimised window back."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import (Reports, Suite, find_window, is_viewable, make_certificate, screenshot,  # noqa: E402
                         serve_tls, set_page_ports, site_handler, wait_until, x)  # noqa: E402

COMMANDS = [
    "lockdown_enter", "lockdown_exit", "lockdown_status", "secure_get", "secure_set", "secure_remove",
    "secure_sign", "secure_environment", "shell_info", "shell_start_url", "shell_take_deep_link",
    "shell_open_external", "running_apps", "close_apps", "levels_full", "levels_restore",
]


def make_handler(site_dir, reports):
    class Handler(site_handler(site_dir, cross_origin=True)):
        def do_GET(self):
            if self.path == "/events-sent":
                body = b"yes" if reports.events_sent else b"no"
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            super().do_GET()

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if self.path.startswith("/report/"):
                try:
                    data = json.loads(body)
                except ValueError:
                    data = body.decode(errors="replace")
                reports.put(self.path[len("/report/"):], data)
            self.send_response(204)
            self.end_headers()

    return Handler


def check_identity(check, where, identity, site):
    check(identity.get("present"), f"{where}: __KESTROVA_DESKTOP__ present", identity)
    check(identity.get("frozen") and not identity.get("replaced"), f"{where}: identity frozen, not replaceable", identity)
    check(identity.get("site") == site and identity.get("version") == "1.0.0" and identity.get("build") == 7
          and identity.get("os") == "linux", f"{where}: identity values", identity)


def is_error(result, fragment=None):
    return (not result.get("ok")) and isinstance(result.get("error"), str) and (
        fragment is None or fragment in result["error"])


def check_site(check, site, site_url):
    check(site["bridge"] and site["bridgeFrozen"], "site: bridge present and frozen", site)
    commands = site["commands"]
    status = commands["lockdown_status"]
    check(status.get("ok") and status.get("value") == {"active": False, "fullscreen": False, "focused": True},
          "site: lockdown_status answers the window's state", status)
    def value(name):
        result = commands.get(name, {})
        return result.get("value") if result.get("ok") else ("error", result.get("error"))

    expected = {
        "secure_get": None, "secure_set": None, "secure_remove": None,
        "shell_take_deep_link": None, "levels_full": None, "levels_restore": None,
        "shell_start_url": site_url + "/login",
    }
    for name, want in expected.items():
        check(value(name) == want, f"site: {name} answers", commands.get(name))
    check(value("secure_sign") == ("error", "invalid nonce"), "site: secure_sign checks its input", commands.get("secure_sign"))
    info = value("shell_info")
    check(info == {"appVersion": "2.0.0", "os": "linux", "site": site_url, "keyConfigured": True}, "site: shell_info", info)
    report = value("secure_environment")
    check(isinstance(report, dict) and list(report) == ["appVersion", "os", "keyConfigured", "lockdown", "displays",
                                                       "virtualMachine", "remoteAccess", "displayServer",
                                                       "ptraceScope", "userNamespaces", "session", "nestedDisplay",
                                                       "assistiveTools"]
          and report["displays"] >= 1 and report["displayServer"] == "x11" and report["session"] == "desktop"
          and report["nestedDisplay"] is False, "site: secure_environment", report)
    check(isinstance(value("running_apps"), list), "site: running_apps lists", commands.get("running_apps"))
    check(isinstance(value("close_apps"), list), "site: close_apps answers", commands.get("close_apps"))
    opened = commands.get("shell_open_external", {})
    check(opened == {"ok": True, "value": None}, "site: shell_open_external answers null", opened)
    edge = site["edge"]
    check(is_error(edge["wrongCase"], "not found") and is_error(edge["trailingSpace"], "not found"),
          "site: names differing in case or by a space are not commands", edge)
    check(is_error(edge["setWithoutValue"], "`value`"), "site: secure_set without value", edge["setWithoutValue"])
    check(is_error(edge["tsNegative"], "`ts`") and is_error(edge["tsFraction"], "`ts`"), "site: ts -1 and 1.5", edge)
    check(is_error(edge["closeWithoutForce"], "`force`"), "site: close_apps without force", edge["closeWithoutForce"])
    check(edge["storedSecret"] == {"ok": True, "value": "v \u00e9"}, "site: a secret stored and read back", edge["storedSecret"])
    signature = edge["signature"].get("value", "")
    check(edge["signature"].get("ok") and len(signature) == 64 and all(c in "0123456789abcdef" for c in signature),
          "site: a request signed", edge["signature"])
    bad = edge["notJsonArgs"]
    check(bad.get("ok") and bad["value"]["status"] == 400, "site: arguments that are not JSON", bad)


def install_link_handler(tmp):
    """Makes a program of the test the session's handler of https links, as
    a user's browser is: a desktop entry in the session's data folder and
    the default in its mimeapps.list. The program writes each link it is
    given to a file, which the test reads."""
    opened = os.path.join(tmp, "opened-links")
    program = os.path.join(tmp, "record-link")
    with open(program, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> {opened}\n')
    os.chmod(program, 0o755)
    os.chmod(tmp, 0o755)
    data = os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share")
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.expanduser("~/.config")
    os.makedirs(os.path.join(data, "applications"), exist_ok=True)
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(data, "applications", "e2e-link-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Link recorder\nNoDisplay=true\n"
                f"Exec={program} %u\nMimeType=x-scheme-handler/https;\n")
    with open(os.path.join(config, "mimeapps.list"), "a") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=e2e-link-recorder.desktop\n")
    return opened


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except OSError:
        return []


def check_refused(check, where, calls):
    for name in COMMANDS:
        result = calls.get(name, {})
        readable = result.get("ok") and result["value"]["status"] == 200
        check(not readable, f"{where}: {name} refused", result)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--site-dir", required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--other-port", type=int, required=True)
    parser.add_argument("--outside-port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    set_page_ports(SITE=args.site_port, OTHER=args.other_port, OUTSIDE=args.outside_port)
    os.makedirs(args.artifacts, exist_ok=True)

    reports = Reports()
    handler = make_handler(args.site_dir, reports)
    suite = Suite(args.artifacts)
    check = suite.check
    tmp = tempfile.mkdtemp(prefix="kestrova-e2e-")
    suite.on_teardown(lambda: shutil.rmtree(tmp, ignore_errors=True))
    suite.on_failure(lambda: screenshot(args.artifacts, "failure.png"))
    with suite:
        cert, key = make_certificate(tmp)
        suite.serve(args.site_port, handler)
        suite.serve(args.other_port, handler)
        suite.own(serve_tls(args.outside_port, handler, cert, key))
        site = f"http://127.0.0.1:{args.site_port}"
        opened_links = install_link_handler(tmp)
        env = dict(os.environ, KESTROVA_TEST_START_URL=f"{site}/site.html", KESTROVA_TEST_TLS_CERT=cert,
                   KESTROVA_TEST_TLS_HOST="localhost")
        app = suite.start_app([args.app], env)
        site_result = reports.wait("site", 30)
        check_identity(check, "site", site_result["identity"], site)
        check_site(check, site_result, site)
        check(wait_until(lambda: "https://example.com/" in read_lines(opened_links), 10),
              "site: shell_open_external hands the link to the session's https handler", read_lines(opened_links))

        for kind in ("cross", "sandboxed"):
            frame = reports.wait(f"frame-{kind}", 15)
            check(frame["ownBridge"] == "undefined" and frame["ownIdentity"] == "undefined",
                  f"{kind} frame: no bridge or identity injected", frame)
            check(frame["parentBridge"] == "unreachable", f"{kind} frame: the top page's bridge is out of reach", frame)
            check_refused(check, f"{kind} frame", frame["calls"])
        check(reports.wait("frame-sandboxed", 1)["origin"] == "null", "sandboxed frame has an opaque origin")

        wid = find_window(app.pid)
        screenshot(args.artifacts, "site-page.png")

        reports.events_sent = True
        app.send_signal(signal.SIGUSR2)
        events = reports.wait("site-events", 15)
        kinds = sorted(e[1]["kind"] for e in events if e[0] == "lockdown://event")
        check(kinds == ["displays", "focus-returned"] and all(len(e[1]) == 4 for e in events),
              "site: both events received, forged one ignored", events)
        focus = [e[1] for e in events if e[1].get("kind") == "focus-returned"]
        check(focus and focus[0]["detail"] == 'e2e "quoted"' and focus[0]["awayMs"] == 5, "site: event payload", focus)

        # The site page now navigates to an outside host's page.
        reports.events_sent = False
        other = reports.wait("other", 30)
        check(not other["bridge"] and other["identity"] == {"present": False},
              "outside page: neither bridge nor identity", other)
        check_refused(check, "outside page", other["calls"])
        screenshot(args.artifacts, "other-origin.png")
        reports.events_sent = True
        app.send_signal(signal.SIGUSR2)
        check(reports.wait("other-events", 15) == [], "other origin: no event delivered", reports.stages["other-events"])

        # A second launch ends at once and brings the minimised window back.
        x("xdotool", "windowminimize", "--sync", wid)
        check(wait_until(lambda: not is_viewable(wid), 5), "window minimised before the second launch")
        screenshot(args.artifacts, "minimised.png")
        started = time.monotonic()
        second = subprocess.run([args.app], env=env, capture_output=True, text=True, timeout=20)
        took = time.monotonic() - started
        check(second.returncode == 0, "second launch exits cleanly", second.stderr)
        print(f"second launch ended after {took:.2f}s")
        check(wait_until(lambda: is_viewable(wid), 5), "window visible again after the second launch")
        check(wait_until(lambda: x("xdotool", "getactivewindow").stdout.strip() == str(int(wid)), 5),
              "window focused after the second launch")
        check(app.poll() is None, "first instance still running")
        time.sleep(1)  # let the window repaint before the picture
        screenshot(args.artifacts, "after-second-launch.png")
    return suite.result()


if __name__ == "__main__":
    sys.exit(main())
