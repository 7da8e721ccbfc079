"""Builds the program in a release configuration, as a package or installer would ship it, for the
tests of this folder: a tree beside the test build (kept, so later runs rebuild only what
changed), configured with an update key made for the test run, whose private half stays in the
tree. The test key of the repository cannot be used: a release configuration refuses it. Then
makes the per-user installer and the Debian package of it (in build/packages).

    python3 release_tree.py SOURCE_DIR TREE_DIR

Environment: QUORL_RELEASE_JOBS, the parallel jobs of the build (default: all processors).
"""

import os
import subprocess
import sys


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


def build(source, tree):
    make_key(tree)
    build_dir = os.path.join(tree, "build")
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DQUORL_RELEASE=ON", "-DQUORL_UPDATE_PUBLIC_KEY=" + key_files(tree)[1]], check=True)
    jobs = os.environ.get("QUORL_RELEASE_JOBS") or str(os.cpu_count() or 2)
    subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", "quorl"], check=True)
    subprocess.run(["cmake", "--build", build_dir, "--target", "installer"], check=True)
    subprocess.run(["cpack", "-G", "DEB"], cwd=build_dir, check=True)


if __name__ == "__main__":
    build(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
