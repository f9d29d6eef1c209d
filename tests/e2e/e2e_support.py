"""Helpers shared by the end-to-end tests: reports posted by test pages, a
check counter that prints the closing line, one run's set-up and teardown
(Suite), the local test servers, a
stand-in for the desktop's link handlers, X11 helpers (screenshots, finding
and watching windows) and stopping the application."""

import errno
import glob
import io
import json
import os
import shutil
import signal
import ssl
import subprocess
import tempfile
import threading
import time
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer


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


# The ports of this run's servers by name, as the pages write them:
# "@OTHER_PORT@" in a served .html or .js file reads page_ports["OTHER"].
page_ports = {}


def set_page_ports(**ports):
    """Names the ports the site's pages link to (the build picks them:
    cmake/TestPorts.cmake), e.g. set_page_ports(SITE=args.site_port)."""
    page_ports.update(ports)


def site_handler(site_dir, cross_origin=False):
    """The base of a test site's request handler: serves SITE_DIR's files,
    never from a cache, and logs nothing, with the ports of set_page_ports
    written into its pages and scripts. With CROSS_ORIGIN, pages of any
    origin may read its answers. send_json answers with a JSON value."""

    class SiteHandler(SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=site_dir, **kw)

        def send_head(self):
            path = self.translate_path(self.path)
            if not (path.endswith((".html", ".js")) and os.path.isfile(path)):
                return super().send_head()
            with open(path, "rb") as f:
                body = f.read()
            for name, port in page_ports.items():
                body = body.replace(f"@{name}_PORT@".encode(), str(port).encode())
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            return io.BytesIO(body)

        def log_message(self, *a):
            pass

        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            if cross_origin:
                self.send_header("Access-Control-Allow-Origin", "*")
            super().end_headers()

        def send_json(self, value):
            body = json.dumps(value).encode()
            try:
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the page went away meanwhile

    return SiteHandler


def port_holder(port):
    """Who listens on PORT over TCP, as far as /proc lets this user see:
    "pid 123 (python3: ...)", or what can be said without the process."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] == "0A":  # 0A: listening
                        inodes.add(fields[9])
        except OSError:
            pass
    if not inodes:
        return "no listening socket seen (a socket in TIME_WAIT, or another network namespace)"
    for fd in glob.glob("/proc/[0-9]*/fd/*"):
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.startswith("socket:[") and target[8:-1] in inodes:
            pid = fd.split("/")[2]
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            except OSError:
                command = "?"
            return f"pid {pid} ({command[:200]})"
    return "a process of another user (as root, `ss -ltnp sport = :PORT` names it)".replace("PORT", str(port))


def bind_server(host, port, handler):
    """A server on HOST:PORT; when the port is taken, an error that names the
    port and who holds it."""
    try:
        return ThreadingHTTPServer((host, port), handler)
    except OSError as e:
        if e.errno != errno.EADDRINUSE:
            raise
        raise SystemExit(f"port {host}:{port} of the test site is taken, by {port_holder(port)}; "
                         "`cmake -U 'KESTROVA_TEST_PORTS_*' BUILD_DIR` picks other free ports "
                         "(cmake/TestPorts.cmake)") from None


def serve(port, handler, host="127.0.0.1"):
    server = bind_server(host, port, handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def make_certificate(folder, host="localhost"):
    """A certificate and key for HOST, made for this run, in FOLDER; the test
    builds of the application trust it when given it in
    KESTROVA_TEST_TLS_CERT and KESTROVA_TEST_TLS_HOST."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", f"/CN={host}", "-addext", f"subjectAltName=DNS:{host}"],
                   check=True, capture_output=True)
    return cert, key


def serve_tls(port, handler, cert, key, host="127.0.0.1"):
    server = bind_server(host, port, handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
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


class Suite:
    """One end-to-end run's set-up and teardown in one place: the servers it
    starts, the application with its log (artifacts/app.log), what is kept in
    the artefacts at the end, and the closing line. The checks run in the
    body of `with suite:`; an AssertionError raised there ends the body as
    one failed check, and every teardown step runs whatever happened."""

    def __init__(self, artifacts):
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        self.check = Check()
        self.app = None
        self._servers = []
        self.log = None
        self._on_failure = []   # run when the body ended with an AssertionError
        self._before_stop = []  # run while the application still runs
        self._teardown = []     # run first to last, after the application has stopped
        self._kept = []      # (file name, function giving the JSON to keep)
        self._session_logs = []

    def serve(self, port, handler, host="127.0.0.1"):
        return self.own(serve(port, handler, host))

    def own(self, server):
        """SERVER (serve_tls's, say) is shut down at the end."""
        self._servers.append(server)
        return server

    def start_app(self, argv, env, log="app.log"):
        """Starts the application, its output in artifacts/LOG. A run that
        starts it again (on another display, say) names another LOG; the
        one still running is stopped first."""
        self.stop_app()
        self.log = open(os.path.join(self.artifacts, log), "w")
        self.app = subprocess.Popen(argv, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        return self.app

    def stop_app(self):
        """Stops the application this run started, if it runs, and closes its log."""
        stop_app(self.app)
        self.app = None
        if self.log:
            self.log.close()
            self.log = None

    def before_stop(self, step):
        """STEP runs at the end while the application still runs (a monitor
        the run added is taken away, say)."""
        self._before_stop.append(step)

    def on_teardown(self, step):
        self._teardown.append(step)

    def on_failure(self, step):
        """STEP runs (a screenshot, say) when the body ends with an
        AssertionError, before anything is stopped."""
        self._on_failure.append(step)

    def keep_json(self, name, data):
        """DATA() is written to artifacts/NAME at the end."""
        self._kept.append((name, data))

    def keep_session_logs(self, *names):
        """The session's own logs (scripts/desktop-session's folder) are copied
        to the artefacts at the end, those that exist."""
        self._session_logs.extend(names)

    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        if isinstance(error, AssertionError):
            self.check(False, str(error))
            for step in self._on_failure:
                step()
        for step in self._before_stop:
            step()
        self.stop_app()
        for step in self._teardown:
            step()
        for server in self._servers:
            server.shutdown()
        for name, data in self._kept:
            with open(os.path.join(self.artifacts, name), "w") as out:
                json.dump(data(), out, indent=1)
        session = os.environ.get("KESTROVA_SESSION_DIR", "")
        for name in self._session_logs:
            if os.path.exists(os.path.join(session, name)):
                shutil.copy(os.path.join(session, name), os.path.join(self.artifacts, name))
        return isinstance(error, AssertionError)

    def result(self):
        """Prints the closing line; the exit status of the run."""
        print(f"{self.check.passed} passed, {self.check.failed} failed")
        return 1 if self.check.failed else 0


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


def stop_group(process):
    """Ends PROCESS, started with start_new_session, and what it started (its
    process group): asked first, killed after 10 s."""
    if process.poll() is not None:
        return
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class LinkRecorder:
    """A desktop entry registered as the default handler of http, https and
    mailto links in private XDG folders; it writes each link it is given to a
    file, one a line."""

    SCHEMES = ("http", "https", "mailto")

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kestrova-nav-")
        self.record = os.path.join(self.root, "opened.txt")
        open(self.record, "w").close()
        script = os.path.join(self.root, "record-link")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{self.record}'\n")
        os.chmod(script, 0o755)
        apps = os.path.join(self.root, "data", "applications")
        config = os.path.join(self.root, "config")
        os.makedirs(apps)
        os.makedirs(config)
        mime = "".join(f"x-scheme-handler/{s};" for s in self.SCHEMES)
        with open(os.path.join(apps, "kestrova-link-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Link recorder\nNoDisplay=true\n"
                    f"Exec={script} %u\nMimeType={mime}\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in self.SCHEMES:
                f.write(f"x-scheme-handler/{s}=kestrova-link-recorder.desktop\n")
        self.env = {"XDG_DATA_HOME": os.path.join(self.root, "data"), "XDG_CONFIG_HOME": config}

    def opened(self):
        with open(self.record) as f:
            return f.read().splitlines()

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def client_windows():
    """The top-level windows the window manager shows (a new window of the
    application would join them)."""
    out = x("xprop", "-root", "_NET_CLIENT_LIST").stdout
    return sorted(out.split("#", 1)[1].replace(",", " ").split()) if "#" in out else []
