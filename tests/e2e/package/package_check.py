#!/usr/bin/env python3
"""The Debian package as built: its exact file list, owners and modes, its
control fields (dependencies worked out from the binary, the recommended
kiosk compositor, no maintainer scripts), the icons' sizes, the desktop
entries and metainfo as installed, and lintian, which must report no error.
Prints the file list, the dependencies and lintian's output."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

from package_support import APP_ID, Check, find_deb, read_desktop_entry, unpack

ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512]

EXPECTED_FILES = {
    "usr/bin/kestrova": "-rwxr-xr-x",
    "usr/lib/kestrova/web-extensions/libkestrova-web-process-guard.so": "-rw-r--r--",
    f"usr/share/applications/{APP_ID}.desktop": "-rw-r--r--",
    f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg": "-rw-r--r--",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml": "-rw-r--r--",
    "usr/share/wayland-sessions/kestrova-test-session.desktop": "-rw-r--r--",
    "usr/share/man/man1/kestrova.1.gz": "-rw-r--r--",
    "usr/share/doc/kestrova/copyright": "-rw-r--r--",
    "usr/share/doc/kestrova/changelog.gz": "-rw-r--r--",
}
EXPECTED_FILES.update({f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png": "-rw-r--r--" for n in ICON_SIZES})


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True)


def listing(deb):
    """{path: (mode, owner)} for every member, directories with a final "/"."""
    entries = {}
    for line in run("dpkg-deb", "-c", deb).stdout.splitlines():
        mode, owner, _size, _date, _time, name = line.split(None, 5)
        entries[name[2:] if name.startswith("./") else name] = (mode, owner)
    return entries


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def check_files(check, deb):
    entries = listing(deb)
    files = {name: v for name, v in entries.items() if not name.endswith("/")}
    dirs = {name: v for name, v in entries.items() if name.endswith("/")}
    print("files:")
    for name in sorted(files):
        print(f"  /{name}  {files[name][0]}")
    check(set(files) == set(EXPECTED_FILES), "the package holds exactly the expected files",
          {"missing": sorted(set(EXPECTED_FILES) - set(files)), "extra": sorted(set(files) - set(EXPECTED_FILES))})
    for name, mode in EXPECTED_FILES.items():
        if name in files:
            check(files[name] == (mode, "root/root"), f"/{name}: {mode} root/root", files[name])
    check(all(v == ("drwxr-xr-x", "root/root") for v in dirs.values()), "directories are 0755 root/root", dirs)
    check(all(name.startswith("usr/") for name in entries), "everything lies under /usr", sorted(entries))


def check_control(check, deb, version, arch):
    fields = {k: run("dpkg-deb", "-f", deb, k).stdout.strip() for k in
              ("Package", "Version", "Architecture", "Depends", "Recommends", "Suggests")}
    print(f"Depends: {fields['Depends']}\nRecommends: {fields['Recommends']}\nSuggests: {fields['Suggests']}")
    check(fields["Package"] == "kestrova" and fields["Version"] == version and fields["Architecture"] == arch,
          "package name, version and architecture", fields)
    check(os.path.basename(deb) == f"kestrova_{version}_{arch}.deb", "file name kestrova_<version>_<arch>.deb", deb)
    depends = [d.strip().split(" ")[0] for d in fields["Depends"].split(",")]
    for lib in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsecret-1-0", "libpulse0", "libc6"):
        check(lib in depends, f"Depends names {lib} (worked out from the binary)", fields["Depends"])
    recommends = [d.strip() for d in fields["Recommends"].split(",")]
    check("cage" in recommends and "desktop-file-utils" in recommends, "Recommends cage and desktop-file-utils",
          fields["Recommends"])
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["dpkg-deb", "-e", deb, tmp], check=True)
        members = sorted(os.listdir(tmp))
    # No maintainer scripts and no conffiles: dpkg removes every file it
    # installed, and the desktop database and icon cache are refreshed by the
    # triggers of the packages that own them.
    check(members == ["control", "md5sums"], "control area holds only control and md5sums", members)


def check_installed_files(check, root):
    for size in ICON_SIZES:
        path = os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png")
        check(os.path.exists(path) and png_size(path) == (size, size), f"{size}x{size} icon is a {size}x{size} PNG",
              os.path.exists(path) and png_size(path))
    entry = read_desktop_entry(os.path.join(root, f"usr/share/applications/{APP_ID}.desktop"))
    check(entry.get("StartupWMClass") == APP_ID and entry.get("Icon") == APP_ID,
          "desktop entry: window class and icon are the application id", entry)
    check("x-scheme-handler/kestrova" in entry.get("MimeType", "").split(";"), "desktop entry: kestrova: scheme", entry)
    check(entry.get("Exec", "").split() == ["kestrova", "%u"], "desktop entry: Exec=kestrova %u", entry)
    session = read_desktop_entry(os.path.join(root, "usr/share/wayland-sessions/kestrova-test-session.desktop"))
    check(session.get("Name") == "Kestrova test session" and session.get("TryExec") == "/usr/bin/cage"
          and session.get("Exec", "").split() == ["/usr/bin/cage", "-d", "--", "/usr/bin/kestrova", "--test-session"],
          "session entry runs kestrova alone under cage, both by absolute path, as the test session", session)
    validate = run("desktop-file-validate", os.path.join(root, f"usr/share/applications/{APP_ID}.desktop"),
                   os.path.join(root, "usr/share/wayland-sessions/kestrova-test-session.desktop"))
    check(validate.returncode == 0, "desktop-file-validate passes", validate.stdout + validate.stderr)
    metainfo = run("appstreamcli", "validate", "--no-net", "--pedantic",
                   os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml"))
    check(metainfo.returncode == 0, "appstreamcli validate passes", metainfo.stdout + metainfo.stderr)
    man = run("man", "--warnings", "-l", "-Tutf8", "-Z", os.path.join(root, "usr/share/man/man1/kestrova.1.gz"))
    check(man.returncode == 0 and not man.stderr.strip(), "man page formats without warnings", man.stderr)
    with open(os.path.join(root, "usr/bin/kestrova"), "rb") as f:
        data = f.read()
    check(b".debug_info" not in data, "the executable is stripped")


def check_lintian(check, deb):
    result = run("lintian", "--fail-on", "error", "--display-info", deb)
    lines = [l for l in (result.stdout + result.stderr).splitlines() if l.strip()]
    print("lintian:")
    for line in lines:
        print(f"  {line}")
    errors = [l for l in lines if l.startswith("E:")]
    check(result.returncode == 0 and not errors, "lintian reports no error", errors)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb-dir", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    deb = find_deb(args.deb_dir)
    arch = run("dpkg", "--print-architecture").stdout.strip()
    check = Check()
    print(f"package: {deb}")
    check_files(check, deb)
    check_control(check, deb, args.version, arch)
    with tempfile.TemporaryDirectory() as root:
        check_installed_files(check, unpack(deb, root))
    check_lintian(check, deb)
    print(f"{check.passed} passed, {check.failed} failed")
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
