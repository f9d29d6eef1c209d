#!/usr/bin/env python3
"""The built executable's command line, run with no display and no session
bus at all (DISPLAY, WAYLAND_DISPLAY and the bus unset): what --help,
--version and an unknown option print and their exit status, that a link
is not taken for an option, and what is said when no display can be
opened."""

import os
import subprocess
import sys
import tempfile
import unittest

APP = sys.argv.pop(1) if len(sys.argv) > 1 else None


def run(*args, **extra_env):
    with tempfile.TemporaryDirectory(prefix="kestrova-cli-") as runtime:
        # Only what a login session gives every program: the application
        # starts from an allowlist of its environment and names on its first
        # line whatever else it left out, which is not what these cases test.
        env = {k: v for k, v in os.environ.items() if k in ("HOME", "PATH", "LANG", "USER", "LOGNAME")}
        # No user bus either: a link must not reach an instance that happens
        # to run in this session.
        env["XDG_RUNTIME_DIR"] = runtime
        env.update(extra_env)
        return subprocess.run([APP, *args], env=env, capture_output=True, text=True, timeout=30)


class CommandLine(unittest.TestCase):
    def test_help(self):
        for option in ("--help", "-h"):
            with self.subTest(option=option):
                r = run(option)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                self.assertTrue(r.stdout.startswith("Usage: kestrova [kestrova:LINK]\n"), r.stdout)
                for text in ("kestrova:/tests/7", "--version", "https://app.kestrova.com"):
                    self.assertIn(text, r.stdout)
                self.assertNotIn("com.kestrova.app", r.stdout)
        self.assertEqual(run("kestrova:/tests/7", "--help").returncode, 0)

    def test_version_names_both_numbers_and_what_each_means(self):
        r = run("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        lines = r.stdout.splitlines()
        self.assertRegex(lines[0], r"^kestrova 2\.0\.0 \(build \d+\)$")
        self.assertRegex(lines[1], r"^  2\.0\.0  the application, as installed \(the package\)")
        self.assertRegex(lines[2], r"^  1\.0\.0  the desktop interface the website's pages talk to")

    def test_unknown_options_are_refused_before_any_window(self):
        for args in (["--bogus"], ["-x"], ["--help-gapplication"], ["--version=2"], ["kestrova:/tests/7", "--nope"],
                     ["--test-session", "--nope"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                bad = next(a for a in args if a.startswith("-") and a != "--test-session")
                self.assertEqual(r.stderr, f"kestrova: unknown option '{bad}'\n"
                                           "Try 'kestrova --help' for more information.\n")

    def test_links_and_arguments_after_the_separator_are_left_for_the_application(self):
        # With no display the application cannot start, but it tries: no
        # usage error, no help.
        # The kiosk session's option is taken by the application itself and
        # never reaches the toolkit, which would refuse it.
        for args in (["kestrova:/tests/7"], ["--", "--version"], ["--test-session"],
                     ["--test-session", "kestrova:/tests/7"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertNotIn(r.returncode, (0, 2), r.stdout + r.stderr)
                self.assertNotIn("unknown option", r.stderr)
                self.assertNotIn("Usage:", r.stdout)

    def test_without_a_display_it_says_which_variables_are_missing(self):
        cases = [
            ({}, "there is no display to open the window on: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) "
                 "is set.\nStart it from a desktop session, or over ssh -X.\n"),
            ({"DISPLAY": ":4242"}, "the display could not be opened (DISPLAY=:4242; WAYLAND_DISPLAY is not set): "
                                   "is that desktop session running, and may this user use it?\n"),
            ({"WAYLAND_DISPLAY": "nowhere-0"}, "the display could not be opened (WAYLAND_DISPLAY=nowhere-0; DISPLAY "
                                               "is not set): is that desktop session running, and may this user "
                                               "use it?\n"),
        ]
        for env, reason in cases:
            with self.subTest(env=env):
                r = run("kestrova:/tests/7", **env)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr, "Kestrova cannot open its window: " + reason)


if __name__ == "__main__":
    if APP is None:
        sys.exit("usage: command_line_test.py PATH-TO-KESTROVA")
    unittest.main(verbosity=2)
