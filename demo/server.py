#!/usr/bin/env python3
"""The demo site's server: the files of demo/, and one endpoint that does what
a real site's server does with a signed request.

POST /api/answers carries the practice test's answer, signed by the
application (X-Kestrova-Ts, X-Kestrova-Nonce, X-Kestrova-Signature). The
server checks it with the Python verifier of the integration kit, under the
key the application was built with, and answers the verdict with what was
signed: {"ok": true, "verdict": "signature valid", "signed": {...}}, or
"ok": false with the verifier's reason as the verdict.

    python3 demo/server.py --port 8787 --key-file build/run/dev-signing-key.hex

Standard library only (wsgiref); for trying the application, not for
production."""

import argparse
import json
import mimetypes
import os
import sys
from wsgiref.simple_server import WSGIRequestHandler, WSGIServer, make_server
from socketserver import ThreadingMixIn

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "sdk", "verify"))
from kestrova_verify import MemoryNonceStore, Verifier, wsgi_request_path  # noqa: E402

ANSWERS = "/api/answers"
MAX_BODY = 64 * 1024
mimetypes.add_type("text/javascript", ".js")


def respond(start_response, status, body, content_type, headers=()):
    start_response(status, [("Content-Type", content_type), ("Content-Length", str(len(body))),
                            ("Cache-Control", "no-store"), *headers])
    return [body]


def respond_json(start_response, status, value):
    return respond(start_response, status, json.dumps(value).encode(), "application/json")


class DemoSite:
    """The WSGI application: ROOT's files, and the answers endpoint checked
    with VERIFIER (None: no key was given, and the endpoint says so)."""

    def __init__(self, root, verifier, log=None):
        self.root = root
        self.verifier = verifier
        self.log = log or (lambda line: None)

    def __call__(self, environ, start_response):
        path = environ.get("PATH_INFO") or "/"
        if path == ANSWERS:
            if environ.get("REQUEST_METHOD") != "POST":
                return respond(start_response, "405 Method Not Allowed", b"POST only\n", "text/plain",
                               [("Allow", "POST")])
            return self.answers(environ, start_response)
        if environ.get("REQUEST_METHOD") not in ("GET", "HEAD"):
            return respond(start_response, "405 Method Not Allowed", b"GET only\n", "text/plain", [("Allow", "GET")])
        return self.file(path, start_response)

    def answers(self, environ, start_response):
        try:
            length = int(environ.get("CONTENT_LENGTH") or 0)
        except ValueError:
            length = -1
        if not 0 <= length <= MAX_BODY:
            return respond_json(start_response, "413 Payload Too Large", {"ok": False, "verdict": "answer too large"})
        body = environ["wsgi.input"].read(length) if length else b""
        try:
            answer = json.loads(body or b"null")
        except ValueError:
            answer = None
        header = environ.get
        signed = {"method": header("REQUEST_METHOD"), "path": wsgi_request_path(environ),
                  "ts": header("HTTP_X_KESTROVA_TS"), "nonce": header("HTTP_X_KESTROVA_NONCE")}
        if self.verifier is None:
            verdict = "the demo server was started without the signing key"
            ok = False
        else:
            result = self.verifier.verify_wsgi(environ)
            ok, verdict = result.ok, "signature valid" if result.ok else result.reason
        self.log(f"{signed['method']} {signed['path']}: {verdict}")
        return respond_json(start_response, "200 OK" if ok else "401 Unauthorized",
                            {"ok": ok, "verdict": verdict, "signed": signed, "answer": answer})

    def file(self, path, start_response):
        parts = [p for p in path.split("/") if p not in ("", ".")]
        if ".." in parts or any("\0" in p for p in parts):
            return respond(start_response, "404 Not Found", b"not found\n", "text/plain")
        target = os.path.join(self.root, *parts)
        if os.path.isdir(target):
            if not path.endswith("/"):
                return respond(start_response, "301 Moved Permanently", b"", "text/plain",
                               [("Location", path + "/")])
            target = os.path.join(target, "index.html")
        elif path.endswith("/"):
            return respond(start_response, "404 Not Found", b"not found\n", "text/plain")
        try:
            with open(target, "rb") as f:
                body = f.read()
        except OSError:
            return respond(start_response, "404 Not Found", b"not found\n", "text/plain")
        content_type = mimetypes.guess_type(target)[0] or "application/octet-stream"
        if content_type.startswith("text/"):
            content_type += "; charset=utf-8"
        return respond(start_response, "200 OK", body, content_type)


class RawPathHandler(WSGIRequestHandler):
    """wsgiref decodes the path into PATH_INFO, and http.server has already
    rewritten a leading "//" in self.path; the verifier needs the request
    line's path exactly as the client sent it."""

    def get_environ(self):
        environ = super().get_environ()
        environ["REQUEST_URI"] = self.requestline.split()[1]
        return environ

    def log_message(self, *args):
        pass


class ThreadingServer(ThreadingMixIn, WSGIServer):
    daemon_threads = True


def read_key(path):
    with open(path, encoding="ascii") as f:
        return f.read().strip()


def main():
    parser = argparse.ArgumentParser(description="Serves the demo site and checks the practice test's signed answer.")
    parser.add_argument("--port", type=int, default=8787)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--key-file", default=os.environ.get("KESTROVA_SIGNING_KEY_FILE"),
                        help="the key the application was built with (128 hex digits); "
                             "default: KESTROVA_SIGNING_KEY_FILE")
    args = parser.parse_args()

    def log(line):
        print(f"demo server: {line}", file=sys.stderr, flush=True)

    verifier = None
    if args.key_file:
        try:
            verifier = Verifier(read_key(args.key_file), MemoryNonceStore())
        except (OSError, ValueError) as e:
            sys.exit(f"demo server: the signing key in {args.key_file}: {e}")
    else:
        log("no signing key given: signed answers are not checked")
    try:
        server = make_server(args.bind, args.port, DemoSite(HERE, verifier, log), server_class=ThreadingServer,
                             handler_class=RawPathHandler)
    except OSError as e:
        sys.exit(f"demo server: cannot listen on {args.bind}:{args.port}: {e.strerror or e}")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
