"""Helpers shared by the package tests: finding and unpacking the package,
the local test site its pages report to, and reading screenshots."""

import glob
import json
import os
import subprocess
import sys
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import Check, Reports, Suite, screenshot, stop_group, wait_until  # noqa: E402,F401

APP_ID = "com.kestrova.app"


def find_deb(deb_dir):
    debs = sorted(glob.glob(os.path.join(deb_dir, "kestrova_*.deb")))
    if len(debs) != 1:
        raise SystemExit(f"expected one kestrova_*.deb in {deb_dir}, found {debs}")
    return debs[0]


def unpack(deb, root):
    """Unpacks the package's files under ROOT, as dpkg would under /."""
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    return root


def read_desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                k, v = line.split("=", 1)
                keys[k.strip()] = v.strip()
    return keys


def make_site_handler(site_dir, reports):
    """The local site: every page path is the same page (page.html), which
    reports to /report/<stage>; /robots.txt answers the start page's probe."""

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def send(self, status, body, content_type):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == "/robots.txt":
                self.send(200, b"User-agent: *\nDisallow:\n", "text/plain")
            elif path == "/page.js":
                with open(os.path.join(site_dir, "page.js"), "rb") as f:
                    self.send(200, f.read(), "text/javascript")
            elif path == "/favicon.ico":
                self.send(404, b"", "text/plain")
            else:
                with open(os.path.join(site_dir, "page.html"), "rb") as f:
                    self.send(200, f.read(), "text/html; charset=utf-8")

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if self.path.startswith("/report/"):
                try:
                    data = json.loads(body)
                except ValueError:
                    data = body.decode(errors="replace")
                reports.put(self.path[len("/report/"):], data)
            self.send(204, b"", "text/plain")

    return Handler


def read_ppm(path):
    """(width, height, pixel bytes) of a binary PPM (P6, 8 bits) as grim writes it."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"not an 8-bit binary PPM: {fields}")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos:pos + width * height * 3]


def share_of_colour(pixels, rgb, tolerance=8):
    """The share of pixels within TOLERANCE of RGB on every channel."""
    total = len(pixels) // 3
    if total == 0:
        return 0.0
    r0, g0, b0 = rgb
    hits = 0
    # Every 7th pixel is plenty for a flat page colour.
    for i in range(0, total, 7):
        r, g, b = pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]
        if abs(r - r0) <= tolerance and abs(g - g0) <= tolerance and abs(b - b0) <= tolerance:
            hits += 1
    return hits / len(range(0, total, 7))
