"""The whole self-update on the test desktop, with release builds: version A (0.15.0) is
installed for a private user by its installer; an endpoint on 127.0.0.1 offers version B (the
same build with the version text 0.15.1) in a manifest signed with the release tree's update key,
together with B's installer. The page's `update_install` ends A, the installer replaces the
program and starts B; the tray's "Выйти" installs B quietly without starting it; an installer
that fails midway leaves A in place and starts it again; another local user's folders in the
shared /tmp, named as the installer would name its unpack folder, change nothing."""

import glob
import hashlib
import base64
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import urlparse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "system"), os.path.join(HERE, "..", "system", "connect")]

import fake_service  # noqa: E402
from quorl_driver import Inspector, QuorlTestCase, click, run, wait_until  # noqa: E402

SOURCE = os.environ["QUORL_SOURCE_DIR"]
TREE = os.environ["QUORL_RELEASE_TREE"]
BUILD = os.path.join(TREE, "build")
A, B = "0.15.0", "0.15.1"


class _UpdateHandler(fake_service._Handler):
    """The fake service's pages, plus the files of its /updates/ folder."""

    def do_GET(self):
        service = self.server.service
        path = urlparse(self.path).path
        if path not in service.files:
            return super().do_GET()
        service._log(path, self.headers.get("User-Agent", ""))
        self._send(200, service.files[path], "application/octet-stream")


def sign(text):
    """Base64 of the Ed25519 signature of `text` with the release tree's update key."""
    with tempfile.NamedTemporaryFile() as message:
        message.write(text.encode())
        message.flush()
        signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", os.path.join(TREE, "keys", "update_key.pem"),
                                    "-rawin", "-in", message.name], check=True, capture_output=True).stdout
    return base64.b64encode(signature).decode()


def processes(matches):
    """Process ids for which `matches(pid)` holds; a process that ends while it is looked at is left out."""
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if matches(pid):
                    found.append(int(pid))
            except OSError:
                pass
    return found


def program_processes(program):
    """Process ids running `program`."""
    return processes(lambda pid: os.readlink("/proc/%s/exe" % pid) == program)


def installer_processes(folder):
    """Process ids of installers (the shell that runs a file of `folder`)."""
    prefix = folder.encode() + b"/"

    def runs_installer(pid):
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            return any(a.startswith(prefix) and a.endswith(b".exe") for a in f.read().split(b"\0"))
    return processes(runs_installer)


class SelfUpdate(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.work = tempfile.mkdtemp(prefix="quorl-update-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.home = os.path.join(self.folders.root, "home")
        os.makedirs(self.home)
        self.prefix = os.path.join(self.home, ".local")
        self.program = os.path.join(self.prefix, "lib", "quorl", "quorl")
        self.service = fake_service.FakeService("a")
        self.service.files = {}
        self.service.httpd.RequestHandlerClass = _UpdateHandler
        self.addCleanup(self.service.close)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.folders.config,
                        XDG_DATA_HOME=self.folders.data, XDG_CACHE_HOME=self.folders.cache,
                        XDG_RUNTIME_DIR=self.folders.runtime)
        self.install_log = os.path.join(self.folders.data, "app.quorl.desktop", "logs", "install.log")

    def tearDown(self):
        self.stop_installed_programs()  # before the folders (and the program in them) go
        super().tearDown()

    def stop_installed_programs(self):
        for pid in program_processes(self.program):
            os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not program_processes(self.program), timeout=15, what="the installed program ended")

    # --- installers ---------------------------------------------------------------------------

    def staged_tree_of_b(self):
        """The release tree's staged installation with the version text of B."""
        stage = os.path.join(self.work, "stage-b")
        shutil.copytree(os.path.join(BUILD, "installer-tree"), stage, symlinks=True)
        with open(os.path.join(stage, "lib", "quorl", "quorl"), "rb") as f:
            binary = f.read()
        self.assertEqual(binary.count(A.encode()), 1, "the version text, once")
        with open(os.path.join(stage, "lib", "quorl", "quorl"), "wb") as f:
            f.write(binary.replace(A.encode(), B.encode()))
        return stage

    def installer_of_b(self):
        out = os.path.join(self.work, "quorl-desktop_%s_amd64-setup.exe" % B)
        subprocess.run([os.path.join(SOURCE, "packaging", "make-installer"), self.staged_tree_of_b(), out,
                        "Quorl " + B], check=True, capture_output=True)
        return out

    def damaged_installer_of_b(self):
        """B's installer whose program was damaged on the way: the copy does not match the
        installer's checksums."""
        stage = self.staged_tree_of_b()
        out = os.path.join(self.work, "quorl-desktop_%s_amd64-setup.exe" % B)
        subprocess.run([os.path.join(SOURCE, "packaging", "make-installer"), stage, out, "Quorl " + B],
                       check=True, capture_output=True)
        unpacked = os.path.join(self.work, "unpacked")
        subprocess.run([out, "--noexec", "--target", unpacked], check=True, capture_output=True)
        with open(os.path.join(unpacked, "payload", "lib", "quorl", "quorl"), "ab") as f:
            f.write(b"damaged")
        subprocess.run(["makeself", "--nox11", "--noprogress", "--tar-quietly", unpacked, out, "Quorl " + B,
                        "./install.sh"], check=True, capture_output=True)
        return out

    def offer(self, installer, version=B):
        """Puts the installer and a manifest signed for it on the service."""
        with open(installer, "rb") as f:
            body = f.read()
        name = os.path.basename(installer)
        digest = hashlib.sha256(body).hexdigest()
        manifest = {"version": version, "file": name, "sha256": digest, "size": len(body), "notes": "заметки",
                    "sig": sign("quorl-update\n%s\n%s\n%s" % (version, name, digest))}
        self.service.files["/updates/latest.json"] = json.dumps(manifest).encode()
        self.service.files["/updates/" + name] = body

    def install_a(self):
        installer = glob.glob(os.path.join(BUILD, "packages", "quorl-desktop_%s_*-setup.exe" % A))
        self.assertEqual(len(installer), 1, installer)
        subprocess.run([installer[0], "/S"], env=self.env, check=True, capture_output=True)
        self.assertEqual(self.installed_version(), A)
        self.log_start = len(self.log_lines())  # what follows is the update's

    def installed_version(self):
        with open(self.program, "rb") as f:
            binary = f.read()
        return A if A.encode() in binary else B if B.encode() in binary else None

    def log_lines(self):
        """The installation log's lines since version A was installed, without their times."""
        with open(self.install_log, encoding="utf-8") as f:
            return [line.split("UTC  ", 1)[1] for line in f.read().splitlines()][getattr(self, "log_start", 0):]

    # --- the program --------------------------------------------------------------------------

    def start_a(self):
        q = self.start(binary=os.path.join(self.prefix, "bin", "quorl"), endpoints="a=%s#pin" % self.service.url,
                       env={"HOME": self.home, "QUORL_DESKTOP_TEST_PINS": self.service.pin})
        self.on_service(q.inspector())
        return q

    def on_service(self, inspector):
        inspector.wait_for("return location.href.startsWith(%r) && !!window.qtest && !!window.quorl"
                           % (self.service.url + "/"), timeout=30, what="the service's page")

    @staticmethod
    def call(inspector, name, args=None):
        seen = inspector.eval("return await qtest.call(%s, %s);" % (json.dumps(name), json.dumps(args or {})))
        return seen["ok"], seen["value"]

    def restarted(self, port):
        """The inspector of the program that the installer started (it inherited the port)."""
        wait_until(lambda: program_processes(self.program), timeout=60, what="the program started again")
        inspector = Inspector(port, timeout=30)
        self.addCleanup(inspector.close)
        self.on_service(inspector)
        return inspector

    # --- the cases ----------------------------------------------------------------------------

    def test_update_install_replaces_the_program_and_starts_the_new_version(self):
        self.install_a()
        self.offer(self.installer_of_b())
        q = self.start_a()
        inspector = q.inspector()
        self.assertEqual(self.call(inspector, "session_put", {"token": "tok-1"}), (True, None))
        self.assertEqual(self.call(inspector, "tray_set", {"enabled": False}), (True, None))
        self.assertEqual(self.call(inspector, "update_check"), (True, {"version": B, "notes": "заметки"}))
        notifications = subprocess.Popen(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'"],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(notifications.stdout.close)
        self.addCleanup(notifications.wait)
        self.addCleanup(notifications.kill)

        inspector.fire("qtest.call('update_install', {});")  # the program ends before it could answer
        self.assertEqual(q.wait_exit(timeout=30), 0)
        b = self.restarted(q.cdp_port)
        self.assertEqual(self.call(b, "app_info")[1]["version"], B)
        self.assertEqual(self.installed_version(), B)
        self.assertEqual(self.call(b, "session_get"), (True, {"token": "tok-1", "resume": None}))
        self.assertEqual(self.call(b, "tray_get"), (True, False))

        lines = self.log_lines()
        self.assertEqual(lines[0], "установщик запущен: /P /UPDATE /R")
        for step in ("новые файлы скопированы", "новые файлы проверены", "программа заменена: " + os.path.dirname(self.program),
                     "ярлык, значки и команда quorl обновлены", "установка завершена", "запуск Quorl"):
            self.assertIn(step, lines)
        self.assertEqual(lines[-1], "запуск Quorl")
        self.assertEqual(sorted(os.listdir(os.path.join(self.prefix, "lib"))), [".quorl-install.lock", "quorl"])
        notifications.kill()
        seen = notifications.stdout.read()
        self.assertIn("Устанавливается обновление Quorl", seen)
        self.assertIn("Обновление Quorl установлено", seen)

    def test_quitting_from_the_tray_installs_quietly_without_starting_the_program(self):
        self.install_a()
        self.offer(self.installer_of_b())
        q = self.start_a()
        self.assertEqual(self.call(q.inspector(), "update_check")[0], True)
        icon = q.tray_icon()
        click(icon["x"] + icon["w"] // 2, icon["y"] + icon["h"] // 2, button=3)
        time.sleep(0.5)
        run("xdotool", "key", "Down", "Down", "Return")  # "Выйти"
        self.assertEqual(q.wait_exit(timeout=20), 0)

        wait_until(lambda: os.path.exists(self.install_log) and "установка завершена" in self.log_lines(),
                   timeout=60, what="the quiet installation")
        self.assertEqual(self.log_lines()[0], "установщик запущен: /S /UPDATE")
        self.assertEqual(self.installed_version(), B)
        time.sleep(2)
        self.assertEqual(program_processes(self.program), [], "nothing was started")
        self.assertNotIn("запуск Quorl", self.log_lines())

    def block_shared_unpack_folders(self, count):
        """What another local user can do: make the folders that a self-extracting installer
        started with the next `count` process ids would unpack into in /tmp (it gives up when its
        folder is there already). Returns a function that removes them; they go at the end of
        the test in any case."""
        nobody = pwd.getpwnam("nobody")
        with open("/proc/sys/kernel/pid_max") as f:
            pid_max = int(f.read())
        with open("/proc/sys/kernel/ns_last_pid") as f:
            last = int(f.read())
        made = []

        def remove():
            while made:
                shutil.rmtree(made.pop(), ignore_errors=True)
        self.addCleanup(remove)
        for step in range(1, count + 1):
            pid = last + step
            if pid >= pid_max:
                pid = 300 + pid - pid_max  # the kernel starts again above its reserved ids
            path = "/tmp/selfgz%d" % pid
            try:
                os.mkdir(path, 0o755)
            except FileExistsError:
                continue
            made.append(path)
            os.chown(path, nobody.pw_uid, nobody.pw_gid)
        return remove

    def test_update_installs_while_another_user_holds_the_shared_unpack_folders(self):
        if os.geteuid() != 0:
            self.skipTest("making folders of another user needs root")
        self.install_a()
        self.offer(self.installer_of_b())
        q = self.start_a()
        inspector = q.inspector()
        self.assertEqual(self.call(inspector, "update_check")[0], True)
        unblock = self.block_shared_unpack_folders(1500)
        inspector.fire("qtest.call('update_install', {});")
        self.assertEqual(q.wait_exit(timeout=60), 0)
        # Other users' installers need /tmp too: the folders go as soon as ours is past them.
        update_folder = os.path.join(self.folders.runtime, "quorl-update")
        wait_until(lambda: not installer_processes(update_folder) or "установщик запущен: /P /UPDATE /R" in self.log_lines(),
                   timeout=60, what="the installer past its unpacking")
        unblock()

        b = self.restarted(q.cdp_port)
        self.assertEqual(self.call(b, "app_info")[1]["version"], B)
        self.assertEqual(self.installed_version(), B)
        self.assertIn("установка завершена", self.log_lines())

    def test_an_installer_that_fails_midway_leaves_the_old_program_running(self):
        self.install_a()
        self.offer(self.damaged_installer_of_b())
        q = self.start_a()
        self.assertEqual(self.call(q.inspector(), "update_check")[0], True)
        q.inspector().fire("qtest.call('update_install', {});")
        self.assertEqual(q.wait_exit(timeout=30), 0)

        a = self.restarted(q.cdp_port)
        self.assertEqual(self.call(a, "app_info")[1]["version"], A)
        self.assertEqual(self.installed_version(), A)
        self.assertIn("ошибка: скопированные файлы не совпадают с установщиком; прежняя установка осталась как была",
                      self.log_lines())
        self.assertNotIn("программа заменена: " + os.path.dirname(self.program), self.log_lines())
        self.assertEqual(sorted(os.listdir(os.path.join(self.prefix, "lib"))), [".quorl-install.lock", "quorl"])


if __name__ == "__main__":
    unittest.main()
