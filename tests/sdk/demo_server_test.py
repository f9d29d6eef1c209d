#!/usr/bin/env python3
"""The demo site's server (demo/server.py), run as scripts/run runs it, with a
random key: it serves the site's files (the kit through demo/sdk, directory
redirects, nothing outside demo/) and checks the practice test's signed
answer with the Python verifier, answering the verdict with what was
signed."""

import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "sdk", "verify"))
import kestrova_verify as kv  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


OPENER = urllib.request.build_opener(NoRedirect)


class Server:
    def __init__(self, key_file=None):
        self.port = free_port()
        command = [sys.executable, os.path.join(ROOT, "demo", "server.py"), "--port", str(self.port)]
        if key_file:
            command += ["--key-file", key_file]
        env = {k: v for k, v in os.environ.items() if k != "KESTROVA_SIGNING_KEY_FILE"}
        self.process = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 15
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError(f"the demo server did not start: {self.process.communicate()[1]}")
                time.sleep(0.1)

    def stop(self):
        self.process.terminate()
        return self.process.communicate(timeout=10)[1]

    def request(self, path, method="GET", headers=None, body=None):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method, data=body,
                                     headers=headers or {})
        try:
            with OPENER.open(req, timeout=10) as answer:
                return answer.status, dict(answer.headers), answer.read()
        except urllib.error.HTTPError as refused:
            return refused.code, dict(refused.headers), refused.read()


class DemoServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kestrova-demo-")
        cls.key = secrets.token_hex(64)
        cls.key_file = os.path.join(cls.folder, "dev-signing-key.hex")
        with open(cls.key_file, "w") as f:
            f.write(cls.key + "\n")
        cls.server = Server(cls.key_file)

    @classmethod
    def tearDownClass(cls):
        cls.log = cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def answer(self, headers, body=b'{"answer": "29"}', path="/api/answers"):
        status, _, data = self.server.request(path, "POST", dict(headers, **{"Content-Type": "application/json"}), body)
        return status, json.loads(data)

    def signed(self, path="/api/answers", nonce=None, ts=None):
        nonce = nonce or secrets.token_hex(16)
        ts = str(int(time.time()) if ts is None else ts)
        return {"X-Kestrova-Ts": ts, "X-Kestrova-Nonce": nonce,
                "X-Kestrova-Signature": kv.compute_signature(self.key, "POST", path, ts, nonce)}

    def test_files(self):
        cases = [
            ("/", 200, "text/html"), ("/test/", 200, "text/html"), ("/test/practice.js", 200, "text/javascript"),
            ("/sdk/kestrova.js", 200, "text/javascript"), ("/demo.css", 200, "text/css"),
            ("/robots.txt", 200, "text/plain"), ("/login", 301, None), ("/nothing", 404, None),
            ("/../CMakeLists.txt", 404, None), ("/%2e%2e/CMakeLists.txt", 404, None), ("/server.py/", 404, None),
        ]
        for path, status, content_type in cases:
            with self.subTest(path=path):
                got, headers, _ = self.server.request(path)
                self.assertEqual(got, status)
                if content_type:
                    self.assertTrue(headers["Content-Type"].startswith(content_type), headers["Content-Type"])
        self.assertEqual(self.server.request("/login")[1]["Location"], "/login/")

    def test_a_signed_answer_is_checked_and_the_verdict_says_what_was_signed(self):
        headers = self.signed()
        status, reply = self.answer(headers)
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["verdict"], "signature valid")
        self.assertEqual(reply["signed"], {"method": "POST", "path": "/api/answers",
                                           "ts": headers["X-Kestrova-Ts"], "nonce": headers["X-Kestrova-Nonce"]})
        self.assertEqual(reply["answer"], {"answer": "29"})
        self.assertEqual(self.answer(headers), (401, dict(reply, ok=False, verdict="nonce already used")))

    def test_refusals_name_the_reason(self):
        cases = [
            ({}, "invalid nonce"),
            (dict(self.signed(), **{"X-Kestrova-Signature": "0" * 64}), "signature mismatch"),
            (dict(self.signed(), **{"X-Kestrova-Ts": "9" * 5000}), "invalid timestamp"),
            (self.signed(ts=int(time.time()) - 3600), "timestamp outside window"),
        ]
        for headers, verdict in cases:
            with self.subTest(verdict=verdict):
                status, reply = self.answer(headers)
                self.assertEqual((status, reply["ok"], reply["verdict"]), (401, False, verdict))
        # The path of the request line counts, without its query.
        status, reply = self.answer(self.signed("/api/other"))
        self.assertEqual((status, reply["verdict"]), (401, "signature mismatch"))
        status, reply = self.answer(self.signed(), path="/api/answers?attempt=2")
        self.assertEqual((status, reply["verdict"]), (200, "signature valid"))
        status, reply = self.answer(self.signed(), body=b"not json")
        self.assertEqual((status, reply["verdict"], reply["answer"]), (200, "signature valid", None))
        self.assertEqual(self.server.request("/api/answers")[0], 405)

    def test_the_path_is_checked_as_the_request_line_carries_it(self):
        # http.server rewrites a leading "//" in its own copy of the path.
        status, reply = self.answer(self.signed("//api/answers"), path="//api/answers")
        self.assertEqual((status, reply["verdict"], reply["signed"]["path"]),
                         (200, "signature valid", "//api/answers"))

    def test_a_taken_port_stops_it_with_one_line(self):
        taken = f"cannot listen on 127.0.0.1:{self.server.port}: Address already in use"
        done = subprocess.run([sys.executable, os.path.join(ROOT, "demo", "server.py"), "--port", str(self.server.port),
                               "--key-file", self.key_file], capture_output=True, text=True, timeout=30)
        self.assertEqual((done.returncode, done.stderr), (1, f"demo server: {taken}\n"))
        # scripts/run stops before setting anything up or building for it.
        env = {k: v for k, v in os.environ.items() if k != "KESTROVA_SITE_URL"}
        env["KESTROVA_DEMO_PORT"] = str(self.server.port)
        done = subprocess.run([os.path.join(ROOT, "scripts", "run")], env=env, capture_output=True, text=True,
                              timeout=30)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn(f"port {self.server.port} on 127.0.0.1 is taken", done.stderr)
        self.assertIn("set KESTROVA_DEMO_PORT to a free port", done.stderr)

    def test_without_a_key_it_says_so(self):
        server = Server()
        try:
            status, _, data = server.request("/api/answers", "POST", self.signed(), b"{}")
            self.assertEqual((status, json.loads(data)["verdict"]),
                             (401, "the demo server was started without the signing key"))
        finally:
            self.assertIn("no signing key given", server.stop())


if __name__ == "__main__":
    unittest.main(verbosity=2)
