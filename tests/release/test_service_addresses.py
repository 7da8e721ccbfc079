"""The service's addresses of a release build: a release configuration refuses to be configured
without its endpoint list and key pins (naming what is missing), with the test build's
placeholders, or with an entry that does not parse; the installed program probes exactly the
endpoints it was built with and trusts exactly the pins it was built with."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "system"), os.path.join(HERE, "..", "system", "connect")]

import release_tree  # noqa: E402
from fake_service import FakeService  # noqa: E402
from quorl_driver import QuorlTestCase  # noqa: E402

SOURCE = os.environ["QUORL_SOURCE_DIR"]
TREE = os.environ["QUORL_RELEASE_TREE"]
BUILD = os.path.join(TREE, "build")
PLACEHOLDER_ENDPOINTS = "ru-1=https://chat.quorl.example,ru-1-ip=https://203.0.113.10:8443#pin#fallback"
PLACEHOLDER_PIN = "N+2WLvQBgTicQj3ueBgb2tVlIUd84U77MdKTsSFhO1Y="


class ReleaseConfiguration(unittest.TestCase):
    def configure(self, *options):
        """Configures a fresh release folder with the tree's update key; returns (exit code, output)."""
        return release_tree.configure_fresh(self, SOURCE, "-DQUORL_RELEASE=ON",
                                            "-DQUORL_UPDATE_PUBLIC_KEY=" + release_tree.key_files(TREE)[1], *options)

    def test_a_release_configuration_refuses_missing_placeholder_and_malformed_addresses(self):
        endpoints = "-DQUORL_ENDPOINTS=" + release_tree.endpoint_list()
        pins = "-DQUORL_PINS=" + release_tree.server_pin(TREE)
        missing = "A release build needs the service's addresses; missing: "
        placeholder = "is the test build's placeholder, which reaches no service"
        cases = [
            ([], missing + "QUORL_ENDPOINTS (the service's endpoint list) and QUORL_PINS"),
            ([pins], missing + "QUORL_ENDPOINTS (the service's endpoint list)."),
            ([endpoints], missing + "QUORL_PINS (the pins of the service's server keys)."),
            (["-DQUORL_ENDPOINTS=" + PLACEHOLDER_ENDPOINTS, pins], placeholder),
            ([endpoints, "-DQUORL_PINS=" + PLACEHOLDER_PIN], placeholder),
            (["-DQUORL_ENDPOINTS=main=https://chat.example.net,ip=http://192.0.2.7#pin", pins],
             'QUORL_ENDPOINTS: "ip=http://192.0.2.7#pin" is not an endpoint entry'),
            (["-DQUORL_ENDPOINTS=main=https://chat.example.net#pinned", pins],
             'QUORL_ENDPOINTS: "main=https://chat.example.net#pinned" is not an endpoint entry'),
            ([endpoints, "-DQUORL_PINS=" + release_tree.server_pin(TREE) + ",abc="],
             'QUORL_PINS: "abc=" is not a pin'),
        ]
        release_tree.assert_configure_refuses(self, self.configure, cases)

    def test_the_program_holds_the_given_addresses_and_no_placeholder(self):
        with open(os.path.join(BUILD, "quorl"), "rb") as f:
            binary = f.read()
        # (Not assertIn: a failure would print the whole program.)
        for given in (release_tree.endpoint_list(), release_tree.server_pin(TREE)):
            self.assertTrue(given.encode() in binary, "the program lacks " + given)
        for placeholder in ("chat.quorl.example", "203.0.113.10", PLACEHOLDER_PIN):
            self.assertFalse(placeholder.encode() in binary, "the program holds " + placeholder)


class InstalledProgramAddresses(QuorlTestCase):
    def test_the_installed_program_probes_exactly_its_built_in_endpoints(self):
        home = os.path.join(self.folders.root, "home")
        prefix = os.path.join(home, ".local")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, capture_output=True)
        services = [FakeService(name, port, release_tree.server_key_files(TREE))
                    for name, port, _ in release_tree.ENDPOINT_PORTS]
        for s in services:
            self.addCleanup(s.close)
        main = services[0]

        # Nothing replaces the built-in list and pins: an empty endpoint variable yields no entry.
        os.environ.pop("QUORL_DESKTOP_TEST_PINS", None)
        q = self.start(binary=os.path.join(prefix, "bin", "quorl"),
                       env={"HOME": home, "QUORL_DESKTOP_TEST_ENDPOINTS": ""})
        q.wait_for("return location.href.startsWith(%r) && !!window.qtest" % (main.url + "/"),
                   timeout=40, what="the built-in main endpoint's page")

        seen = q.eval("return await qtest.call('endpoints', {});")
        self.assertTrue(seen["ok"], seen)
        self.assertEqual([(e["id"], e["state"]) for e in seen["value"]["list"]],
                         [(name, "ok") for name, _, _ in release_tree.ENDPOINT_PORTS])
        for s in services:
            self.assertTrue(s.requests("/api/me"), s.name)
        seen = q.eval("return await qtest.call('app_info', {});")
        self.assertEqual((seen["value"]["pinned"], seen["value"]["endpoint"]), (True, "rel-main"))


if __name__ == "__main__":
    unittest.main()
