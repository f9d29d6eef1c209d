#!/usr/bin/env python3
"""Start-up benchmark: alternates the floor (a bare WebKitGTK window) and the
application, each until the same local page reports that it has loaded; the
application takes its real way there, through its start page (which asks
for the start URL and probes the site) unless --direct is given. Prints the
median start time with its range, the UI process's peak resident memory
(VmHWM) for both and their ratios; then one first launch of each with a
fresh home (no web data, no caches of the engine's), beside the warm ones.
Last, a page's round trip to the UI process: lockdown_status through the
bridge against the two bare channels of bridge_floor (a POST to a custom
scheme, a script message with a reply), each in ten samples per launch over
alternated launches, as medians with their ranges and the ratios.
Runs inside scripts/desktop-session."""

import argparse
import json
import os
import statistics
import shutil
import subprocess
import sys
import tempfile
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


def spread(values):
    return statistics.median(values), min(values), max(values)


def fresh_home_env(base_env, root):
    """The environment of a first launch: a new, empty home and XDG folders."""
    env = dict(base_env)
    for name, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                      ("XDG_CACHE_HOME", "cache")):
        path = os.path.join(root, sub)
        os.makedirs(path, exist_ok=True)
        env[name] = path
    return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--floor", required=True)
    parser.add_argument("--bridge-floor", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--page-dir", required=True)
    parser.add_argument("--port", type=int, required=True, help="the port kestrova_bench was built for")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--rounds", type=int, default=1000, help="page calls per launch and channel")
    parser.add_argument("--rt-launches", type=int, default=3, help="launches of each for the round trips")
    parser.add_argument("--direct", action="store_true",
                        help="open the benchmark page directly instead of through the start page (a test hook)")
    args = parser.parse_args()

    state = State()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(args.page_dir, state))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    page = f"http://127.0.0.1:{args.port}/bench.html"
    app_env = dict(os.environ)
    if args.direct:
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

    # First launches: each program once with a home of its own that nothing
    # has used yet.
    first = {}
    for name, cmd, env in (("floor", [args.floor, page], os.environ), ("kestrova", [args.app], app_env)):
        root = tempfile.mkdtemp(prefix=f"kestrova-bench-first-{name}-")
        try:
            first[name], _, _ = run_once(cmd, fresh_home_env(env, root), state)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    bridge, post, message, info, sign = [], [], [], [], []
    app_rt_env = dict(os.environ, KESTROVA_TEST_START_URL=f"{page}?rt={args.rounds}")
    for _ in range(args.rt_launches):
        _, _, rt = run_once([args.app], app_rt_env, state, want_roundtrip=True)
        bridge += rt["bridge"]
        info += rt["shell_info"]
        sign += rt["secure_sign"]
        _, _, rt = run_once([args.bridge_floor, f"{page}?floor={args.rounds}"], os.environ, state, want_roundtrip=True)
        post += rt["post"]
        message += rt["message"]
    server.shutdown()

    ft, at = spread(floor_times), spread(app_times)
    fr, ar = statistics.median(floor_rss), statistics.median(app_rss)
    way = "directly (test hook)" if args.direct else "through the start page"
    print(f"runs: {args.runs} of each, alternated; kestrova {way}")
    print(f"start -> page loaded  floor {ft[0] * 1000:.0f} ms [{ft[1] * 1000:.0f}-{ft[2] * 1000:.0f}]   "
          f"kestrova {at[0] * 1000:.0f} ms [{at[1] * 1000:.0f}-{at[2] * 1000:.0f}]   ratio {at[0] / ft[0]:.2f}")
    print(f"first launch, fresh home: floor {first['floor'] * 1000:.0f} ms   kestrova {first['kestrova'] * 1000:.0f} ms"
          f"   ratio {first['kestrova'] / first['floor']:.2f} (one launch each)")
    print(f"UI process VmHWM      floor {fr / 1024:.1f} MiB  kestrova {ar / 1024:.1f} MiB  ratio {ar / fr:.2f}")
    b, p, m = spread(bridge), spread(post), spread(message)
    print(f"page -> UI process round trip, ms per call, median [min-max] of {len(bridge)} samples of "
          f"{max(1, args.rounds // 10)} calls:")
    print(f"  lockdown_status through the bridge  {b[0]:.3f} [{b[1]:.3f}-{b[2]:.3f}]")
    i, g = spread(info), spread(sign)
    print(f"  shell_info through the bridge       {i[0]:.3f} [{i[1]:.3f}-{i[2]:.3f}]   /POST floor {i[0] / p[0]:.2f}")
    print(f"  secure_sign through the bridge      {g[0]:.3f} [{g[1]:.3f}-{g[2]:.3f}]   /POST floor {g[0] / p[0]:.2f}")
    print(f"  floor, custom-scheme POST           {p[0]:.3f} [{p[1]:.3f}-{p[2]:.3f}]   bridge/floor {b[0] / p[0]:.2f}")
    print(f"  floor, script message with reply    {m[0]:.3f} [{m[1]:.3f}-{m[2]:.3f}]   bridge/floor {b[0] / m[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
