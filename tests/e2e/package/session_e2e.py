#!/usr/bin/env python3
"""The "Kestrova test session" as the package ships it, run the way a display
manager would: the Exec line of its session entry, as an ordinary user, with
a session bus of its own, here on cage's headless backend.

`kestrova` on that user's PATH is the application built for the local test
site (the packaged one would show the production site). Checks that the
application starts alone and covers the screen, that the start page hands
over to the site page, which reports in through the bridge, that a
screenshot of the session shows that page, and that quitting the
application (the Quit action, as from its menu) ends the session with
nothing of it left running.

Two headless outputs: with a single one, cage hands the window's buffer to
the output directly (scan-out) whenever the window covers it exactly, and on
the headless backend a screenshot then shows the last frame cage composed
itself (the empty window from before the page was drawn) instead of that
buffer. A window spanning two outputs never matches one, so every frame is
composed and the screenshot shows what the window shows."""

import argparse
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from package_support import (APP_ID, Reports, Suite, find_deb, make_site_handler, read_desktop_entry, read_ppm,
                             share_of_colour, stop_group, unpack, wait_until)

PAGE_COLOUR = (0x1E, 0x7B, 0x4F)  # the background of the test site's pages
OUTPUT_SIZE = (1280, 720)  # wlroots' default headless output
OUTPUTS = 2


class User:
    """Runs commands as the unprivileged test user (or as ourselves when we
    are not root: cage refuses to run as root)."""

    def __init__(self, test_user_script):
        if os.geteuid() == 0:
            name = subprocess.run([test_user_script], capture_output=True, text=True, check=True).stdout.strip()
            self.uid = int(subprocess.run(["id", "-u", name], capture_output=True, text=True).stdout)
            self.gid = int(subprocess.run(["id", "-g", name], capture_output=True, text=True).stdout)
            self.prefix = ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--init-groups", "--"]
        else:
            name = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
            self.uid, self.gid, self.prefix = os.getuid(), os.getgid(), []
        self.name = name

    def own(self, path, mode):
        os.makedirs(path, exist_ok=True)
        os.chown(path, self.uid, self.gid)
        os.chmod(path, mode)
        return path

    def command(self, env, *argv):
        return self.prefix + ["env", "-i"] + [f"{k}={v}" for k, v in env.items()] + list(argv)


def session_processes(runtime_dir):
    """Pids of processes whose environment names RUNTIME_DIR: the session's."""
    marker = f"XDG_RUNTIME_DIR={runtime_dir}".encode()
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
    return pids


def end_session(session, runtime):
    """Ends the session's process group, then whatever of it is left."""
    stop_group(session)
    for pid in session_processes(runtime):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb-dir", required=True)
    parser.add_argument("--app", required=True, help="the application built for the local site")
    parser.add_argument("--site-dir", required=True)
    parser.add_argument("--site-port", type=int, required=True)
    parser.add_argument("--test-user", required=True, help="scripts/test-user")
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    suite = Suite(args.artifacts)
    check = suite.check
    user = User(args.test_user)
    print(f"session user: {user.name}")

    work = tempfile.mkdtemp(prefix="kestrova-test-session.")
    suite.on_teardown(lambda: shutil.rmtree(work, ignore_errors=True))
    with suite:
        os.chmod(work, 0o755)
        root = unpack(find_deb(args.deb_dir), os.path.join(work, "root"))
        entry = read_desktop_entry(os.path.join(root, "usr/share/wayland-sessions/kestrova-test-session.desktop"))
        argv = shlex.split(entry["Exec"])
        check(shutil.which(entry["TryExec"]), f"TryExec {entry['TryExec']} is installed")
        check(all(os.path.isabs(a) for a in argv if not a.startswith("-")),
              "the entry names every program by its path", argv)
        # The user runs a copy it can read, under the name the entry calls.
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir, mode=0o755)
        shutil.copy(args.app, os.path.join(bin_dir, "kestrova"))
        os.chmod(os.path.join(bin_dir, "kestrova"), 0o755)
        argv = [os.path.join(bin_dir, "kestrova") if a == "/usr/bin/kestrova" else a for a in argv]
        runtime = user.own(os.path.join(work, "runtime"), 0o700)
        home = user.own(os.path.join(work, "home"), 0o700)
        env = {
            "PATH": f"{bin_dir}:/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8",
            "XDG_SESSION_TYPE": "wayland", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none",
            "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_HEADLESS_OUTPUTS": str(OUTPUTS),
        }
        # A session bus of its own, as a login gives; its address is kept for
        # the Quit request below.
        keep_bus = 'printf %s "$DBUS_SESSION_BUS_ADDRESS" > "$XDG_RUNTIME_DIR/bus-address"; exec "$@"'
        command = user.command(env, "dbus-run-session", "--", "sh", "-c", keep_bus, "session", *argv)

        reports = Reports()
        suite.serve(args.site_port, make_site_handler(args.site_dir, reports))
        log = open(os.path.join(args.artifacts, "session.log"), "w")
        session = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        suite.on_teardown(lambda: end_session(session, runtime))
        suite.on_teardown(log.close)
        login = reports.wait("login", 40)
        check(login.get("page") == "/login", "the start page handed over to the site's sign-in page", login)
        check(login.get("info", {}).get("site") == f"http://127.0.0.1:{args.site_port}"
              and login.get("identity", {}).get("os") == "linux", "the page reached the bridge", login)
        check(login.get("status", {}).get("active") is False, "lockdown is off", login.get("status"))
        check(login.get("size") == [OUTPUT_SIZE[0] * OUTPUTS, OUTPUT_SIZE[1]], "the window covers every output",
              login.get("size"))

        sockets = [n for n in os.listdir(runtime) if n.startswith("wayland-") and not n.endswith(".lock")]
        check(len(sockets) == 1, "cage serves one Wayland display", sockets)
        shot = os.path.join(home, "session.ppm")
        grim_env = {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": sockets[0] if sockets else "", "PATH": "/usr/bin:/bin"}
        time.sleep(0.5)  # the frame after the report
        grabbed = subprocess.run(user.command(grim_env, "grim", "-t", "ppm", shot), capture_output=True, text=True,
                                 timeout=20)
        check(grabbed.returncode == 0, "grim took a screenshot of the session", grabbed.stderr)
        if grabbed.returncode == 0:
            width, height, pixels = read_ppm(shot)
            subprocess.run(["convert", shot, os.path.join(args.artifacts, "session.png")], capture_output=True)
            share = share_of_colour(pixels, PAGE_COLOUR)
            print(f"screenshot {width}x{height}: {share:.1%} of it is the page's colour")
            check((width, height) == (OUTPUT_SIZE[0] * OUTPUTS, OUTPUT_SIZE[1]), "screenshot of every output")
            check(share > 0.9, "the screenshot shows the site page, not an empty window", share)

        # Quit, as the application's menu does, through its Quit action.
        with open(os.path.join(runtime, "bus-address")) as f:
            bus = f.read().strip()
        quit_env = {"DBUS_SESSION_BUS_ADDRESS": bus, "PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": runtime}
        asked = time.monotonic()
        quit_result = subprocess.run(user.command(quit_env, "gapplication", "action", APP_ID, "quit"),
                                     capture_output=True, text=True, timeout=20)
        check(quit_result.returncode == 0, "the Quit action was delivered", quit_result.stderr)
        try:
            status = session.wait(15)
            print(f"session ended {time.monotonic() - asked:.2f}s after Quit, status {status}")
            check(status == 0, "the session ended cleanly when the application quit", status)
        except subprocess.TimeoutExpired:
            check(False, "the session ended when the application quit")
        check(wait_until(lambda: not session_processes(runtime), 10), "nothing of the session is left running",
              session_processes(runtime))
    return suite.result()


if __name__ == "__main__":
    sys.exit(main())
