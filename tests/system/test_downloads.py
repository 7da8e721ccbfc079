"""Downloads on the real program. Only pages of the service may save files, and only where the
user says in the save dialog, which proposes the name and never replaces a file unasked. A
download that any other page starts writes nothing and removes nothing. The program gets a home
folder of its own whose Downloads folder already holds a "report.txt". An admitted download waits
for the user's choice in a private folder of the program, which holds nothing once the program has
ended."""

import os
import signal
import unittest

from page_servers import Attachment, PageServer
from quorl_driver import QuorlTestCase, map_state, run, wait_until

SAVE_TITLE = "Сохранить файл"
KEPT = b"the user's own report\n"
SERVED = b"the report from the server\n"
# A file of another site that a frame of the service's page shows as its own document.
FRAMED = b"x" * (16 << 20)

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title>
<a id="attachment" href="/report" style="display: block; padding: 12px">report</a>
{frame}"""

# A page of another site that saves a file as soon as it is shown: an attachment of its own
# (?own), one of the service's (?service), or one it makes itself (?blob).
OTHER_PAGE = """<!doctype html><meta charset="utf-8"><body>other
<script>
const a = document.createElement('a');
a.href = {{own: '/report', service: {service_report}, blob: URL.createObjectURL(new Blob(['made here']))}}
  [location.search.slice(1)];
a.download = 'report.txt';
document.body.appendChild(a);
a.click();
</script>"""


class Downloads(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.home = os.path.join(self.folders.root, "home")
        self.downloads = os.path.join(self.home, "Downloads")
        os.makedirs(self.downloads)
        with open(os.path.join(self.folders.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.kept = os.path.join(self.downloads, "report.txt")
        # Where admitted downloads wait for the user's choice.
        self.incoming = os.path.join(self.folders.data, "app.quorl.desktop", "EBWebView", "incoming")
        for path in (self.kept, os.path.join(self.home, "report.txt")):
            with open(path, "wb") as f:
                f.write(KEPT)

    def home_files(self):
        """Every file under the program's home folder with its content (but for the web engine's
        certificate store). A file that goes between
        the listing and the reading (a download's partial file, renamed when it is complete) is
        not there."""
        found = {}
        for top, dirs, names in os.walk(self.home):
            # The web engine's own certificate store, made at its start, holds no download.
            if top == self.home and ".pki" in dirs:
                dirs.remove(".pki")
            for name in names:
                try:
                    with open(os.path.join(top, name), "rb") as f:
                        found[os.path.relpath(os.path.join(top, name), self.home)] = f.read()
                except FileNotFoundError:
                    pass
        return found

    def waiting(self):
        """What lies in the program's folder of downloads that wait for the user."""
        return sorted(os.listdir(self.incoming)) if os.path.isdir(self.incoming) else []

    def start_on(self, service):
        q = self.start(endpoints="local=%s#pin" % service.origin,
                       env={"QUORL_DESKTOP_TEST_PINS": service.pin, "HOME": self.home})
        q.wait_for("return location.href === %r && document.title === 'service'" % service.url("/"), timeout=40,
                   what="the service page")
        return q

    @staticmethod
    def dialogs(q):
        """The viewable windows of the program other than its main window: (id, name)."""
        main = q.main_window()
        return [(w["id"], w["name"]) for w in q.own_windows()
                if w["id"] != main and w["w"] > 1 and map_state(w["id"]) == "IsViewable"]

    def wait_dialog(self, q, name=None, other_than=()):
        """Waits for a new dialog (named `name`, not one of `other_than`) and gives it the focus."""
        def find():
            found = [i for i, n in self.dialogs(q) if i not in other_than and (name is None or n == name)]
            return found[0] if found else None
        dialog = wait_until(find, timeout=20, what="a dialog %s" % (name or ""))
        run("xdotool", "windowactivate", "--sync", str(dialog), check=False)
        return dialog

    def test_a_download_from_another_site_writes_and_removes_nothing(self):
        service = PageServer({}, tls=True)
        self.addCleanup(service.close)
        # Another origin with the same key (pinned for this host): a page of another site framed by
        # the service's page.
        other = PageServer({}, same_key_as=service)
        self.addCleanup(other.close)
        other.httpd.pages.update({"/page.html": OTHER_PAGE.format(service_report=repr(service.url("/report"))),
                                  "/report": Attachment("report.txt", SERVED),
                                  "/framed.bin": Attachment("framed.bin", FRAMED)})
        frames = [other.url("/page.html?" + what) for what in ("own", "service", "blob")]
        # A frame whose own document is the other site's file: the service's page only put the
        # frame there.
        frames.append(other.url("/framed.bin"))
        # A frame whose document is a data: address that the service's page wrote: whose file it
        # is nobody can tell.
        frames.append("data:application/octet-stream;base64,ZnJvbSBub2JvZHk=")
        service.httpd.pages.update({
            "/": SERVICE_PAGE.format(frame="".join('<iframe src="%s"></iframe>' % url for url in frames)),
            "/report": Attachment("report.txt", SERVED)})
        before = self.home_files()
        q = self.start_on(service)
        wait_until(lambda: q.output().count("download refused") == len(frames), timeout=20,
                   what="the other site's downloads to be refused")
        self.assertIn("download refused: %s " % other.url("/framed.bin"), q.output())
        self.assertNotIn(SAVE_TITLE, [name for _, name in self.dialogs(q)])
        self.assertEqual(self.home_files(), before)
        self.assertEqual(self.waiting(), [])

    def test_what_waits_for_the_users_choice_goes_with_the_program(self):
        # Left by a run that was killed: downloads, finished and partial, a folder, and links to the
        # user's own files, which stay.
        os.makedirs(os.path.join(self.incoming, "old", "deeper"))
        for name in ("3.part", "4.part.download", os.path.join("old", "deeper", "5.part")):
            with open(os.path.join(self.incoming, name), "wb") as f:
                f.write(SERVED)
        os.symlink(self.kept, os.path.join(self.incoming, "link-to-file"))
        os.symlink(self.downloads, os.path.join(self.incoming, "link-to-folder"))
        service = PageServer({"/report": Attachment("report.txt", SERVED)}, tls=True)
        self.addCleanup(service.close)
        service.httpd.pages["/"] = SERVICE_PAGE.format(frame="")
        before = self.home_files()
        q = self.start_on(service)
        self.assertEqual(self.waiting(), [])
        self.assertEqual(self.home_files(), before)

        # The program ends while the save dialog waits for the user.
        q.click_element("attachment")
        self.wait_dialog(q, SAVE_TITLE)
        wait_until(self.waiting, what="the download to wait for the user's choice")
        q.proc.send_signal(signal.SIGTERM)
        self.assertEqual(q.wait_exit(timeout=30), 0)
        self.assertEqual(self.waiting(), [])
        self.assertEqual(self.home_files(), before)

    def test_a_download_from_the_service_asks_where_and_never_replaces_unasked(self):
        service = PageServer({"/report": Attachment("report.txt", SERVED)}, tls=True)
        self.addCleanup(service.close)
        service.httpd.pages["/"] = SERVICE_PAGE.format(frame="")
        q = self.start_on(service)
        before = self.home_files()
        others = [i for i, _ in self.dialogs(q)]  # windows of the program that are not dialogs

        # The dialog proposes Downloads/report.txt: saving there asks first; no is no.
        q.click_element("attachment")
        chooser = self.wait_dialog(q, SAVE_TITLE)
        run("xdotool", "key", "--clearmodifiers", "Return")
        question = self.wait_dialog(q, other_than=others + [chooser])
        run("xdotool", "key", "--clearmodifiers", "Escape")
        wait_until(lambda: question not in [i for i, _ in self.dialogs(q)], what="the question to close")
        run("xdotool", "windowactivate", "--sync", str(chooser), check=False)
        run("xdotool", "key", "--clearmodifiers", "Escape")
        wait_until(lambda: [i for i, _ in self.dialogs(q)] == others, what="the save dialog to close")
        self.assertEqual(self.home_files(), before)

        # Yes replaces it with the download.
        q.click_element("attachment")
        chooser = self.wait_dialog(q, SAVE_TITLE)
        run("xdotool", "key", "--clearmodifiers", "Return")
        self.wait_dialog(q, other_than=others + [chooser])
        run("xdotool", "key", "--clearmodifiers", "Return")
        wait_until(lambda: self.home_files().get("Downloads/report.txt") == SERVED, timeout=20,
                   what="the download to replace the file")
        after = dict(before)
        after["Downloads/report.txt"] = SERVED
        wait_until(lambda: self.home_files() == after, what="only that file to change")


if __name__ == "__main__":
    unittest.main()
