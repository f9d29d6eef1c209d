#!/usr/bin/env python3
"""The kestrova: scheme as the package registers it, without installing the
package system-wide: the package is unpacked into a temporary root, the
desktop database is updated there and XDG_DATA_DIRS and PATH point there.

Checks that xdg-mime names our entry as the scheme's handler; that xdg-open
of a link starts the packaged application, whose window class is the
entry's StartupWMClass; and that gio open of a link reaches a running copy
of the application built for a local site: the packaged executable, started
by the desktop entry, hands the link over and ends, and the running window
shows the linked page of the site, which reports in through the bridge.

Runs inside scripts/desktop-session (X server, window manager, session bus)."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from package_support import (APP_ID, Reports, Suite, find_deb, make_site_handler, read_desktop_entry, screenshot,
                             unpack, wait_until)


def run(cmd, env, timeout=20):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)


def processes_running(exe):
    """Pids whose executable is EXE."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == exe:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def poll(fn, timeout):
    """FN's answer once it is non-empty, or the last (empty) answer after TIMEOUT seconds."""
    found = []

    def probe():
        found[:] = fn()
        return bool(found)

    wait_until(probe, timeout)
    return found


def windows_of(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Kestrova$"],
                         capture_output=True, text=True).stdout.split()
    return out


def wm_class(wid):
    out = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], capture_output=True, text=True).stdout
    # WM_CLASS(STRING) = "instance", "class"
    return [part.strip().strip('"') for part in out.split("=", 1)[1].split(",")] if "=" in out else []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb-dir", required=True)
    parser.add_argument("--app", required=True, help="the application built for the local site")
    parser.add_argument("--site-dir", required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    suite = Suite(args.artifacts)
    check = suite.check
    root = tempfile.mkdtemp(prefix="kestrova-pkg-root.")
    packaged = os.path.join(root, "usr/bin/kestrova")

    def remove_root():
        for pid in processes_running(packaged):
            os.kill(pid, 9)
        shutil.rmtree(root, ignore_errors=True)

    suite.on_teardown(remove_root)
    suite.on_failure(lambda: screenshot(args.artifacts, "failure.png"))
    with suite:
        unpack(find_deb(args.deb_dir), root)
        share = os.path.join(root, "usr/share")
        updated = subprocess.run(["update-desktop-database", os.path.join(share, "applications")],
                                 capture_output=True, text=True)
        check(updated.returncode == 0, "update-desktop-database in the temporary root", updated.stderr)

        # As after installing: our data directory first, the system's after it.
        env = dict(os.environ, XDG_DATA_DIRS=f"{share}:/usr/share", PATH=f"{root}/usr/bin:{os.environ['PATH']}")
        entry = read_desktop_entry(os.path.join(share, "applications", f"{APP_ID}.desktop"))

        handler = run(["xdg-mime", "query", "default", "x-scheme-handler/kestrova"], env).stdout.strip()
        check(handler == f"{APP_ID}.desktop", "xdg-mime names our entry for x-scheme-handler/kestrova", handler)
        without = run(["xdg-mime", "query", "default", "x-scheme-handler/kestrova"],
                      dict(env, XDG_DATA_DIRS="/usr/share")).stdout.strip()
        # The control: without our data directory no handler is named, unless
        # the package itself is installed on this machine.
        installed = os.path.exists(f"/usr/share/applications/{APP_ID}.desktop")
        if installed:
            print(f"note: the package is installed on this machine ({without}); the control case is skipped")
        else:
            check(without == "", "without the package no handler is named (control)", without)
        gio_default = run(["gio", "mime", "x-scheme-handler/kestrova"], env).stdout
        check(f"{APP_ID}.desktop" in gio_default.splitlines()[0] if gio_default else False,
              "GIO's default for the scheme is our entry", gio_default)

        reports = Reports()
        suite.serve(args.site_port, make_site_handler(args.site_dir, reports))

        # 1. Nothing running: xdg-open starts the packaged application. Without
        # a desktop environment xdg-open runs the entry's command itself and
        # waits for it.
        opener_log = open(os.path.join(args.artifacts, "xdg-open.log"), "w")
        suite.on_teardown(opener_log.close)
        opener = subprocess.Popen(["xdg-open", "kestrova:/tests/7"], env=env, stdout=opener_log,
                                  stderr=subprocess.STDOUT)
        started = poll(lambda: processes_running(packaged), 15)
        check(started, "xdg-open started the packaged executable")
        if started:
            wids = poll(lambda: windows_of(started[0]), 20)
            check(wids, "the packaged application opened its window")
            if wids:
                check(wm_class(wids[0]) == [entry["StartupWMClass"]] * 2,
                      "window class (instance and class) equals the entry's StartupWMClass", wm_class(wids[0]))
                time.sleep(1.5)  # the start page, drawn
                screenshot(args.artifacts, "started-by-xdg-open.png")
            for pid in started:
                os.kill(pid, 15)
            check(wait_until(lambda: not processes_running(packaged), 10), "packaged application stopped")
        try:
            opener.wait(10)
        except subprocess.TimeoutExpired:
            opener.kill()
            check(False, "xdg-open ended with the application")

        # 2. The application for the local site runs; gio open hands it the link.
        app = suite.start_app([args.app], dict(os.environ))
        login = reports.wait("login", 30)
        check(login.get("page") == "/login", "the local application shows the site's sign-in page", login)
        link_started = time.monotonic()
        opened = run(["gio", "open", "kestrova:/tests/7"], env)
        check(opened.returncode == 0, "gio open kestrova:/tests/7 succeeds", opened.stderr)
        page = reports.wait("tests-7", 20)
        print(f"linked page reported {time.monotonic() - link_started:.2f}s after gio open")
        check(page.get("page") == "/tests/7" and page.get("link") == "kestrova://tests/7",
              "the running window shows /tests/7 and the page takes the link", page)
        check(page.get("info", {}).get("site") == f"http://127.0.0.1:{args.site_port}",
              "the page is served to the local-site build", page.get("info"))
        check(wait_until(lambda: not processes_running(packaged), 10),
              "the packaged executable handed the link over and ended")
        check(app.poll() is None, "the running application is still running")
        time.sleep(0.5)
        screenshot(args.artifacts, "linked-page.png")
    return suite.result()


if __name__ == "__main__":
    sys.exit(main())
