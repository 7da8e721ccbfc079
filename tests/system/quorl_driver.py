"""Drives the real Quorl binary on the private test desktop (scripts/with-desktop).

A test starts the program with its own folders (settings, data, runtime), talks to its page
through the web engine's DevTools protocol (QUORL_DESKTOP_CDP) so that script runs exactly as the
page's own would, and acts on the desktop with xdotool like a user.
"""

import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

import websocket

QUORL_BIN = os.environ.get("QUORL_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "quorl")

OFFLINE_HEADING = "Нет соединения с сервером"
OFFLINE_TEXT = "Проверьте интернет. Quorl подключится, как только связь появится."


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def descendants(root):
    """The pids of `root` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def wait_until(check, timeout=10.0, interval=0.05, what="condition"):
    """Polls `check` until it returns a true value; returns that value."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = check()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))


def run(*cmd, check=True):
    return subprocess.run(cmd, check=check, capture_output=True, text=True).stdout


# --- the X desktop -------------------------------------------------------------------------

def windows():
    """Every window of the display: dicts with id, name, res_name, res_class, x, y, w, h."""
    # A window that goes away while the tree is walked makes xwininfo fail (BadWindow): read
    # the tree again, it has settled by then.
    for _ in range(5):
        done = subprocess.run(("xwininfo", "-root", "-tree"), capture_output=True, text=True)
        if done.returncode == 0:
            break
        time.sleep(0.05)
    done.check_returncode()
    out = done.stdout
    found = []
    pattern = re.compile(
        r'^\s*(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \((?:"([^"]*)" "([^"]*)")?\)\s+'
        r'(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)')
    for line in out.splitlines():
        m = pattern.match(line)
        if m:
            found.append({"id": int(m.group(1), 16), "name": m.group(2) or "", "res_name": m.group(3) or "",
                          "res_class": m.group(4) or "", "w": int(m.group(5)), "h": int(m.group(6)),
                          "x": int(m.group(7)), "y": int(m.group(8))})
    return found


def map_state(window_id):
    out = run("xwininfo", "-id", str(window_id), check=False)
    m = re.search(r"Map State: (\w+)", out)
    return m.group(1) if m else None


def active_window():
    out = run("xprop", "-root", "_NET_ACTIVE_WINDOW")
    m = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else 0


def wm_state(window_id):
    """The window's _NET_WM_STATE atoms."""
    return run("xprop", "-id", str(window_id), "_NET_WM_STATE", check=False)


def pixel(x, y):
    """The screen's colour at (x, y) as (r, g, b)."""
    out = run("import", "-silent", "-window", "root", "-depth", "8", "-crop", "1x1+%d+%d" % (x, y), "txt:-")
    m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
    return tuple(int(v) for v in m.groups())


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as reading one pixel needs them.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class ScreenReader:
    """Reads the screen's pixels straight from the X server, in well under a millisecond each: a
    picture that stays up for a few milliseconds is seen, which pixel() (a program per pixel) misses."""

    _ALL_PLANES = ctypes.c_ulong(-1).value
    _Z_PIXMAP = 2

    def __init__(self):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x11 = x11
        self._display = x11.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open the X display")
        self._root = x11.XDefaultRootWindow(self._display)

    def close(self):
        if self._display:
            self._x11.XCloseDisplay(self._display)
            self._display = None

    def pixel(self, x, y):
        """The screen's colour at (x, y) as (r, g, b)."""
        image = self._x11.XGetImage(self._display, self._root, x, y, 1, 1, self._ALL_PLANES, self._Z_PIXMAP)
        if not image:
            return pixel(x, y)
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != 0:  # not a 24-bit screen: the slow way
                return pixel(x, y)
            return (im.data[2], im.data[1], im.data[0])
        finally:
            self._x11.XFree(ctypes.cast(image.contents.data, ctypes.c_void_p))
            self._x11.XFree(ctypes.cast(image, ctypes.c_void_p))


def click(x, y, button=1):
    run("xdotool", "mousemove", "--sync", str(x), str(y))
    run("xdotool", "click", str(button))


class OtherWindow:
    """A plain X window of another program, to take the focus away."""

    def __init__(self, title="quorl-test-other"):
        self.proc = subprocess.Popen(["xmessage", "-name", title, "-title", title, "-geometry", "+40+40", title],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.id = wait_until(lambda: next((w["id"] for w in windows() if w["name"] == title
                                          and map_state(w["id"]) == "IsViewable"), None),
                             what="the other window")

    def activate(self):
        run("xdotool", "windowactivate", "--sync", str(self.id), check=False)

    def close(self):
        self.proc.kill()
        self.proc.wait()


# --- the inspector ----------------------------------------------------------------------------

class Inspector:
    """A connection to the engine's DevTools server for the program's one page. The page's target
    stays the same across navigations."""

    def __init__(self, port, timeout=20.0):
        self.port = port
        url = wait_until(self._target_url, timeout=timeout, what="the DevTools page target")
        self.ws = websocket.create_connection(url, timeout=30, suppress_origin=True)
        self.next_id = 1
        self.replies = {}
        self.events = []
        self.closed = False
        self.lock = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _target_url(self):
        try:
            targets = json.loads(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port,
                                                        timeout=2).read().decode())
        except (OSError, ValueError):
            return None
        pages = [t for t in targets if t.get("type") == "page" and t.get("webSocketDebuggerUrl")]
        return pages[0]["webSocketDebuggerUrl"] if pages else None

    def _read(self):
        while True:
            try:
                msg = json.loads(self.ws.recv())
            except Exception:
                with self.lock:
                    self.closed = True
                    self.lock.notify_all()
                return
            with self.lock:
                if "id" in msg:
                    self.replies[msg["id"]] = msg
                elif "method" in msg:
                    self.events.append(msg)
                self.lock.notify_all()

    def _post(self, method, params):
        with self.lock:
            mid = self.next_id
            self.next_id += 1
        self.ws.send(json.dumps({"id": mid, "method": method, "params": params or {}}))
        return mid

    def send(self, method, params=None, timeout=30.0):
        """Sends one command to the page and returns its result."""
        mid = self._post(method, params)
        with self.lock:
            if not self.lock.wait_for(lambda: mid in self.replies or self.closed, timeout=timeout):
                raise AssertionError("no DevTools reply to %s" % method)
            if mid not in self.replies:
                raise AssertionError("the DevTools connection closed")
            reply = self.replies.pop(mid)
        if "error" in reply:
            raise AssertionError("DevTools error for %s: %s" % (method, reply["error"]))
        return reply["result"]

    def received(self, method):
        """The parameters of the events `method` the page sent so far (once its domain is enabled)."""
        with self.lock:
            return [e["params"] for e in self.events if e["method"] == method]

    def fire(self, expression, user_gesture=False):
        """Starts `expression` in the page without waiting for anything (for script that ends the
        page or the program). With `user_gesture` the page runs it as if the user had just clicked."""
        self._post("Runtime.evaluate", {"expression": expression, "userGesture": user_gesture})

    def eval(self, body, timeout=30.0, user_gesture=False):
        """Runs `body` as the body of an async function in the page and returns its value (JSON).
        A rejection or exception raises PageError with the rejection value. With `user_gesture`
        the page runs it as if the user had just clicked."""
        wrapped = ("(async () => { %s })().then("
                   "v => JSON.stringify({ok: true, v: v === undefined ? null : v}),"
                   "e => JSON.stringify({ok: false, e: (e instanceof Error) ? String(e) : e}))") % body
        done = self.send("Runtime.evaluate", {"expression": wrapped, "awaitPromise": True, "returnByValue": True,
                                              "userGesture": user_gesture}, timeout)
        if done.get("exceptionDetails"):
            raise AssertionError("page script failed: %s" % done)
        outcome = json.loads(done["result"]["value"])
        if not outcome["ok"]:
            raise PageError(outcome["e"])
        return outcome["v"]

    def wait_for(self, body, timeout=15.0, what=None):
        """Polls an expression body until it returns a true value."""
        return wait_until(lambda: self._try_eval(body), timeout=timeout, interval=0.1, what=what or body)

    def _try_eval(self, body):
        try:
            return self.eval(body, timeout=5)
        except (PageError, AssertionError):
            return None

    def gone(self):
        with self.lock:
            return self.closed

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass


class PageError(Exception):
    """A page promise rejected; `args[0]` is the rejection value."""


# --- the program ------------------------------------------------------------------------------

class Folders:
    """Private per-user folders for one or more program instances of a test."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quorl-system-")
        self.config = os.path.join(self.root, "config")
        self.data = os.path.join(self.root, "data")
        self.cache = os.path.join(self.root, "cache")
        self.runtime = os.path.join(self.root, "run")
        for d in (self.config, self.data, self.cache, self.runtime):
            os.makedirs(d, mode=0o700)

    def settings_file(self, profile=None):
        if profile:
            return os.path.join(self.data, "app.quorl.desktop", "profiles", profile + ".settings.json")
        return os.path.join(self.config, "app.quorl.desktop", "settings.json")

    def write_settings(self, settings, profile=None):
        path = self.settings_file(profile)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            json.dump(settings, f)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Quorl:
    """One running instance of the program."""

    def __init__(self, folders, args=(), env=None, cdp=True, endpoints=None, binary=None):
        self.folders = folders
        self.cdp_port = free_port() if cdp else None
        self.env = dict(os.environ)
        self.env.update({
            "XDG_CONFIG_HOME": folders.config,
            "XDG_DATA_HOME": folders.data,
            "XDG_CACHE_HOME": folders.cache,
            "XDG_RUNTIME_DIR": folders.runtime,
            # Only loopback: a port where nothing listens makes every probe "offline".
            "QUORL_DESKTOP_TEST_ENDPOINTS": endpoints or "local=https://127.0.0.1:%d" % free_port(),
        })
        self.env.pop("QUORL_DESKTOP_PROFILE", None)
        if self.cdp_port:
            self.env["QUORL_DESKTOP_CDP"] = str(self.cdp_port)
        # A variable given as None is left out.
        for name, value in (env or {}).items():
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value
        self.log_path = os.path.join(folders.root, "quorl-%d.log" % free_port())
        self.log = open(self.log_path, "w")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([binary or QUORL_BIN, *args], env=self.env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self._inspector = None

    @property
    def pid(self):
        return self.proc.pid

    def inspector(self):
        # The engine may replace the page's DevTools target (a renderer that went away): connect
        # to the current one.
        if self._inspector is not None and self._inspector.gone():
            self._inspector.close()
            self._inspector = None
        if self._inspector is None:
            try:
                self._inspector = Inspector(self.cdp_port)
            except AssertionError as e:
                # Say whether the program is still there and what it wrote, for a failure that
                # only a loaded machine shows.
                self.log.flush()
                raise AssertionError("%s; the program %s; its output ends:\n%s" % (
                    e, "runs" if self.proc.poll() is None else "exited with %s" % self.proc.returncode,
                    self.output()[-3000:])) from None
        return self._inspector

    def eval(self, body, timeout=30.0, user_gesture=False):
        return self.inspector().eval(body, timeout, user_gesture)

    def wait_for(self, body, timeout=15.0, what=None):
        return self.inspector().wait_for(body, timeout, what)

    def navigate(self, url):
        """Sends the page to `url` as the page's own script would (the call returns at once)."""
        self.inspector().fire("location.href = %s;" % json.dumps(url))

    def wait_loaded(self):
        """Waits until the start page's script has run."""
        return self.wait_for("return document.readyState === 'complete' && !!window.quorl && "
                             "!!document.getElementById('heading')", timeout=30, what="the start page")

    def own_windows(self):
        """The windows of this process (by _NET_WM_PID)."""
        ids = {int(i) for i in run("xdotool", "search", "--pid", str(self.pid), check=False).split()}
        return [w for w in windows() if w["id"] in ids]

    def main_window(self, timeout=20.0):
        """The main window's X id (the largest window of class "Quorl")."""
        def find():
            mains = [w for w in self.own_windows() if w["res_class"] == "Quorl" and w["w"] >= 400]
            return max(mains, key=lambda w: w["w"] * w["h"])["id"] if mains else None
        return wait_until(find, timeout=timeout, what="the main window")

    def tray_icon(self, timeout=20.0):
        """The tray icon's window inside trayer: (id, x, y, w, h)."""
        def find():
            icons = [w for w in self.own_windows() if w["res_class"] == "Quorl" and 1 < w["w"] < 100]
            icons = [w for w in icons if map_state(w["id"]) == "IsViewable"]
            return icons[0] if icons else None
        return wait_until(find, timeout=timeout, what="the tray icon")

    def is_viewable(self):
        return map_state(self.main_window()) == "IsViewable"

    def screen_point(self, element_id):
        """The screen position of the centre of a page element."""
        rect = self.eval("const r = document.getElementById(%s).getBoundingClientRect();"
                         "return [r.left + r.width / 2, r.top + r.height / 2];" % json.dumps(element_id))
        geo = run("xdotool", "getwindowgeometry", str(self.main_window()))
        m = re.search(r"Position: (-?\d+),(-?\d+)", geo)
        return int(m.group(1)) + int(rect[0]), int(m.group(2)) + int(rect[1])

    def click_element(self, element_id):
        x, y = self.screen_point(element_id)
        click(x, y)

    def wait_exit(self, timeout=15.0):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self._inspector:
            self._inspector.close()
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()

    def output(self):
        with open(self.log_path) as f:
            return f.read()


class QuorlTestCase(unittest.TestCase):
    """Gives each test its own folders and stops every instance it started."""

    def setUp(self):
        self.folders = Folders()
        self.instances = []
        self.others = []

    def tearDown(self):
        for q in self.instances:
            q.stop()
        for o in self.others:
            o.close()
        self.folders.remove()

    def start(self, *args, **kwargs):
        """Starts the program with the command-line arguments `args`."""
        q = Quorl(self.folders, args=args, **kwargs)
        self.instances.append(q)
        return q

    def other_window(self, title="quorl-test-other"):
        o = OtherWindow(title)
        self.others.append(o)
        return o
