"""The update key of a release build: a release configuration refuses to be configured without
the service's key or with the repository's test key, and the program it builds holds the key it
was given and nothing of the test key. A test build says on standard error what it is."""

import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import release_tree  # noqa: E402

SOURCE = os.environ["QUORL_SOURCE_DIR"]
TREE = os.environ.get("QUORL_RELEASE_TREE", "")
TEST_BUILD_BIN = os.environ.get("QUORL_BIN", "")
TEST_KEY_PEM = os.path.join(SOURCE, "src", "connect", "update", "tests", "fixtures", "update_signing_key.pub.pem")


def key_base64(pem_path):
    """The Base64 text of the 32-byte Ed25519 key in a PEM public key file."""
    der = subprocess.run(["openssl", "pkey", "-pubin", "-in", pem_path, "-outform", "DER"], check=True,
                         capture_output=True).stdout
    return base64.b64encode(der[-32:]).decode()


def run_without_display(binary):
    """Starts the program where it cannot open a window: it ends at once; its standard error."""
    home = tempfile.mkdtemp(prefix="quorl-release-home-")
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update({"HOME": home, "XDG_RUNTIME_DIR": home, "XDG_CONFIG_HOME": home, "XDG_DATA_HOME": home,
                    "XDG_CACHE_HOME": home})
        return subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60).stderr
    finally:
        shutil.rmtree(home, ignore_errors=True)


class ReleaseConfiguration(unittest.TestCase):
    def configure(self, *options):
        """Configures a fresh folder; returns (exit code, output)."""
        return release_tree.configure_fresh(self, SOURCE, *options)

    def test_a_release_configuration_refuses_the_test_key_and_a_missing_key(self):
        test_key = key_base64(TEST_KEY_PEM)
        refused_test_key = "is the test update key: its private half is in the repository"
        cases = [
            (["-DQUORL_RELEASE=ON", "-DQUORL_UPDATE_PUBLIC_KEY=" + TEST_KEY_PEM], refused_test_key),
            (["-DCMAKE_BUILD_TYPE=Release", "-DQUORL_UPDATE_PUBLIC_KEY=" + test_key], refused_test_key),
            (["-DQUORL_RELEASE=ON"], "A release build needs the service's update key"),
            (["-DCMAKE_BUILD_TYPE=Release", "-DQUORL_UPDATE_PUBLIC_KEY=" + test_key[:-2] + "=="],
             "is neither the Base64 text of a 32-byte Ed25519 public key nor the path of a PEM public key"),
        ]
        release_tree.assert_configure_refuses(self, self.configure, cases)

    @unittest.skipUnless(TEST_BUILD_BIN, "no test build given (QUORL_BIN)")
    def test_a_test_build_cannot_be_installed(self):
        prefix = tempfile.mkdtemp(prefix="quorl-release-prefix-")
        self.addCleanup(shutil.rmtree, prefix, True)
        done = subprocess.run(["cmake", "--install", os.path.dirname(TEST_BUILD_BIN), "--prefix", prefix],
                              capture_output=True, text=True, timeout=120)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("This is a test build: it trusts the test update key, so it cannot be installed",
                      re.sub(r"\s+", " ", done.stdout + done.stderr))
        self.assertEqual([f for _, _, files in os.walk(prefix) for f in files], [])


@unittest.skipUnless(TREE, "no release tree given (QUORL_RELEASE_TREE)")
class ReleaseBinary(unittest.TestCase):
    def test_the_program_holds_its_own_key_and_nothing_of_the_test_key(self):
        with open(os.path.join(TREE, "build", "quorl"), "rb") as f:
            binary = f.read()
        test_key = key_base64(TEST_KEY_PEM)
        own_key = key_base64(os.path.join(TREE, "keys", "update_key.pub.pem"))
        self.assertNotEqual(own_key, test_key)
        self.assertIn(own_key.encode(), binary)
        self.assertNotIn(test_key.encode(), binary)
        self.assertNotIn(base64.b64decode(test_key), binary)
        self.assertNotIn(b"update_signing_key", binary)

    def test_only_a_test_build_says_it_is_one(self):
        marker = "quorl: test build: it trusts the test update key"
        self.assertNotIn(marker, run_without_display(os.path.join(TREE, "build", "quorl")))
        if TEST_BUILD_BIN:
            self.assertIn(marker, run_without_display(TEST_BUILD_BIN))


if __name__ == "__main__":
    unittest.main()
