#!/usr/bin/env python3
"""Start-up benchmark: alternates the floor (a bare WebKitGTK window) and the
application, each loading the same local page, until the page reports that it
has loaded. Prints the median start time, the UI process's peak resident
memory (VmHWM) for both, their ratios, and the round trip of lockdown_status
from a page. Runs inside scripts/desktop-session."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self):
        self.cond = threading.Condition()
        self.loaded = None
        self.roundtrip = None


def make_handler(page_dir, state):
    class Handler(SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=page_dir, **kw)

        def log_message(self, *a):
            pass

        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            super().end_headers()

        def do_GET(self):
            if self.path.split("?")[0] in ("/login", "/"):
                self.path = "/bench.html" + (self.path[self.path.find("?"):] if "?" in self.path else "")
            super().do_GET()

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with state.cond:
                if self.path == "/loaded":
                    state.loaded = time.monotonic()
                elif self.path == "/roundtrip":
                    state.roundtrip = json.loads(body)
                state.cond.notify_all()
            self.send_response(204)
            self.end_headers()

    return Handler


def vm_hwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def wait_for(state, attr, timeout):
    deadline = time.monotonic() + timeout
    with state.cond:
        while getattr(state, attr) is None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"timed out waiting for {attr}")
            state.cond.wait(left)
        return getattr(state, attr)


def run_once(cmd, env, state, want_roundtrip=False):
    with state.cond:
        state.loaded = None
        state.roundtrip = None
    started = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        loaded = wait_for(state, "loaded", 60)
        rss = vm_hwm_kib(proc.pid)
        roundtrip = wait_for(state, "roundtrip", 120) if want_roundtrip else None
        return loaded - started, rss, roundtrip
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--floor", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--page-dir", required=True)
    parser.add_argument("--port", type=int, required=True, help="the port kestrova_bench was built for")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--rounds", type=int, default=1000)
    parser.add_argument("--via-start-page", action="store_true",
                        help="let the application go through its start page to /login")
    args = parser.parse_args()

    state = State()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(args.page_dir, state))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    page = f"http://127.0.0.1:{args.port}/bench.html"
    app_env = dict(os.environ)
    if not args.via_start_page:
        app_env["KESTROVA_TEST_START_URL"] = page

    floor_times, floor_rss, app_times, app_rss = [], [], [], []
    # One warm-up of each so disk caches do not favour the second program.
    run_once([args.floor, page], os.environ, state)
    run_once([args.app], app_env, state)
    for _ in range(args.runs):
        t, r, _ = run_once([args.floor, page], os.environ, state)
        floor_times.append(t)
        floor_rss.append(r)
        t, r, _ = run_once([args.app], app_env, state)
        app_times.append(t)
        app_rss.append(r)

    rt_env = dict(app_env, KESTROVA_TEST_START_URL=f"{page}?rt={args.rounds}")
    _, _, rt = run_once([args.app], rt_env, state, want_roundtrip=True)
    single, batched = rt["single"], rt["batched"]
    server.shutdown()

    ft, at = statistics.median(floor_times), statistics.median(app_times)
    fr, ar = statistics.median(floor_rss), statistics.median(app_rss)
    print(f"runs: {args.runs} of each, alternated")
    print(f"start -> page loaded  floor {ft * 1000:.0f} ms   kestrova {at * 1000:.0f} ms   ratio {at / ft:.2f} (target <= 1.2)")
    print(f"UI process VmHWM      floor {fr / 1024:.1f} MiB  kestrova {ar / 1024:.1f} MiB  ratio {ar / fr:.2f} (target <= 1.1)")
    print(f"lockdown_status round trip over {len(single)} calls: mean {rt['total'] / len(single):.3f} ms; "
          f"per batch of 10: p50 {percentile(batched, 50):.3f} ms  p99 {percentile(batched, 99):.3f} ms; "
          f"single calls (page clock ~1 ms): p50 {percentile(single, 50):.1f} ms  p99 {percentile(single, 99):.1f} ms "
          f"(target p50 < 1 ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
