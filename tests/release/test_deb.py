"""The Debian package made by CPack from a release build: its control fields (the package name
and description of the application, dependencies found by dpkg-shlibdeps), its files, the update
key of its program, and lintian finding no error in it."""

import base64
import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ["QUORL_SOURCE_DIR"]
TREE = os.environ["QUORL_RELEASE_TREE"]
APP_ID = "app.quorl.desktop"


def deb_file():
    found = glob.glob(os.path.join(TREE, "build", "packages", "quorl-desktop_*_*.deb"))
    assert len(found) == 1, found
    return found[0]


def key_base64(pem_path):
    der = subprocess.run(["openssl", "pkey", "-pubin", "-in", pem_path, "-outform", "DER"], check=True,
                         capture_output=True).stdout
    return base64.b64encode(der[-32:])


class DebianPackage(unittest.TestCase):
    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", deb_file(), name], check=True, capture_output=True,
                              text=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "quorl-desktop")
        self.assertEqual(self.field("Version"), "0.15.0")
        self.assertEqual(self.field("Architecture"),
                         subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip())
        self.assertEqual(self.field("Description").splitlines()[0], "Quorl — десктоп-клиент")
        self.assertEqual(self.field("Section"), "net")
        self.assertTrue(self.field("Maintainer"))
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        for library in ("libqt6webenginecore6", "libqt6webenginewidgets6", "libqt6webenginecore6-bin", "libsecret-1-0", "libnotify4", "libssl3", "libc6",
                        "gstreamer1.0-plugins-bad", "gstreamer1.0-nice"):
            self.assertIn(library, depends)

    def test_contents_and_the_key_of_its_program(self):
        listing = subprocess.run(["dpkg-deb", "-c", deb_file()], check=True, capture_output=True,
                                 text=True).stdout
        entries = {line.split()[5]: line for line in listing.splitlines()}
        for path in ("./usr/lib/quorl/quorl",
                     "./usr/share/applications/%s.desktop" % APP_ID,
                     "./usr/share/icons/hicolor/128x128@2/apps/%s.png" % APP_ID,
                     "./usr/share/doc/quorl-desktop/copyright", "./usr/share/doc/quorl-desktop/changelog.gz"):
            self.assertIn(path, entries)
        self.assertIn("./usr/bin/quorl -> ../lib/quorl/quorl", listing)
        self.assertTrue(entries["./usr/lib/quorl/quorl"].startswith("-rwxr-xr-x root/root"))

        unpacked = tempfile.mkdtemp(prefix="quorl-deb-")
        self.addCleanup(shutil.rmtree, unpacked, True)
        subprocess.run(["dpkg-deb", "-x", deb_file(), unpacked], check=True)
        with open(os.path.join(unpacked, "usr/share/applications/%s.desktop" % APP_ID), encoding="utf-8") as f:
            self.assertIn("\nExec=/usr/bin/quorl\n", f.read())
        with open(os.path.join(unpacked, "usr/lib/quorl/quorl"), "rb") as f:
            program = f.read()
        self.assertIn(key_base64(os.path.join(TREE, "keys", "update_key.pub.pem")), program)
        self.assertNotIn(key_base64(os.path.join(SOURCE, "src/connect/update/tests/fixtures/update_signing_key.pub.pem")),
                         program)
        with gzip.open(os.path.join(unpacked, "usr/share/doc/quorl-desktop/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("quorl-desktop (%s) " % self.field("Version")),
                            "the changelog's newest entry is this version")

    def test_lintian_finds_no_error(self):
        done = subprocess.run(["lintian", "--no-tag-display-limit", deb_file()], capture_output=True, text=True)
        errors = [line for line in done.stdout.splitlines() if re.match(r"E: ", line)]
        self.assertEqual(errors, [], done.stdout)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
