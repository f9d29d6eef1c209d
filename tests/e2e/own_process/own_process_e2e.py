#!/usr/bin/env python3
"""What a test taker sets for the application's own process, tried as an
ordinary user would, each against a fresh start of the real application in
a real window:

- WEBKIT_INSPECTOR_HTTP_SERVER and WEBKIT_INSPECTOR_SERVER: no inspector
  server listens on the port asked for; the application logs the names it
  dropped, never their values;
- GTK_DEBUG=interactive: no GTK inspector window opens;
- LD_PRELOAD, GTK_MODULES and GIO_EXTRA_MODULES naming a library of the
  user's: its constructor never runs;
- a gtk.css of the user's making the window translucent and painting its
  background: the window stays opaque and the page looks as without it;
- a GTK module named in the user's settings.ini (gtk-modules, which GTK
  loads with the display, whatever the environment): the application ends
  itself rather than run with it;
- gdb -p of the application (where the kernel lets a user trace the user's
  own processes): the attach is refused, for the application and for its web
  processes.

Runs inside scripts/desktop-session (Xvfb, openbox) as the test user, with
the pages of the real-lockdown suite."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lockdown"))
from e2e_support import Reports, Suite, client_windows, find_window, screenshot, set_page_ports, x  # noqa: E402
from real_lockdown_e2e import Events, PageDriver, make_site_handler  # noqa: E402

READY_TIMEOUT = 60
# Long enough for an inspector window or server to appear where it would.
SETTLE = 3
# A point of the page with nothing drawn on it (the body's white).
PIXEL = (40, 500)


class Started:
    """One start of the application with extra environment variables."""

    def __init__(self, args, suite, driver, reports, name, env):
        self.name = name
        self.suite = suite
        self.log_path = os.path.join(args.artifacts, f"{name}.log")
        page = driver.page
        full = dict(os.environ, KESTROVA_TEST_START_URL=f"http://127.0.0.1:{args.site_port}/lockdown.html")
        full.update(env)
        self.process = suite.start_app([args.app], full, log=f"{name}.log")
        self.log = suite.log
        try:
            reports.wait(f"ready-{page + 1}", READY_TIMEOUT)
            self.wid = find_window(self.process.pid)
        except AssertionError:
            self.stop()
            raise AssertionError(f"{name}: the application did not show the page: {self.output()[-1500:]}") from None
        time.sleep(SETTLE)

    def output(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path) as f:
            return f.read()

    def stop(self):
        self.suite.stop_app()


def listening(port):
    out = x("ss", "-ltnH", f"sport = :{port}").stdout
    return out.strip() != ""


def windows_of(pid):
    """Names of the windows of PID the window manager shows."""
    names = []
    for wid in client_windows():
        if x("xprop", "-id", wid, "_NET_WM_PID").stdout.split("=")[-1].strip() == str(pid):
            names.append(x("xdotool", "getwindowname", str(int(wid, 16))).stdout.strip())
    return sorted(names)


def window_opacity(wid):
    """_NET_WM_WINDOW_OPACITY of the window as a fraction, 1.0 when unset."""
    out = x("xprop", "-id", str(wid), "_NET_WM_WINDOW_OPACITY").stdout
    if "=" not in out:
        return 1.0
    return int(out.split("=", 1)[1].strip()) / 0xFFFFFFFF


def pixel(wid, artifacts, name):
    """The colour (r, g, b) at PIXEL of the window, from a picture of it."""
    path = os.path.join(artifacts, f"{name}.png")
    x("import", "-window", str(wid), path)
    out = x("convert", path, "-crop", f"1x1+{PIXEL[0]}+{PIXEL[1]}", "-depth", "8", "txt:-").stdout
    for line in out.splitlines():
        if line.startswith(f"0,0:"):
            return tuple(int(v) for v in line.split("(", 1)[1].split(")", 1)[0].split(",")[:3])
    return None


def user_can_trace_own_processes():
    """Whether the kernel lets a process trace any of its user's dumpable
    processes: no Yama, or Yama's scope 0."""
    try:
        with open("/proc/sys/kernel/yama/ptrace_scope") as f:
            return f.read().strip() == "0"
    except FileNotFoundError:
        return True


def gdb_attach(pid):
    """(attached, output) of `gdb -p PID` as this user."""
    run = subprocess.run(["gdb", "-nx", "-batch", "-p", str(pid), "-ex", "detach"], capture_output=True, text=True,
                         timeout=60, stdin=subprocess.DEVNULL)
    text = run.stdout + run.stderr
    return "Operation not permitted" not in text and ("detached]" in text or "Detaching from" in text), text[-600:]


def children(pid):
    """(pid, name) of the processes whose parent is PID."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            found.append((int(entry), name))
    return found


def case_clean_start(check, args, suite, driver, reports):
    """The reference picture, and the debugger."""
    app = Started(args, suite, driver, reports, "clean", {})
    try:
        reference = pixel(app.wid, args.artifacts, "clean")
        check(reference is not None, "clean: the window's picture is read", reference)
        if not user_can_trace_own_processes():
            print("gdb: skipped, the kernel lets no user trace its own processes here (Yama)")
            return reference
        attached, out = gdb_attach(app.process.pid)
        check(not attached, "gdb -p of the application is refused", out)
        check(app.process.poll() is None, "the application still runs after the attempt")
        web = [(p, n) for p, n in children(app.process.pid) if n.startswith("WebKitWebProces")]
        check(web, "the application has a web process", children(app.process.pid))
        for pid, name in web:
            attached, out = gdb_attach(pid)
            check(not attached, f"gdb -p of the web process {pid} is refused", out)
        check(app.process.poll() is None, "the application still runs after the attempts on its web processes")
        return reference
    finally:
        app.stop()


def case_inspector_servers(check, args, suite, driver, reports):
    """Each inspector server alone: WebKit opens one of them at most."""
    for variable, port in (("WEBKIT_INSPECTOR_HTTP_SERVER", args.inspector_port),
                           ("WEBKIT_INSPECTOR_SERVER", args.remote_port)):
        app = Started(args, suite, driver, reports, variable.lower(), {variable: f"127.0.0.1:{port}"})
        try:
            check(not listening(port), f"{variable}: nothing listens on the port asked for", x("ss", "-ltnp").stdout)
            try:
                page = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5).read()[:300]
                page = page.decode(errors="replace")
            except OSError:
                page = None
            check(page is None, f"{variable}: no inspector answers on the port", page)
            out = app.output()
            lines = [line for line in out.splitlines() if "left out of its environment" in line]
            check(len(lines) == 1 and variable in lines[0], f"{variable}: the log names it, once", lines)
            check(f"127.0.0.1:{port}" not in out, f"{variable}: the log holds no value", out[-1000:])
        finally:
            app.stop()


def case_gtk_inspector(check, args, suite, driver, reports):
    app = Started(args, suite, driver, reports, "gtk-inspector", {"GTK_DEBUG": "interactive"})
    try:
        windows = windows_of(app.process.pid)
        screenshot(args.artifacts, "gtk-inspector-screen.png")
        check(windows == ["Kestrova"], "GTK_DEBUG=interactive: the application shows its window only", windows)
    finally:
        app.stop()


def case_user_code(check, args, suite, driver, reports, tmp):
    """A library of the user's named to the loader, to GTK and to GIO."""
    modules = os.path.join(tmp, "gio-modules")
    os.makedirs(modules, exist_ok=True)
    shutil.copy(args.preload, os.path.join(modules, "libmarker.so"))
    for variable, value in (("LD_PRELOAD", args.preload), ("GTK_MODULES", args.preload),
                            ("GIO_EXTRA_MODULES", modules)):
        marker = os.path.join(tmp, f"{variable}.ran")
        app = Started(args, suite, driver, reports, variable.lower(), {variable: value, "PRELOAD_MARKER_FILE": marker})
        try:
            check(not os.path.exists(marker), f"{variable}: the library's constructor never ran in the application")
            check(app.process.poll() is None, f"{variable}: the application runs")
        finally:
            app.stop()


def case_user_style(check, args, suite, driver, reports, tmp, reference):
    config = os.path.join(tmp, "config")
    os.makedirs(os.path.join(config, "gtk-3.0"), exist_ok=True)
    with open(os.path.join(config, "gtk-3.0", "gtk.css"), "w") as f:
        f.write("window { opacity: 0.4; background-color: #ff0000;"
                " background-image: linear-gradient(#00ff00, #00ff00); }\n"
                "webkitwebview { opacity: 0.5; }\n")
    app = Started(args, suite, driver, reports, "user-style", {"XDG_CONFIG_HOME": config})
    try:
        opacity = window_opacity(app.wid)
        check(opacity == 1.0, "gtk.css: the window stays opaque (_NET_WM_WINDOW_OPACITY)", opacity)
        seen = pixel(app.wid, args.artifacts, "user-style")
        check(seen is not None and seen == reference, "gtk.css: the page looks as without the user's style sheet",
              [seen, reference])
    finally:
        app.stop()


def case_settings_module(check, args, suite, tmp):
    """GTK loads the modules the user's settings.ini names when it opens the
    display; the application sees the module mapped and does not go on."""
    config = os.path.join(tmp, "settings-config")
    os.makedirs(os.path.join(config, "gtk-3.0"), exist_ok=True)
    with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as f:
        f.write(f"[Settings]\ngtk-modules={args.preload}\n")
    env = dict(os.environ, KESTROVA_TEST_START_URL=f"http://127.0.0.1:{args.site_port}/lockdown.html",
               XDG_CONFIG_HOME=config)
    app = suite.start_app([args.app], env, log="settings-module.log")
    try:
        app.wait(30)
    except subprocess.TimeoutExpired:
        pass
    running = app.poll() is None
    suite.stop_app()
    with open(os.path.join(args.artifacts, "settings-module.log")) as f:
        out = f.read()
    check(not running and "not going on" in out and args.preload in out,
          "settings.ini gtk-modules: the application ends itself, naming the module", out[-800:])


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--preload", "--site-dir", "--artifacts"):
        parser.add_argument(name, required=True)
    for name in ("--site-port", "--inspector-port", "--remote-port"):
        parser.add_argument(name, type=int, required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    set_page_ports(SITE=args.site_port, OTHER=args.site_port)
    reports, events = Reports(), Events()
    driver = PageDriver(reports)
    suite = Suite(args.artifacts)
    check = suite.check
    tmp = tempfile.mkdtemp(prefix="e2e-own-process-")
    suite.on_failure(lambda: screenshot(args.artifacts, "failure.png"))
    suite.on_teardown(lambda: shutil.rmtree(tmp, ignore_errors=True))
    with suite:
        suite.serve(args.site_port, make_site_handler(args.site_dir, reports, events, driver))
        reference = case_clean_start(check, args, suite, driver, reports)
        case_inspector_servers(check, args, suite, driver, reports)
        case_gtk_inspector(check, args, suite, driver, reports)
        case_user_code(check, args, suite, driver, reports, tmp)
        case_user_style(check, args, suite, driver, reports, tmp, reference)
        case_settings_module(check, args, suite, tmp)
    return suite.result()

if __name__ == "__main__":
    sys.exit(main())
