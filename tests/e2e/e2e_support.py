"""Helpers shared by the end-to-end tests: reports posted by test pages, a
check counter that prints the closing line, the local test servers, X11
helpers (screenshots, finding and watching the window) and stopping the
application."""

import json
import os
import subprocess
import threading
import time
from http.server import ThreadingHTTPServer


class Reports:
    """What the test pages posted, by stage name; waiting fails early when a
    page reported a failure of its own ("<stage>-failed")."""

    def __init__(self):
        self.lock = threading.Condition()
        self.stages = {}
        self.events_sent = False

    def put(self, stage, data):
        with self.lock:
            self.stages[stage] = data
            self.lock.notify_all()

    def wait(self, stage, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while stage not in self.stages:
                failed = [s for s in self.stages if s.endswith("-failed")]
                if failed:
                    raise AssertionError(f"page failed: {self.stages[failed[0]]}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no report '{stage}' within {timeout}s (have {sorted(self.stages)})")
                self.lock.wait(left)
            return self.stages[stage]


def serve(port, handler, host="127.0.0.1"):
    server = ThreadingHTTPServer((host, port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Check:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def __call__(self, condition, what, detail=None):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL: {what}" + (f"\n  {json.dumps(detail)[:2000]}" if detail is not None else ""))
        return bool(condition)


def x(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=20)


def screenshot(artifacts, name):
    x("import", "-window", "root", os.path.join(artifacts, name))


def find_window(pid, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = x("xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Kestrova$").stdout.split()
        if out:
            return out[0]
        time.sleep(0.1)
    raise AssertionError("the window did not appear")


def is_viewable(wid):
    return "IsViewable" in x("xwininfo", "-id", wid).stdout


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def stop_app(app):
    """Ends an application process started by the test, by its pid."""
    if app is None or app.poll() is not None:
        return
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()
