#!/usr/bin/env python3
"""The examples of docs/integration.md, run as they stand in the guide.

Every code block whose first line names a file ("# server.py", "// server.js")
is written to that file in a fresh folder, next to copies of the verifiers
and a package.json with "type": "module", as the guide says to set them up.
The servers are started with a random key and sent requests signed with
that key: percent-encoded and non-ASCII paths, a query, a replay, missing
and malformed headers. The other programs must run and exit 0. The page's
import line must import every name of the kit the page examples use, and
import them from the kit for real."""

import json
import os
import re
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
GUIDE = os.path.join(ROOT, "docs", "integration.md")
VERIFY = os.path.join(ROOT, "sdk", "verify")
KIT = os.path.join(ROOT, "sdk", "js", "kestrova.js")
NODE = shutil.which("node") or shutil.which("nodejs")
sys.path.insert(0, VERIFY)
import kestrova_verify as kv  # noqa: E402

FENCE = re.compile(r"^```(\w*)\n(.*?)^```", re.S | re.M)
FILE_LINE = re.compile(r"^(?:#|//) ([\w.-]+\.(?:py|js))\b")


def blocks():
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    for m in FENCE.finditer(text):
        yield m.group(1), m.group(2)


def programs():
    found = {}
    for lang, code in blocks():
        named = FILE_LINE.match(code)
        if named:
            found[named.group(1)] = code
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class GuideExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kestrova-guide-")
        for name in ("kestrova_verify.py", "kestrova-verify.js"):
            shutil.copy(os.path.join(VERIFY, name), cls.folder)
        with open(os.path.join(cls.folder, "package.json"), "w") as f:
            json.dump({"type": "module"}, f)
        cls.key = secrets.token_hex(64)
        cls.key_file = os.path.join(cls.folder, "dev-signing-key.hex")
        with open(cls.key_file, "w") as f:
            f.write(cls.key + "\n")
        cls.programs = programs()
        for name, code in cls.programs.items():
            with open(os.path.join(cls.folder, name), "w", encoding="utf-8") as f:
                f.write(code)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def command(self, name):
        return [sys.executable, name] if name.endswith(".py") else [NODE, name]

    def env(self, port=None):
        env = dict(os.environ, KESTROVA_SIGNING_KEY_FILE=self.key_file)
        env.pop("PYTHONPATH", None)
        if port:
            env["PORT"] = str(port)
        return env

    def test_the_guide_has_both_servers(self):
        self.assertIn("server.py", self.programs)
        self.assertIn("server.js", self.programs)

    def send(self, port, path, headers, method="POST"):
        request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=b"{}" if method == "POST" else None,
                                         method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, json.load(answer)
        except urllib.error.HTTPError as refused:
            return refused.code, json.load(refused)

    def signed(self, path, method="POST", nonce=None):
        nonce = nonce or secrets.token_hex(16)
        ts = str(int(time.time()))
        return {"X-Kestrova-Ts": ts, "X-Kestrova-Nonce": nonce,
                "X-Kestrova-Signature": kv.compute_signature(self.key, method, path, ts, nonce)}

    def test_servers_check_requests_as_the_browser_sends_them(self):
        for name in ("server.py", "server.js"):
            with self.subTest(server=name):
                port = free_port()
                process = subprocess.Popen(self.command(name), cwd=self.folder, env=self.env(port),
                                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                try:
                    deadline = time.monotonic() + 15
                    while True:
                        try:
                            socket.create_connection(("127.0.0.1", port), timeout=1).close()
                            break
                        except OSError:
                            if process.poll() is not None or time.monotonic() > deadline:
                                self.fail(f"{name} did not start: {process.communicate()[0]}")
                            time.sleep(0.1)
                    self.exchange(port)
                finally:
                    process.terminate()
                    process.communicate(timeout=10)

    def exchange(self, port):
        # What the page's signRequest signs: the path as the browser sends it.
        for path in ("/api/answers", "/api/caf%C3%A9", "/api/a%20b", "/api/a%2Fb", "/api/%E6%97%A5"):
            status, answer = self.send(port, path + "?x=1&y=%2F", self.signed(path))
            self.assertEqual((status, answer.get("ok")), (200, True), (path, answer))
        headers = self.signed("/api/answers", method="GET")
        self.assertEqual(self.send(port, "/api/answers", headers, method="GET")[0], 200)
        status, answer = self.send(port, "/api/answers", headers, method="GET")
        self.assertEqual((status, answer["reason"]), (401, "nonce already used"))

        refusals = [
            ({"X-Kestrova-Ts": "9" * 5000}, "invalid timestamp"),
            ({"X-Kestrova-Ts": None}, "invalid timestamp"),
            ({"X-Kestrova-Nonce": None}, "invalid nonce"),
            ({"X-Kestrova-Signature": "0" * 64}, "signature mismatch"),
            ({"X-Kestrova-Signature": None}, "malformed signature"),
        ]
        for change, reason in refusals:
            headers = {k: v for k, v in dict(self.signed("/api/answers"), **change).items() if v is not None}
            status, answer = self.send(port, "/api/answers", headers)
            self.assertEqual((status, answer.get("ok"), answer.get("reason")), (401, False, reason), change)
        # Signed decoded, sent as the browser sends it: not what was signed.
        status, answer = self.send(port, "/api/caf%C3%A9", self.signed("/api/caf\u00e9"))
        self.assertEqual((status, answer["reason"]), (401, "signature mismatch"))

    def test_the_other_programs_run(self):
        others = [n for n in self.programs if n not in ("server.py", "server.js")]
        self.assertTrue(others)
        for name in others:
            with self.subTest(program=name):
                done = subprocess.run(self.command(name), cwd=self.folder, env=self.env(), capture_output=True,
                                      text=True, timeout=30)
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_the_import_line_covers_what_the_page_examples_use(self):
        page_blocks = [code for lang, code in blocks() if lang == "js" and not FILE_LINE.match(code)]
        imports = [c for c in page_blocks if "from '/sdk/kestrova.js'" in c]
        self.assertEqual(len(imports), 1, "one import line for the kit")
        names = re.search(r"import \{(.*?)\} from", imports[0], re.S).group(1)
        imported = {n.strip() for n in names.split(",") if n.strip()}
        kit_names = {"isDesktop", "desktop", "invoke", "lockdown", "secure", "shell", "apps", "levels", "events",
                     "prepareTest", "KestrovaError"}
        used = set()
        for code in page_blocks:
            used |= {n for n in kit_names if re.search(rf"(?<![\w.']){n}\b", code.replace(imports[0], ""))}
        # The prose names kit functions too (shell.info(), levels.full() ...).
        with open(GUIDE, encoding="utf-8") as f:
            prose = f.read()
        used |= {n for n in kit_names if re.search(rf"`{n}[.(]", prose)}
        self.assertEqual(used - imported, set(), "used but not imported")
        # The import itself, against the kit's real exports.
        script = imports[0].replace("'/sdk/kestrova.js'", json.dumps("file://" + KIT)) + \
            "\nconsole.log(JSON.stringify([" + ", ".join(f"typeof {n}" for n in sorted(imported)) + "]));\n"
        done = subprocess.run([NODE, "--input-type=module", "-e", script], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("undefined", json.loads(done.stdout))


if __name__ == "__main__":
    unittest.main(verbosity=2)
