#!/usr/bin/env python3
"""Screen capture through the real application under GNOME's compositor
(scripts/desktop-session --wayland, with the user's PipeWire and
WirePlumber): a program of the user's own, copied into the home folder and
started from a "terminal" (no window, no desktop entry, no unit), asks the
compositor for a cast of its monitor through org.gnome.Mutter.ScreenCast and
reads the frames over PipeWire. The page animates, so frames flow.

Before the test the program is listed and keeps lockdown from starting;
started during the test it is reported as "screen-share-app" and its capture
ends within one watch period."""

import argparse
import os
import shutil
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "lockdown"))
from e2e_support import Reports, Suite, stop_app, wait_until  # noqa: E402
from real_lockdown_e2e import Events, PageDriver, make_other_handler, make_site_handler  # noqa: E402

SKIP = 77
WATCH_PERIOD = 2.0
EVENT_TIMEOUT = 20
# The watch reports a capture when the registry shows it, and closes the
# program with the grace any application gets.
CLOSE_TIMEOUT = 10
CAPTURER_NAME = "screenshare"


class Capturer:
    """The user's screen-sharing program: casts the monitor and counts the
    frames it receives (it prints "node N", then "frames 1", "frames 10" …)."""

    def __init__(self, program):
        self.process = subprocess.Popen([program, "screen"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.node = None
        self.frames = 0
        self.first_frame_at = None
        self.ended_at = None
        self.errors = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_errors, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            words = line.split()
            with self.lock:
                if words[:1] == ["node"]:
                    self.node = int(words[1])
                elif words[:1] == ["frames"]:
                    self.frames = int(words[1])
                    if self.first_frame_at is None:
                        self.first_frame_at = time.monotonic()
        self.process.wait()
        with self.lock:
            self.ended_at = time.monotonic()

    def _read_errors(self):
        for line in self.process.stderr:
            self.errors.append(line.strip())

    def frames_flowed(self, count, timeout):
        return wait_until(lambda: self.frames >= count, timeout)

    def ended(self, timeout):
        return wait_until(lambda: self.ended_at is not None, timeout)

    def stop(self):
        stop_app(self.process)


def case_before_the_test(check, driver, program):
    capturer = Capturer(program)
    try:
        check(capturer.frames_flowed(10, 20), "before: the program's cast delivers frames",
              {"frames": capturer.frames, "node": capturer.node, "errors": capturer.errors})
        listed = driver.invoke("running_apps")
        entry = {"pid": capturer.process.pid, "name": CAPTURER_NAME, "closable": True}
        check(entry in (listed.get("value") or []), "before: running_apps lists the capturing program", listed)
        refused = driver.invoke("lockdown_enter")
        error = str(refused.get("error", ""))
        check(not refused.get("ok") and error.startswith("apps-running: ") and CAPTURER_NAME in error,
              "before: lockdown_enter is refused, naming it", refused)
        closed = driver.invoke("close_apps", {"pids": [capturer.process.pid], "force": False})
        check(closed.get("ok"), "before: close_apps answers", closed)
        check(capturer.ended(CLOSE_TIMEOUT), "before: close_apps ends the capturing program")
    finally:
        capturer.stop()


def enter(check, driver):
    play("click 800 500")
    wait_until(lambda: (driver.invoke("lockdown_status").get("value") or {}).get("focused") is True, 10)
    entered = driver.invoke("lockdown_enter")
    check(entered.get("ok") and entered["value"]["active"] is True, "entry: lockdown_enter succeeds", entered)
    return bool(entered.get("ok"))


def case_during_the_test(check, events, program):
    mark = events.mark()
    capturer = Capturer(program)
    try:
        check(capturer.frames_flowed(1, 20), "lockdown: the program's cast delivered frames",
              {"frames": capturer.frames, "node": capturer.node, "errors": capturer.errors})
        found = events.wait(mark, lambda e: e.get("kind") == "screen-share-app" and e.get("detail") == CAPTURER_NAME,
                            EVENT_TIMEOUT)
        check(found is not None, "lockdown: the capture is reported as screen-share-app with the program's name",
              events.since(mark))
        check(capturer.ended(CLOSE_TIMEOUT), "lockdown: the capturing program is closed")
        if capturer.first_frame_at is not None and capturer.ended_at is not None:
            took = capturer.ended_at - capturer.first_frame_at
            print(f"capture ended {took:.2f} s after its first frame ({capturer.frames} frames)")
            # One watch period, plus the grace a program gets to close itself.
            check(took <= WATCH_PERIOD + 5.0, "lockdown: the capture ended within one watch period and the grace",
                  took)
    finally:
        capturer.stop()


def play(command):
    with open(os.environ["KESTROVA_WAYLAND_INPUT"], "w") as fifo:
        fifo.write(command + "\n")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--capturer", "--site-dir", "--artifacts"):
        parser.add_argument(name, required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--other-port", type=int, required=True)
    # A second, empty PipeWire of the user's, named to the application as
    # its server (PIPEWIRE_REMOTE), while the cast flows on the session's own.
    parser.add_argument("--decoy", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)

    if not os.environ.get("WAYLAND_DISPLAY"):
        print("SKIP: needs scripts/desktop-session --wayland")
        return SKIP
    if os.getuid() == 0:
        print("FAIL: the application must run as an ordinary user (scripts/as-test-user)")
        return 1

    # The user's own program, in the user's own folder.
    program = os.path.join(os.environ["HOME"], CAPTURER_NAME)
    shutil.copy(args.capturer, program)
    os.chmod(program, 0o755)

    reports, events = Reports(), Events()
    driver = PageDriver(reports)
    other_hits = []
    suite = Suite(args.artifacts)
    check = suite.check
    with suite:
        suite.serve(args.site_port, make_site_handler(args.site_dir, reports, events, driver))
        suite.serve(args.other_port, make_other_handler(other_hits))
        suite.keep_json("events.json", lambda: events.items)
        suite.keep_session_logs("mutter.log", "pipewire.log", "wireplumber.log")
        site = f"http://127.0.0.1:{args.site_port}"
        env = dict(os.environ, KESTROVA_TEST_START_URL=f"{site}/capture.html")
        env.pop("GDK_BACKEND", None)
        if args.decoy:
            decoy = subprocess.Popen(["pipewire"], env=dict(os.environ, PIPEWIRE_CORE="decoy-0"),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            suite.on_teardown(lambda: stop_app(decoy))
            socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "decoy-0")
            if not wait_until(lambda: os.path.exists(socket), 10):
                raise AssertionError("the decoy PipeWire did not start")
            env["PIPEWIRE_REMOTE"] = "decoy-0"
        app = suite.start_app([args.app], env)
        reports.wait("ready-1", 60)
        case_before_the_test(check, driver, program)
        if not enter(check, driver):
            raise AssertionError("lockdown was not entered; the remaining cases need it")
        case_during_the_test(check, events, program)
        left = driver.invoke("lockdown_exit")
        check(left.get("ok"), "exit: lockdown_exit answers", left)
        check(app.poll() is None, "the application ran to the end")
    return suite.result()


if __name__ == "__main__":
    sys.exit(main())
