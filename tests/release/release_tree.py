"""Builds the program in a release configuration, as a package or installer would ship it, for the
tests of this folder: a tree beside the test build (kept, so later runs rebuild only what
changed), configured with an update key made for the test run, whose private half stays in the
tree. The test key of the repository cannot be used: a release configuration refuses it. Then
makes the per-user installer and the Debian package of it (in build/packages).

    python3 release_tree.py SOURCE_DIR TREE_DIR

Environment: QUORL_RELEASE_JOBS, the parallel jobs of the build (default: all processors).

The tests of the release configuration also configure the source afresh through this module.
"""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The endpoints built into the release tree, in the shape a release build takes: (id, host, port)
# of ru-1, a host name on the https port, and of ru-1-ip, an IPv4 address with a fixed port. The
# release tests on the desktop run inside a private network namespace, where nothing else listens
# and a test may take port 443.
ENDPOINTS = (("ru-1", "localhost", 443), ("ru-1-ip", "127.0.0.1", 47444))


def key_files(tree):
    keys = os.path.join(tree, "keys")
    return os.path.join(keys, "update_key.pem"), os.path.join(keys, "update_key.pub.pem")


def make_key(tree):
    private, public = key_files(tree)
    if os.path.exists(public):
        return
    os.makedirs(os.path.dirname(private), mode=0o700, exist_ok=True)
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", private], check=True)
    subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-out", public], check=True)


def server_key_files(tree):
    keys = os.path.join(tree, "keys")
    return os.path.join(keys, "server_cert.pem"), os.path.join(keys, "server_key.pem")


def make_server_key(tree):
    cert, key = server_key_files(tree)
    if os.path.exists(cert):
        return
    os.makedirs(os.path.dirname(cert), mode=0o700, exist_ok=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "3650", "-subj", "/CN=quorl release tests",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)


def server_pin(tree):
    """The pin of the tree's server key: Base64 of the SHA-256 digest of its SubjectPublicKeyInfo."""
    pem = subprocess.run(["openssl", "x509", "-in", server_key_files(tree)[0], "-noout", "-pubkey"], check=True,
                         capture_output=True).stdout
    spki = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=pem, check=True,
                          capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(spki).digest()).decode()


def endpoint_list():
    """The tree's built-in endpoint list, in its text form."""
    (main, host, _), (fallback, address, port) = ENDPOINTS
    return "%s=https://%s,%s=https://%s:%d#pin#fallback" % (main, host, fallback, address, port)


def configure_fresh(test, source, *options):
    """Configures `source` in a fresh folder that goes at the end of `test`; returns (exit code,
    output with its blanks squeezed)."""
    build_dir = tempfile.mkdtemp(prefix="quorl-release-configure-")
    test.addCleanup(shutil.rmtree, build_dir, True)
    done = subprocess.run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja", *options],
                          capture_output=True, text=True, timeout=300)
    return done.returncode, re.sub(r"\s+", " ", done.stdout + done.stderr)


def assert_configure_refuses(test, configure, cases):
    """For each (options, message) of `cases`: `configure(*options)` fails and says `message`."""
    for options, message in cases:
        with test.subTest(options=options):
            code, output = configure(*options)
            test.assertNotEqual(code, 0, output)
            test.assertIn(message, output)


def build(source, tree):
    make_key(tree)
    make_server_key(tree)
    build_dir = os.path.join(tree, "build")
    # Configured every time, so that a tree made before an option existed gets it.
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DQUORL_RELEASE=ON", "-DQUORL_UPDATE_PUBLIC_KEY=" + key_files(tree)[1],
                    "-DQUORL_ENDPOINTS=" + endpoint_list(), "-DQUORL_PINS=" + server_pin(tree)], check=True)
    jobs = os.environ.get("QUORL_RELEASE_JOBS") or str(os.cpu_count() or 2)
    subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", "quorl"], check=True)
    subprocess.run(["cmake", "--build", build_dir, "--target", "installer"], check=True)
    subprocess.run(["cpack", "-G", "DEB"], cwd=build_dir, check=True)


if __name__ == "__main__":
    build(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
