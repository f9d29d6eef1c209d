#!/usr/bin/env python3
"""The examples of docs/integration.md, run as a reader copies them.

Each of the guide's set-up blocks ("# Node: ...", "# Python: ...",
"# TypeScript: ...") runs in an empty folder of its own, with
path/to/kestrova standing for this checkout; every code block whose first
line names a file ("# server.py", "// server.js", "// tsconfig.json",
"// src/page.ts") is then written to that file in its language's folder.
Nothing else is put there. One step differs, because tests do not reach the
npm registry: `npm install --save-dev typescript` links the kit's pinned
compiler (sdk/node_modules, installed by scripts/setup) instead.

The servers are started with a random key and sent requests signed with
that key: percent-encoded, non-ASCII and doubled-slash paths, a query, a
replay, missing and malformed headers; both must answer the same way. The
other programs must run and exit 0. The TypeScript project must compile,
under its strict settings, its own page and every page snippet of the guide
(the import line's names, with the few functions the snippets leave to the
page declared). The page's import line must import every name of the kit
the page examples use, and import them from the kit for real."""

import json
import os
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GUIDE = os.path.join(ROOT, "docs", "integration.md")
VERIFY = os.path.join(ROOT, "sdk", "verify")
KIT = os.path.join(ROOT, "sdk", "js", "kestrova.js")
PINNED_TYPESCRIPT = os.path.join(ROOT, "sdk", "node_modules", "typescript")
NODE = shutil.which("node") or shutil.which("nodejs")
sys.path.insert(0, VERIFY)
import kestrova_verify as kv  # noqa: E402

FENCE = re.compile(r"^( *)```(\w*)\n(.*?)^\1```", re.S | re.M)
FILE_LINE = re.compile(r"^(?:#|//) ([\w./-]+\.(?:py|js|ts|json))(?::|$)")
SETUP_LINE = re.compile(r"^# (Node|Python|TypeScript): ")
KIND_OF = {".py": "Python", ".js": "Node", ".ts": "TypeScript", ".json": "TypeScript"}
# What the page snippets leave to the page around them.
PAGE_DECLARATIONS = """
declare function show(...values: unknown[]): void;
declare function route(path: string): void;
declare function askPerson(apps: RunningApp[]): Promise<boolean | 'force'>;
declare function showProgress(step: string): void;
declare function showMessage(text: string): void;
declare const body: string;
"""


def blocks():
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    for m in FENCE.finditer(text):
        yield m.group(2), textwrap.dedent(m.group(3))


def named(code):
    first = code.split("\n", 1)[0]
    found = FILE_LINE.match(first)
    return found.group(1) if found else None


def programs():
    return {named(code): code for lang, code in blocks() if named(code)}


def setups():
    found = {}
    for lang, code in blocks():
        m = SETUP_LINE.match(code)
        if lang == "sh" and m:
            found[m.group(1)] = code
    return found


def page_snippets():
    return [code for lang, code in blocks() if lang == "js" and not named(code)]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class GuideExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="kestrova-guide-")
        cls.npm_env = dict(os.environ, npm_config_cache=os.path.join(cls.top, "npm-cache"),
                           npm_config_update_notifier="false", npm_config_fund="false", npm_config_audit="false")
        cls.folders = {}
        for kind, script in setups().items():
            folder = os.path.join(cls.top, kind.lower())
            os.mkdir(folder)
            script = script.replace("path/to/kestrova", ROOT)
            script = script.replace("npm install --save-dev typescript",
                                    f"mkdir -p node_modules && ln -s '{PINNED_TYPESCRIPT}' node_modules/typescript")
            done = subprocess.run(["sh", "-e", "-c", script], cwd=folder, env=cls.npm_env, capture_output=True,
                                  text=True, timeout=120)
            if done.returncode != 0:
                raise AssertionError(f"the guide's {kind} set-up failed: {done.stderr}")
            cls.folders[kind] = folder
        cls.key = secrets.token_hex(64)
        cls.key_file = os.path.join(cls.top, "dev-signing-key.hex")
        with open(cls.key_file, "w") as f:
            f.write(cls.key + "\n")
        cls.programs = programs()
        for name, code in cls.programs.items():
            folder = cls.folders.get(KIND_OF[os.path.splitext(name)[1]])
            if folder is None:
                continue
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(code)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def command(self, name):
        return [sys.executable, name] if name.endswith(".py") else [NODE, name]

    def folder(self, name):
        return self.folders[KIND_OF[os.path.splitext(name)[1]]]

    def env(self, port=None):
        env = dict(os.environ, KESTROVA_SIGNING_KEY_FILE=self.key_file)
        env.pop("PYTHONPATH", None)
        if port:
            env["PORT"] = str(port)
        return env

    def test_the_guide_sets_up_and_names_every_example(self):
        self.assertEqual(set(self.folders), {"Node", "Python", "TypeScript"})
        for name in ("server.py", "server.js", "clock.py", "clock.js", "tsconfig.json", "src/page.ts"):
            self.assertIn(name, self.programs)
        with open(os.path.join(self.folders["Node"], "package.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f).get("type"), "module")

    def send(self, port, path, headers, method="POST"):
        request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=b"{}" if method == "POST" else None,
                                         method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as refused:
            return refused.code, refused.read()

    def send_json(self, port, path, headers, method="POST"):
        status, body = self.send(port, path, headers, method)
        return status, json.loads(body)

    def signed(self, path, method="POST", nonce=None):
        nonce = nonce or secrets.token_hex(16)
        ts = str(int(time.time()))
        return {"X-Kestrova-Ts": ts, "X-Kestrova-Nonce": nonce,
                "X-Kestrova-Signature": kv.compute_signature(self.key, method, path, ts, nonce)}

    def test_servers_check_requests_as_the_browser_sends_them(self):
        answers = {}
        for name in ("server.py", "server.js"):
            with self.subTest(server=name):
                port = free_port()
                process = subprocess.Popen(self.command(name), cwd=self.folder(name), env=self.env(port),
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
                    answers[name] = self.exchange(port)
                finally:
                    process.terminate()
                    process.communicate(timeout=10)
        # The two examples answer alike, byte for byte.
        self.assertEqual(answers.get("server.py"), answers.get("server.js"))

    def exchange(self, port):
        """Checks one server; answers what it said to a good and a bad request."""
        # What the page's signRequest signs: the path as the browser sends it.
        for path in ("/api/answers", "/api/caf%C3%A9", "/api/a%20b", "/api/a%2Fb", "/api/%E6%97%A5", "//api//x"):
            status, answer = self.send_json(port, path + "?x=1&y=%2F", self.signed(path))
            self.assertEqual((status, answer), (200, {"ok": True}), path)
        good = self.send(port, "/api/answers", self.signed("/api/answers"))
        headers = self.signed("/api/answers", method="GET")
        self.assertEqual(self.send(port, "/api/answers", headers, method="GET")[0], 200)
        status, answer = self.send_json(port, "/api/answers", headers, method="GET")
        self.assertEqual((status, answer), (401, {"ok": False, "reason": "nonce already used"}))

        refusals = [
            ({"X-Kestrova-Ts": "9" * 5000}, "invalid timestamp"),
            ({"X-Kestrova-Ts": None}, "invalid timestamp"),
            ({"X-Kestrova-Nonce": None}, "invalid nonce"),
            ({"X-Kestrova-Signature": "0" * 64}, "signature mismatch"),
            ({"X-Kestrova-Signature": None}, "malformed signature"),
        ]
        for change, reason in refusals:
            headers = {k: v for k, v in dict(self.signed("/api/answers"), **change).items() if v is not None}
            status, answer = self.send_json(port, "/api/answers", headers)
            self.assertEqual((status, answer), (401, {"ok": False, "reason": reason}), change)
        # Signed decoded, sent as the browser sends it: not what was signed.
        bad = self.send(port, "/api/caf%C3%A9", self.signed("/api/caf\u00e9"))
        self.assertEqual((bad[0], json.loads(bad[1])), (401, {"ok": False, "reason": "signature mismatch"}))
        return good, bad

    def test_the_other_programs_run(self):
        others = [n for n in self.programs if n.endswith((".py", ".js")) and n not in ("server.py", "server.js")]
        self.assertTrue(others)
        for name in others:
            with self.subTest(program=name):
                done = subprocess.run(self.command(name), cwd=self.folder(name), env=self.env(),
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 0, done.stderr)

    def import_line(self):
        imports = [c for c in page_snippets() if "from '/sdk/kestrova.js'" in c]
        self.assertEqual(len(imports), 1, "one import line for the kit")
        return imports[0]

    def test_the_typescript_project_compiles_the_page_and_every_snippet(self):
        folder = self.folders["TypeScript"]
        import_line = self.import_line()
        snippets = [c for c in page_snippets() if c != import_line]
        self.assertTrue(snippets)
        module = import_line + "import type { RunningApp } from '/sdk/kestrova.js';\n" + PAGE_DECLARATIONS
        for i, code in enumerate(snippets):
            module += f"\nexport async function snippet{i}(): Promise<void> {{\n{textwrap.indent(code, '  ')}}}\n"
        with open(os.path.join(folder, "src", "guide-snippets.ts"), "w", encoding="utf-8") as f:
            f.write(module)
        # What `npx tsc` runs.
        done = subprocess.run([NODE, os.path.join("node_modules", "typescript", "bin", "tsc"), "-p", "."],
                              cwd=folder, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(os.path.join(folder, "public", "js", "page.js"), encoding="utf-8") as f:
            self.assertIn("from '/sdk/kestrova.js'", f.read())

    def test_the_import_line_covers_what_the_page_examples_use(self):
        page_blocks = page_snippets()
        import_line = self.import_line()
        names = re.search(r"import \{(.*?)\} from", import_line, re.S).group(1)
        imported = {n.strip() for n in names.split(",") if n.strip()}
        kit_names = {"isDesktop", "desktop", "invoke", "lockdown", "secure", "shell", "apps", "levels", "events",
                     "prepareTest", "KestrovaError"}
        used = set()
        for code in page_blocks:
            used |= {n for n in kit_names if re.search(rf"(?<![\w.']){n}\b", code.replace(import_line, ""))}
        # The prose names kit functions too (shell.info(), levels.full() ...).
        with open(GUIDE, encoding="utf-8") as f:
            prose = f.read()
        used |= {n for n in kit_names if re.search(rf"`{n}[.(]", prose)}
        self.assertEqual(used - imported, set(), "used but not imported")
        # The import itself, against the kit's real exports.
        script = import_line.replace("'/sdk/kestrova.js'", json.dumps("file://" + KIT)) + \
            "\nconsole.log(JSON.stringify([" + ", ".join(f"typeof {n}" for n in sorted(imported)) + "]));\n"
        done = subprocess.run([NODE, "--input-type=module", "-e", script], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("undefined", json.loads(done.stdout))


if __name__ == "__main__":
    print(f"node {subprocess.run([NODE, '--version'], capture_output=True, text=True).stdout.strip()}", flush=True)
    unittest.main(verbosity=2)
