"""`cmake --install` of a release build into a prefix: the program, its web extension, the
launcher link, the desktop entry (valid for desktop-file-validate, Exec= the installed program,
StartupWMClass the window's class), the icons in the hicolor tree at every size of icons/, and
the package documents."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

SOURCE = os.environ["QUORL_SOURCE_DIR"]
BUILD = os.path.join(os.environ["QUORL_RELEASE_TREE"], "build")
APP_ID = "app.quorl.desktop"
# icons/ file -> hicolor folder, and the image's side in pixels.
ICONS = {"16x16": ("16x16", 16), "24x24": ("24x24", 24), "32x32": ("32x32", 32), "48x48": ("48x48", 48),
         "64x64": ("64x64", 64), "128x128": ("128x128", 128), "128x128@2x": ("128x128@2", 256)}


def install(prefix):
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, capture_output=True)


def files_under(root):
    found = set()
    for top, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
            found.add(os.path.relpath(os.path.join(top, name), root))
    return found


def desktop_entry(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert lines[0] == "[Desktop Entry]", lines
    return dict(line.split("=", 1) for line in lines[1:] if line)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class CmakeInstall(unittest.TestCase):
    def prefix(self, name="prefix"):
        root = tempfile.mkdtemp(prefix="quorl-install-")
        self.addCleanup(shutil.rmtree, root, True)
        return os.path.join(root, name)

    def test_the_installed_files(self):
        prefix = self.prefix()
        install(prefix)
        icons = {"share/icons/hicolor/%s/apps/%s.png" % (folder, APP_ID) for folder, _ in ICONS.values()}
        self.assertEqual(files_under(prefix), {
            "bin/quorl", "lib/quorl/quorl",
            "share/applications/%s.desktop" % APP_ID,
            "share/doc/quorl-desktop/copyright", "share/doc/quorl-desktop/changelog.gz"} | icons)

        self.assertEqual(os.readlink(os.path.join(prefix, "bin/quorl")), "../lib/quorl/quorl")
        program = os.path.join(prefix, "lib/quorl/quorl")
        self.assertTrue(os.access(program, os.X_OK))

        for name, (folder, side) in ICONS.items():
            installed = os.path.join(prefix, "share/icons/hicolor/%s/apps/%s.png" % (folder, APP_ID))
            self.assertEqual(png_size(installed), (side, side), name)
            with open(installed, "rb") as a, open(os.path.join(SOURCE, "icons", name + ".png"), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

        entry_path = os.path.join(prefix, "share/applications/%s.desktop" % APP_ID)
        validated = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))
        entry = desktop_entry(entry_path)
        self.assertEqual(entry["Exec"], os.path.join(prefix, "bin/quorl"))
        self.assertEqual(os.path.realpath(entry["Exec"]), os.path.realpath(program))
        self.assertEqual((entry["Type"], entry["Name"], entry["Icon"], entry["StartupWMClass"], entry["Categories"]),
                         ("Application", "Quorl", APP_ID, "Quorl", "Network;InstantMessaging;"))

    def test_a_prefix_with_reserved_characters_is_quoted_in_the_entry(self):
        prefix = self.prefix("my apps $x")
        install(prefix)
        entry_path = os.path.join(prefix, "share/applications/%s.desktop" % APP_ID)
        validated = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))
        exec_value = desktop_entry(entry_path)["Exec"]
        self.assertEqual(exec_value, '"%s"' % os.path.join(prefix, "bin/quorl").replace("$", "\\\\$"))


if __name__ == "__main__":
    unittest.main()
