"""The service's addresses of a release build: a release configuration refuses to be configured
without its endpoint list and key pins (naming what is missing), with the test build's
placeholders, or with an endpoint list of another shape than ru-1 by host name and ru-1-ip by
IPv4 address and port (showing the shape it takes); the installed program probes exactly the
endpoints it was built with and trusts exactly the pins it was built with."""

import os
import socket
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
SHAPE = "ru-1=https://<host name>,ru-1-ip=https://<IPv4 address>:<port>#pin#fallback"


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
        main, ip = "ru-1=https://chat.example.net", "ru-1-ip=https://192.0.2.7:8443#pin#fallback"

        def shape(endpoint_list, problem):
            """A list of another shape: refused, with what is wrong and the shape a release takes."""
            return (["-DQUORL_ENDPOINTS=" + endpoint_list, pins],
                    "QUORL_ENDPOINTS: %s. A release build takes the service's two endpoints in this shape: %s "
                    "(no path, query or trailing '/' in either URL;" % (problem, SHAPE))

        def bad_main(text, problem):
            """The list with `text` in place of ru-1: refused for `problem` of that entry."""
            return shape(text + "," + ip, '"%s": %s' % (text, problem))

        def bad_ip(text, problem):
            """The list with `text` in place of ru-1-ip: refused for `problem` of that entry."""
            return shape(main + "," + text, '"%s": %s' % (text, problem))

        cases = [
            ([], missing + "QUORL_ENDPOINTS (the service's endpoint list) and QUORL_PINS"),
            ([pins], missing + "QUORL_ENDPOINTS (the service's endpoint list). Configure them with "
                               "-DQUORL_ENDPOINTS=" + SHAPE),
            ([endpoints], missing + "QUORL_PINS (the pins of the service's server keys)."),
            (["-DQUORL_ENDPOINTS=" + PLACEHOLDER_ENDPOINTS, pins], placeholder),
            ([endpoints, "-DQUORL_PINS=" + PLACEHOLDER_PIN], placeholder),
            ([endpoints, "-DQUORL_PINS=" + release_tree.server_pin(TREE) + ",abc="],
             'QUORL_PINS: "abc=" is not a pin'),
            # Other ids, other order, other count.
            shape("main=https://chat.example.net,main-ip=https://192.0.2.7:8443#pin#fallback",
                  'the first entry, "main=https://chat.example.net", is not ru-1'),
            shape(main + ",ru-2=https://192.0.2.7:8443#pin#fallback",
                  'the second entry, "ru-2=https://192.0.2.7:8443#pin#fallback", is not ru-1-ip'),
            shape(ip + "," + main, 'the first entry, "%s", is not ru-1' % ip),
            shape(main, '"%s" holds 1 entry, not 2' % main),
            shape(main + "," + ip + ",ru-2=https://chat2.example.net",
                  '"%s,%s,ru-2=https://chat2.example.net" holds 3 entries, not 2' % (main, ip)),
            # ru-1: a host name, nothing more.
            bad_main("ru-1=https://chat.example.net:443", "ru-1 takes no port"),
            bad_main("ru-1=https://chat.example.net#pin", "ru-1 takes no flags"),
            bad_main("ru-1=https://chat.example.net/app", "its URL has a path, query or trailing '/'"),
            bad_main("ru-1=https://chat.example.net/", "its URL has a path, query or trailing '/'"),
            bad_main("ru-1=https://192.0.2.8", "its host is not a DNS host name"),
            # ru-1-ip: an IPv4 address and a port, pinned fallback.
            bad_ip("ru-1-ip=https://ip.example.net:8443#pin#fallback", "its host is not an IPv4 address"),
            bad_ip("ru-1-ip=https://192.0.2.256:8443#pin#fallback", "its host is not an IPv4 address"),
            bad_ip("ru-1-ip=https://192.0.2.07:8443#pin#fallback", "its host is not an IPv4 address"),
            bad_ip("ru-1-ip=https://192.0.2.7#pin#fallback", "ru-1-ip needs an explicit port"),
            bad_ip("ru-1-ip=https://192.0.2.7:65536#pin#fallback", "its port is not 1-65535"),
            bad_ip("ru-1-ip=https://192.0.2.7:8443#pin", "ru-1-ip takes the flags #pin#fallback"),
            bad_ip("ru-1-ip=https://192.0.2.7:8443/app#pin#fallback", "its URL has a path, query or trailing '/'"),
            bad_ip("ru-1-ip=http://192.0.2.7:8443#pin#fallback", "its URL does not begin with https://"),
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
        (main_id, main_host, main_port), (ip_id, ip_address, ip_port) = release_tree.ENDPOINTS
        # ru-1 is reached by name: its service listens on the address that the program's own look-up
        # of the name gives first.
        main_address = socket.getaddrinfo(main_host, main_port, type=socket.SOCK_STREAM)[0][4][0]
        keys = release_tree.server_key_files(TREE)
        main = FakeService(main_id, main_port, keys, address=main_address)
        self.addCleanup(main.close)
        fallback = FakeService(ip_id, ip_port, keys, address=ip_address)
        self.addCleanup(fallback.close)

        # Nothing replaces the built-in list and pins: an empty endpoint variable yields no entry.
        os.environ.pop("QUORL_DESKTOP_TEST_PINS", None)
        q = self.start(binary=os.path.join(prefix, "bin", "quorl"),
                       env={"HOME": home, "QUORL_DESKTOP_TEST_ENDPOINTS": ""})
        # ru-1 is not pinned and no public authority signed its key, so the program finds it
        # untrusted, which it can only have learnt from that server (offline otherwise: nothing
        # else listens in the namespace), and takes the pinned fallback ru-1-ip.
        q.wait_for("return location.href.startsWith(%r) && !!window.qtest" % (fallback.url + "/"),
                   timeout=40, what="the built-in fallback endpoint's page")

        seen = q.eval("return await qtest.call('endpoints', {});")
        self.assertTrue(seen["ok"], seen)
        self.assertEqual([(e["id"], e["state"]) for e in seen["value"]["list"]],
                         [(main_id, "untrusted"), (ip_id, "ok")])
        self.assertTrue(fallback.requests("/api/me"))
        seen = q.eval("return await qtest.call('app_info', {});")
        self.assertEqual((seen["value"]["pinned"], seen["value"]["endpoint"]), (True, ip_id))


if __name__ == "__main__":
    unittest.main()
