#!/usr/bin/env python3
"""The demo site's "Check this computer" page in the real application.

Serves the demo site from demo/ with the demo's own server code
(demo/server.py, which checks signed answers under the build's key) and
starts the application on the readiness page, which sends its results here
(it does so when opened with ?report=PATH). First with the session's keyring unlocked and its sound
server running: every check passes (the virtual-machine check passes exactly
when this machine is not one). Then with the keyring locked: the keyring
check fails, says it is locked and how to unlock it, and the rest stays as
it was. Then the console page, for its picture. Last, a page of the test's
own that sends answers signed by the application to the demo server's
/api/answers, as the practice test does: a valid one, a replay, a tampered
signature and one signed for another path. Runs inside
scripts/desktop-session; screenshots are kept in the artifacts folder."""

import argparse
import importlib.util
import itertools
import json
import os
import subprocess
import sys
import threading
import time
from wsgiref.simple_server import make_server

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import Reports, Suite, find_window, screenshot, wait_until, x  # noqa: E402

REPORT_PATH = "/readiness-report"
CHECKS = ["desktop", "application", "displays", "virtual-machine", "remote-access", "display-server",
          "applications", "keyring", "sound"]
# Checks that other work on this shared machine can upset for a moment (a
# program with a catalogue name started by someone else's test).
PASSING = ["applications", "remote-access"]
REPORT_TIMEOUT = 60


def load_demo_server(site_dir):
    """The demo site's own server code (demo/server.py)."""
    spec = importlib.util.spec_from_file_location("demo_server", os.path.join(site_dir, "server.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def make_app(demo, site_dir, key_file, reports, requests):
    """The demo site as demo/server.py serves it, checking signed answers
    with the build's key; in front of it, what the test adds: the reports the
    pages post and its own pages under /e2e/."""
    numbers = itertools.count(1)
    site = demo.DemoSite(site_dir, demo.Verifier(demo.read_key(key_file), demo.MemoryNonceStore()))
    test_pages = demo.DemoSite(os.path.join(os.path.dirname(os.path.abspath(__file__)), "site"), None)

    def app(environ, start_response):
        path, method = environ.get("PATH_INFO", "/"), environ.get("REQUEST_METHOD")
        if method == "GET":
            requests.append(environ.get("REQUEST_URI", path))
        if method == "POST" and path in (REPORT_PATH, "/e2e/report"):
            body = environ["wsgi.input"].read(int(environ.get("CONTENT_LENGTH") or 0))
            reports.put(f"report-{next(numbers)}" if path == REPORT_PATH else "signing", json.loads(body))
            start_response("204 No Content", [])
            return []
        if path.startswith("/e2e/"):
            return test_pages(dict(environ, PATH_INFO=path[len("/e2e"):]), start_response)
        return site(environ, start_response)

    return app


def serve_demo(port, app, demo):
    server = make_server("127.0.0.1", port, app, server_class=demo.ThreadingServer, handler_class=demo.RawPathHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def machine_is_virtual():
    """Whether this machine is a virtual machine, as systemd's own detector
    tells it (its CPUID and firmware tables, not this application's reading
    of /proc/cpuinfo and DMI), so the expected verdict does not come from the
    code under test."""
    try:
        run = subprocess.run(["systemd-detect-virt", "--vm"], capture_output=True, text=True, timeout=10)
    except FileNotFoundError:
        raise SystemExit("readiness: systemd-detect-virt is needed to know whether this machine is virtual")
    return run.returncode == 0 and run.stdout.strip() not in ("", "none")


def start_app(args, suite, url, log_name):
    """One run of the application on one page of the site."""
    return suite.start_app([args.app], dict(os.environ, KESTROVA_TEST_START_URL=url), log=log_name)


RUNS = itertools.count(1)


def run_checks(args, suite, reports, site, name):
    """Starts the application on the readiness page; its report and the
    window's picture."""
    app = start_app(args, suite, f"{site}/check/?report={REPORT_PATH}", f"app-{name}.log")
    try:
        wid = find_window(app.pid)
        try:
            report = reports.wait(f"report-{next(RUNS)}", REPORT_TIMEOUT)
        except AssertionError:
            screenshot(args.artifacts, f"{name}-no-report.png")
            raise
        time.sleep(1)  # the last render before the picture
        x("xdotool", "windowactivate", "--sync", wid)
        screenshot(args.artifacts, f"{name}.png")
        return report
    finally:
        suite.stop_app()


def run_until_settled(args, suite, reports, site, name, attempts=3):
    """The report, taken again while a check that only passing work of other
    programs on the machine can fail has failed."""
    for attempt in range(attempts):
        report = run_checks(args, suite, reports, site, name)
        by_id = {c["id"]: c for c in report["checks"]}
        upset = [i for i in PASSING if by_id.get(i, {}).get("status") != "pass"]
        if not upset or attempt == attempts - 1:
            return report
        print(f"{name}: {upset} failed for a moment ({[by_id[i]['summary'] for i in upset]}), checking again")
        time.sleep(3)
    return report


def expect_ready(check, report, virtual, package_version):
    by_id = {c["id"]: c for c in report["checks"]}
    check([c["id"] for c in report["checks"]] == CHECKS, "ready: every check ran, in order", report)
    for cid in CHECKS:
        c = by_id.get(cid, {})
        want = "fail" if cid == "virtual-machine" and virtual else "pass"
        check(c.get("status") == want, f"ready: {cid} is {want}", c)
        check(bool(c.get("summary")), f"ready: {cid} says what it found", c)
    check(report["ready"] is (not virtual), "ready: the page's verdict follows the checks", report["ready"])
    check(by_id["desktop"]["summary"].startswith("Kestrova is running (build 5) on linux"),
          "ready: the identity is the application's", by_id["desktop"])
    check(by_id["application"]["summary"].startswith(f"Kestrova {package_version} is ready"),
          "ready: the package version is the one shown", by_id["application"])
    check("1.0.0" not in json.dumps(report), "ready: the interface version is not shown as the application's", report)
    check(by_id["displays"]["summary"] == "One screen is connected.", "ready: one screen", by_id["displays"])
    if virtual:
        c = by_id["virtual-machine"]
        check("inside" in c["summary"] and "not inside a virtual machine" in c.get("advice", ""),
              "ready: the virtual machine is named with what to do", c)


def expect_locked(check, report, ready_report):
    by_id = {c["id"]: c for c in report["checks"]}
    keyring = by_id.get("keyring", {})
    check(keyring.get("status") == "fail", "locked: the keyring check fails", keyring)
    check("locked" in keyring.get("summary", ""), "locked: it says the keyring is locked", keyring)
    check("Unlock" in keyring.get("advice", ""), "locked: it says how to unlock it", keyring)
    check(keyring.get("details", "").startswith("Couldn't access platform secure storage: "),
          "locked: the application's own text is kept", keyring)
    before = {c["id"]: c["status"] for c in ready_report["checks"]}
    after = {c["id"]: c["status"] for c in report["checks"]}
    others = [i for i in CHECKS if i != "keyring" and i not in PASSING]
    check([after.get(i) for i in others] == [before.get(i) for i in others],
          "locked: no other check changed", [before, after])
    check(report["ready"] is False, "locked: the computer is not ready", report["ready"])


def expect_signing(check, results):
    """What the demo server said of answers the application signed."""
    check("error" not in results, "signing: the page signed and sent its answers", results.get("error"))
    valid = results.get("valid", {})
    sent = valid.get("sent", {})
    check(valid.get("status") == 200 and valid.get("reply", {}).get("verdict") == "signature valid",
          "signing: the demo server finds the application's signature valid", valid)
    check(valid.get("reply", {}).get("signed") == {"method": "POST", "path": "/api/answers", "ts": str(sent.get("ts")),
                                                   "nonce": sent.get("nonce")},
          "signing: the server answers what was signed (method, path without the query, time, nonce)", valid)
    for case, verdict in (("replay", "nonce already used"), ("tampered", "signature mismatch"),
                          ("otherPath", "signature mismatch")):
        got = results.get(case, {})
        check(got.get("status") == 401 and got.get("reply", {}).get("verdict") == verdict,
              f"signing: {case} is refused with '{verdict}'", got)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--keyring-lock", "--site-dir", "--key-file", "--artifacts", "--package-version"):
        parser.add_argument(name, required=True)
    parser.add_argument("--site-port", type=int, required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)

    reports = Reports()
    requests = []
    demo = load_demo_server(args.site_dir)
    site = f"http://127.0.0.1:{args.site_port}"
    suite = Suite(args.artifacts)
    check = suite.check
    virtual = machine_is_virtual()
    print(f"this machine is {'a' if virtual else 'not a'} virtual machine")
    locked = False

    def unlock_keyring():
        if locked:
            subprocess.run([args.keyring_lock, "unlock"], timeout=30)

    suite.on_failure(lambda: screenshot(args.artifacts, "failure.png"))
    suite.on_teardown(unlock_keyring)
    with suite:
        suite.own(serve_demo(args.site_port, make_app(demo, args.site_dir, args.key_file, reports, requests), demo))
        ready = run_until_settled(args, suite, reports, site, "1-readiness-ready")
        with open(os.path.join(args.artifacts, "report-ready.json"), "w") as out:
            json.dump(ready, out, indent=1)
        expect_ready(check, ready, virtual, args.package_version)

        locked = subprocess.run([args.keyring_lock, "lock"], timeout=30).returncode == 0
        if check(locked, "the session keyring is locked for the second run"):
            report = run_until_settled(args, suite, reports, site, "2-readiness-keyring-locked")
            with open(os.path.join(args.artifacts, "report-keyring-locked.json"), "w") as out:
                json.dump(report, out, indent=1)
            expect_locked(check, report, ready)

        unlocked = subprocess.run([args.keyring_lock, "unlock"], timeout=30).returncode == 0
        locked = locked and not unlocked
        check(unlocked, "the keyring is unlocked again")

        # The console, for its picture: the sixteen commands and both versions.
        requests.clear()
        app = start_app(args, suite, f"{site}/login/", "app-console.log")
        find_window(app.pid)
        loaded = wait_until(lambda: any(p.startswith("/commands.js") for p in requests), 30)
        check(loaded, "the console page loads its command list", requests)
        time.sleep(2)
        screenshot(args.artifacts, "3-console.png")

        # Answers signed by the application, checked by the demo server.
        start_app(args, suite, f"{site}/e2e/sign.html", "app-signing.log")
        expect_signing(check, reports.wait("signing", 30))

    print(f"screenshots in {args.artifacts}")
    return suite.result()

if __name__ == "__main__":
    sys.exit(main())
