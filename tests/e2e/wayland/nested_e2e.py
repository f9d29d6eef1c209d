#!/usr/bin/env python3
"""A test taker runs a second compositor inside the session's own and the
application inside that one: `WLR_BACKENDS=wayland sway` inside the sway of
scripts/desktop-session --sway (a client of the outer compositor), or
`mutter --nested` inside GNOME's compositor of --wayland (a client of the
outer compositor's Xwayland). The test window would cover the inner
compositor's window only, with the real desktop beside and over it. Run as
an ordinary user.

- secure_environment says the display is nested (and a desktop session);
- lockdown_enter is refused with "nested-display: ...", naming the outer
  display;
- the same application on the session's own compositor is not nested."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "lockdown"))
from e2e_support import Reports, Suite, stop_group, wait_until  # noqa: E402
from real_lockdown_e2e import Events, PageDriver, make_other_handler, make_site_handler  # noqa: E402

SKIP = 77


def start_nested_sway(folder):
    """sway on the wayland backend, a client of the session's sway; its
    WAYLAND_DISPLAY, or None."""
    report = os.path.join(folder, "nested.env")
    config = os.path.join(folder, "nested.config")
    with open(config, "w") as out:
        out.write("xwayland disable\n"
                  f"exec sh -c 'printf \"%s\\n\" \"$WAYLAND_DISPLAY\" >{report}.tmp && mv {report}.tmp {report}'\n")
    env = dict(os.environ, WLR_BACKENDS="wayland", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
    env.pop("SWAYSOCK", None)
    log = open(os.path.join(folder, "nested-sway.log"), "w")
    process = subprocess.Popen(["sway", "-c", config], env=env, stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT, start_new_session=True)
    wait_until(lambda: os.path.exists(report) or process.poll() is not None, 20)
    if not os.path.exists(report):
        return process, None
    with open(report) as f:
        return process, f.read().strip()


def start_nested_mutter(folder):
    """GNOME's compositor nested, shown in a window of the session's
    Xwayland; its WAYLAND_DISPLAY, or None."""
    name = "kestrova-nested"
    log = open(os.path.join(folder, "nested-mutter.log"), "w")
    process = subprocess.Popen(["mutter", "--nested", "--wayland", "--no-x11", "--wayland-display", name],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
    wait_until(lambda: os.path.exists(socket) or process.poll() is not None, 20)
    return process, name if os.path.exists(socket) else None


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--site-dir", "--artifacts"):
        parser.add_argument(name, required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--other-port", type=int, required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    desktop = os.environ.get("XDG_CURRENT_DESKTOP")
    if desktop not in ("sway", "GNOME") or not os.environ.get("WAYLAND_DISPLAY"):
        print("SKIP: needs scripts/desktop-session --sway or --wayland")
        return SKIP
    if os.getuid() == 0:
        print("FAIL: the application must run as an ordinary user (scripts/as-test-user)")
        return 1

    suite = Suite(args.artifacts)
    check = suite.check
    folder = tempfile.mkdtemp(prefix="e2e-nested-")
    if desktop == "sway":
        nested, nested_display = start_nested_sway(folder)
        outer = os.environ["WAYLAND_DISPLAY"]  # a client of the outer compositor
    else:
        nested, nested_display = start_nested_mutter(folder)
        outer = os.environ["DISPLAY"]  # a client of the outer compositor's Xwayland

    def remove_nested():
        stop_group(nested)
        for name in os.listdir(folder):
            if name.endswith(".log"):
                shutil.copy(os.path.join(folder, name), args.artifacts)
        shutil.rmtree(folder, ignore_errors=True)

    suite.on_teardown(remove_nested)
    with suite:
        if not check(nested_display, f"the nested compositor runs inside the session's ({desktop})"):
            raise AssertionError("no nested compositor")
        print(f"nested compositor: {nested_display} inside {outer}")
        reports, events = Reports(), Events()
        driver = PageDriver(reports)
        suite.serve(args.site_port, make_site_handler(args.site_dir, reports, events, driver))
        suite.serve(args.other_port, make_other_handler([]))
        runs = ((nested_display, True), (os.environ["WAYLAND_DISPLAY"], False))
        for run, (display, is_nested) in enumerate(runs, 1):
            where = "nested" if is_nested else "session's own"
            if not is_nested:
                # The nested compositor is a program of the user's on the
                # session's own: it would be listed and block entry there.
                stop_group(nested)
            env = dict(os.environ, WAYLAND_DISPLAY=display,
                       KESTROVA_TEST_START_URL=f"http://127.0.0.1:{args.site_port}/lockdown.html")
            env.pop("GDK_BACKEND", None)
            if is_nested:
                # As the inner compositor's own environment has it: it runs no
                # Xwayland, and the outer one's X display would be refused on
                # its own (x-display), before the nesting is looked at.
                env.pop("DISPLAY", None)
                env.pop("XAUTHORITY", None)
            app = suite.start_app([args.app], env, log="app-%s.log" % display.replace("/", "_"))
            reports.wait(f"ready-{run}", 60)
            report = driver.invoke("secure_environment")
            print(f"{where}: secure_environment {json.dumps(report.get('value'))}")
            value = report.get("value") or {}
            check(report.get("ok") and value.get("nestedDisplay") is is_nested and value.get("session") == "desktop",
                  f"{where}: secure_environment says nestedDisplay {str(is_nested).lower()}, session desktop", report)
            listed = driver.invoke("running_apps")
            print(f"{where}: running_apps {json.dumps(listed.get('value'))}")
            entered = driver.invoke("lockdown_enter")
            print(f"{where}: lockdown_enter {json.dumps(entered)}")
            if is_nested:
                error = str(entered.get("error", ""))
                check(not entered.get("ok") and error.startswith("nested-display: ") and f"({outer})" in error,
                      "nested: lockdown_enter is refused, naming the outer display", entered)
            else:
                check(entered.get("ok") and entered["value"].get("active") is True,
                      "session's own: lockdown_enter answers active", entered)
            driver.invoke("lockdown_exit")
            check(app.poll() is None, f"{where}: the application ran to the end")
            suite.stop_app()
    return suite.result()

if __name__ == "__main__":
    sys.exit(main())
