"""The desktop's default web browser for one test: a handler of http and https addresses
registered in the test's own XDG folders (a .desktop file and mimeapps.list, where the desktop's
default handlers are looked up), which only writes down each address it is given."""

import os

from quorl_driver import wait_until


class FakeBrowser:
    def __init__(self, folders):
        self.log = os.path.join(folders.root, "browser.log")
        self.mask_log = os.path.join(folders.root, "browser-umask.log")
        # Each start's environment: its NUL-ended entries, then one more NUL.
        self.env_log = os.path.join(folders.root, "browser-env.log")
        script = os.path.join(folders.root, "browser.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\numask >> '%s'\nenv -0 >> '%s'\nprintf '\\000' >> '%s'\n"
                    "printf '%%s\\n' \"$1\" >> '%s'\n" % (self.mask_log, self.env_log, self.env_log, self.log))
        os.chmod(script, 0o755)
        apps = os.path.join(folders.data, "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "quorl-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\nNoDisplay=true\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script)
        with open(os.path.join(folders.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=quorl-test-browser.desktop\n"
                    "x-scheme-handler/https=quorl-test-browser.desktop\n")

    def opened(self):
        """The addresses handed to the browser so far, in order."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def masks(self):
        """The file-creation mask the browser was started with, once per address."""
        if not os.path.exists(self.mask_log):
            return []
        with open(self.mask_log) as f:
            return f.read().splitlines()

    def environments(self):
        """The environment the browser was started with, once per address, as dicts."""
        if not os.path.exists(self.env_log):
            return []
        with open(self.env_log, "rb") as f:
            starts = f.read().split(b"\0\0")[:-1]
        return [dict(entry.split("=", 1) for entry in start.decode(errors="replace").split("\0")) for start in starts]

    def wait_opened(self, url, timeout=15):
        wait_until(lambda: url in self.opened(), timeout=timeout, what="the browser to be given " + url)
