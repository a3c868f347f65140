"""The driver the journeys share: an X server of the journey's own, the sample universe served by
the test service and `vek` run by tools/run-sample (a home and a HOME of the journey's own), the
browser's log to wait on, XTest input and the screen read back with XGetImage.

A journey is a python file that reads as the user's steps:

    with Journey("close") as j:
        j.start()
        j.wait_log(r"city 1000 entered")
        j.click(240, 44)
        ...
        j.expect_end(status=0, within=15)

Everything it started is stopped when the `with` block ends, and no browser process of the run may
be left then. Pictures and logs stay under the build folder's test-pictures/journeys/<name>/.
"""
import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import uuid
import zlib
from xml.etree import ElementTree

# The processes a run of the browser starts; none may outlive it.
BROWSER_PROCESSES = ("vek", "vekc", "vekwebview", "firefox-esr")


class JourneyFailed(AssertionError):
    pass


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    return parser.parse_args()


# ---- the X server and the screen ----

class _XImageFuncs(ctypes.Structure):
    _fields_ = [("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
                ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p), ("sub_image", ctypes.c_void_p),
                ("add_pixel", ctypes.c_void_p)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("f", _XImageFuncs)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Picture:
    """Pixels read from the screen: rows of (r, g, b)."""

    def __init__(self, x, y, width, height, rgb):
        self.x, self.y, self.width, self.height, self.rgb = x, y, width, height, rgb

    def pixel(self, x, y):
        """The colour at screen position (x, y)."""
        offset = ((y - self.y) * self.width + (x - self.x)) * 3
        return tuple(self.rgb[offset:offset + 3])

    def crop(self, x, y, width, height):
        rows = []
        for row in range(y - self.y, y - self.y + height):
            start = (row * self.width + (x - self.x)) * 3
            rows.append(self.rgb[start:start + width * 3])
        return Picture(x, y, width, height, b"".join(rows))

    def difference(self, other):
        """The share of pixels whose colour differs by more than a little (0..1)."""
        if (self.width, self.height) != (other.width, other.height):
            raise ValueError("pictures of different sizes")
        changed = 0
        a, b = self.rgb, other.rgb
        for i in range(0, len(a), 3):
            if abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > 24:
                changed += 1
        return changed / max(1, self.width * self.height)

    def colours(self):
        """How many different colours the picture holds (a flat area has one)."""
        return len({self.rgb[i:i + 3] for i in range(0, len(self.rgb), 3)})

    def save_png(self, path):
        raw = b"".join(b"\x00" + self.rgb[row * self.width * 3:(row + 1) * self.width * 3] for row in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
                      chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


class Screen:
    """An Xvfb of its own; XTest input and XGetImage reading on it."""

    WIDTH, HEIGHT = 1280, 1024

    def __init__(self, display=None):
        """A server of its own, or the one named by `display` (then left running on close)."""
        self.server = None
        if display:
            self.name = display
        else:
            self.name = self._start_server()
        self._open()

    def _start_server(self):
        read, write = os.pipe()
        # No auto-repeat: on a loaded machine the server may take a key's release more than its
        # repeat delay after the press, and a repeated Down moves a menu's highlight one too far.
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (self.WIDTH, self.HEIGHT),
                                        "-nolisten", "tcp", "-noreset", "-r"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            piece = os.read(read, 16)
            if not piece:
                raise JourneyFailed("Xvfb did not start")
            number += piece
        os.close(read)
        return ":" + number.decode().strip()

    def _open(self):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
        self.x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
        self.x11.XkbKeycodeToKeysym.restype = ctypes.c_ulong
        # A window that goes while it is listed is no failure.
        self._ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x11.XSetErrorHandler(self._ignore_errors)
        self.display = self.x11.XOpenDisplay(self.name.encode())
        if not self.display:
            raise JourneyFailed("cannot open the display " + self.name)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None
        if self.server is not None:
            _stop_group(self.server, 5)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)

    def button(self, down, button=1):
        self.xtst.XTestFakeButtonEvent(self.display, button, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def click(self, x, y, button=1):
        # The pointer arrives before the press, as with a hand on the mouse.
        self.move(x, y)
        self.button(True, button)
        self.button(False, button)

    def key(self, name, down):
        keysym = self.x11.XStringToKeysym(name.encode())
        if not keysym:
            raise JourneyFailed("no key named " + name)
        self.xtst.XTestFakeKeyEvent(self.display, self.x11.XKeysymToKeycode(self.display, keysym), 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def type(self, text):
        """Types the text key by key, with Shift where the keyboard map puts a character."""
        names = {"@": "at", ".": "period", "-": "minus", "_": "underscore", " ": "space", "/": "slash"}
        shift = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(b"Shift_L"))
        for char in text:
            keysym = self.x11.XStringToKeysym(names.get(char, char).encode())
            code = self.x11.XKeysymToKeycode(self.display, keysym)
            if not keysym or not code:
                raise JourneyFailed("no key types %r" % char)
            shifted = self.x11.XkbKeycodeToKeysym(self.display, code, 0, 0) != keysym
            if shifted:
                self.xtst.XTestFakeKeyEvent(self.display, shift, 1, 0)
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
            self.x11.XSync(self.display, 0)
            # A typist's key is down for a moment (the hold time is the behaviour, not a wait).
            time.sleep(0.01)
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
            if shifted:
                self.xtst.XTestFakeKeyEvent(self.display, shift, 0, 0)
            self.x11.XSync(self.display, 0)

    def windows(self):
        """The viewable top-level windows, bottom to top, as (name, x, y, width, height)."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        found = []
        try:
            for i in range(count.value):
                attributes = _XWindowAttributes()
                if not self.x11.XGetWindowAttributes(self.display, children[i], ctypes.byref(attributes)):
                    continue
                if attributes.map_state != 2:  # IsViewable
                    continue
                name = ctypes.c_char_p()
                title = ""
                if self.x11.XFetchName(self.display, children[i], ctypes.byref(name)) and name.value is not None:
                    title = name.value.decode("utf-8", "replace")
                    self.x11.XFree(name)
                found.append((title, attributes.x, attributes.y, attributes.width, attributes.height))
        finally:
            if children:
                self.x11.XFree(children)
        return found

    def grab(self, x=0, y=0, width=None, height=None):
        width = width or self.WIDTH - x
        height = height or self.HEIGHT - y
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF, 2)
        if not image:
            raise JourneyFailed("XGetImage failed")
        try:
            info = image.contents
            if info.bits_per_pixel != 32:
                raise JourneyFailed("unexpected %d bits per pixel" % info.bits_per_pixel)
            raw = ctypes.string_at(info.data, info.bytes_per_line * height)
            rgb = bytearray(width * height * 3)
            for row in range(height):
                line = raw[row * info.bytes_per_line:row * info.bytes_per_line + width * 4]
                # 32-bit little-endian pixels: blue, green, red, pad.
                rgb[row * width * 3 + 0:(row + 1) * width * 3:3] = line[2::4]
                rgb[row * width * 3 + 1:(row + 1) * width * 3:3] = line[1::4]
                rgb[row * width * 3 + 2:(row + 1) * width * 3:3] = line[0::4]
            return Picture(x, y, width, height, bytes(rgb))
        finally:
            info.f.destroy_image(ctypes.cast(image, ctypes.c_void_p))


def _stop_group(process, grace):
    """Ends a process started in a session of its own, with everything it started."""
    if process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


# ---- the journey ----

class Journey:
    def __init__(self, name):
        args = parse_arguments()
        self.name = name
        self.build = os.path.abspath(args.build)
        self.source = os.path.abspath(args.source)
        self.folder = tempfile.mkdtemp(prefix="vek-journey-%s-" % name)
        self.home = os.path.join(self.folder, "run-home")
        self.user = os.path.join(self.folder, "user")
        os.makedirs(self.user)
        self.pictures = os.path.join(self.build, "test-pictures", "journeys", name)
        shutil.rmtree(self.pictures, ignore_errors=True)
        os.makedirs(self.pictures)
        # Every process of the run carries this mark in its environment: it finds them afterwards.
        self.mark = uuid.uuid4().hex
        self.screen = None
        self.run = None
        self.runs = 0
        self.log_path = None
        self.log_offset = 0
        self.began = time.monotonic()

    def __enter__(self):
        for program in ("program/vek", "renderer_host/vekc", "tests/service/vek-test-service",
                        "tools/sample-account/vek-sample-account"):
            if not os.access(os.path.join(self.build, program), os.X_OK):
                raise JourneyFailed(program + " is not built")
        self.screen = Screen()
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None:
            self.picture("at-failure")
        try:
            if self.run is not None and self.run.poll() is None:
                _stop_group(self.run, 30)
            left = self.processes_of_run()
            for pid, _ in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        finally:
            self.screen.close()
            shutil.rmtree(self.folder, ignore_errors=True)
        if kind is None:
            self.say("passed in %.1f s" % (time.monotonic() - self.began))
        return False

    def say(self, text):
        print("journey %s %6.1f s: %s" % (self.name, time.monotonic() - self.began, text), flush=True)

    def check(self, condition, text):
        if not condition:
            raise JourneyFailed(text + self.log_tail())
        self.say("ok: " + text)

    # -- the run --

    def start(self, *vek_args, environment=None, service_args=(), sample_args=()):
        """Starts tools/run-sample (the service with its group server and scripted members, then
        `vek`) on this journey's screen and home; a second start is a restart on the same home.
        `environment` adds or replaces variables of the run (SDL's audio driver, say);
        `service_args` go to the test service (--log: the requests it received, as it stops);
        `sample_args` to run-sample itself (--join-random-party)."""
        if self.run is not None and self.run.poll() is None:
            raise JourneyFailed("the browser still runs")
        self.runs += 1
        self.log_path = os.path.join(self.pictures, "run-%d.log" % self.runs)
        self.log_offset = 0
        extra = environment or {}
        environment = dict(os.environ, DISPLAY=self.screen.name, HOME=self.user, VEK_HOME=self.home,
                           VEK_LOG_LEVEL="debug", LIBGL_ALWAYS_SOFTWARE="1", VEK_JOURNEY_MARK=self.mark,
                           SDL_AUDIODRIVER="dummy")
        environment.update(extra)
        # The suite's own settings (answered dialogs, quiet runs) are not a user's.
        environment.pop("VEK_TEST", None)
        command = ["python3", os.path.join(self.source, "tools", "run-sample"), "--build", self.build, "--home", self.home]
        command += list(sample_args)
        command += ["--service-arg=" + arg for arg in service_args] + ["--"] + list(vek_args)
        with open(self.log_path, "w") as log:
            self.run = subprocess.Popen(command,
                                        stdout=log, stderr=subprocess.STDOUT, env=environment, start_new_session=True)
        self.say("started the browser (run %d)" % self.runs)

    def log(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()

    def log_tail(self, lines=40):
        if not self.log_path:
            return ""
        # The frame-rate lines of the debug level say nothing about a failure.
        kept = [line for line in self.log().splitlines() if not line.endswith(" fps")]
        return "\n--- the run's log, last lines ---\n" + "\n".join(kept[-lines:])

    def wait_log(self, pattern, within=120, after_mark=True):
        """Waits for a log line matching `pattern` written since the last mark (see mark_log);
        returns its match."""
        compiled = re.compile(pattern)
        end = time.monotonic() + within
        while True:
            text = self.log()
            found = compiled.search(text, self.log_offset if after_mark else 0)
            if found:
                self.say("log: " + found.group(0))
                return found
            if self.run.poll() is not None:
                raise JourneyFailed("the run ended (status %s) while waiting for /%s/" % (self.run.returncode, pattern) +
                                    self.log_tail())
            if time.monotonic() > end:
                raise JourneyFailed("no log line /%s/ within %g s" % (pattern, within) + self.log_tail())
            time.sleep(0.1)

    def mark_log(self):
        """Later waits look only at what the run logs from now on."""
        self.log_offset = len(self.log())

    def log_has(self, pattern):
        return re.search(pattern, self.log()[self.log_offset:]) is not None

    def wait_until(self, condition, text, within=30, seen=None):
        """Waits for `condition()` to hold (a picture, a file); fails with `text` otherwise, with
        what `seen()` tells of the last look and a picture of the screen."""
        end = time.monotonic() + within
        while True:
            value = condition()
            if value:
                self.say("ok: " + text)
                return value
            if self.run is not None and self.run.poll() is not None:
                raise JourneyFailed("the run ended (status %s) before: %s" % (self.run.returncode, text) + self.log_tail())
            if time.monotonic() > end:
                self.picture("failed")
                raise JourneyFailed("not within %g s: %s" % (within, text) + (" (%s)" % seen() if seen else "") +
                                    self.log_tail())
            time.sleep(0.1)

    def expect_end(self, status, within, helpers_within=30):
        """`vek` ends by itself within `within` seconds with `status`; the processes it started
        (page renderer, web view, page engine) follow by themselves, none is left. Their own
        shutdown (the page engine's) takes seconds more on a loaded machine: a process that leaked
        never ends, so `helpers_within` only bounds the wait."""
        begin = time.monotonic()
        seen = None

        def running():
            nonlocal seen
            names = sorted({name for _, name in self.processes_of_run()})
            if names != seen:
                self.say("%.1f s after: running %s" % (time.monotonic() - begin, names))
                seen = names
            return names
        while "vek" in running() and time.monotonic() < begin + within:
            time.sleep(0.05)
        self.check("vek" not in running(), "vek ended within %g s" % within)
        while running() and time.monotonic() < begin + within + helpers_within:
            time.sleep(0.1)
        left = self.processes_of_run()
        self.check(not left, "no browser process of the run is left (%s)" % left)
        try:
            # The service stops after the browser.
            self.run.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise JourneyFailed("run-sample did not end after vek" + self.log_tail())
        self.check(self.run.returncode == status, "vek's status is %d (was %d)" % (status, self.run.returncode))

    def processes_of_run(self):
        """(pid, name) of the browser's processes that carry this run's mark."""
        found = []
        needle = ("VEK_JOURNEY_MARK=" + self.mark).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/comm" % entry) as comm:
                    name = comm.read().strip()
                if name not in BROWSER_PROCESSES and not name.startswith("firefox"):
                    continue
                with open("/proc/%s/stat" % entry) as stat:
                    if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                        continue
                with open("/proc/%s/environ" % entry, "rb") as environ:
                    if needle in environ.read().split(b"\0"):
                        found.append((int(entry), name))
            except (OSError, IndexError):
                continue
        return found

    # -- input and the screen --

    def click(self, x, y, button=1):
        self.screen.click(x, y, button)

    def point(self, x, y):
        self.screen.move(x, y)

    def press(self, key, hold=0.0, modifier=None):
        """A key pressed and released; `hold` seconds down (movement keys act while held), with
        `modifier` (a key name: Shift_L, Control_L) held around it."""
        if modifier:
            self.screen.key(modifier, True)
        self.screen.key(key, True)
        if hold:
            time.sleep(hold)
        self.screen.key(key, False)
        if modifier:
            self.screen.key(modifier, False)

    def type(self, text):
        self.screen.type(text)

    def grab(self, x=0, y=0, width=None, height=None):
        return self.screen.grab(x, y, width, height)

    def window(self, name, besides=()):
        """The topmost viewable top-level window of that title as (x, y, width, height), or None;
        windows in `besides` (what was there before) do not count."""
        for title, x, y, width, height in reversed(self.screen.windows()):
            if title == name and (x, y, width, height) not in besides:
                return x, y, width, height
        return None

    def wait_window(self, name, within=30, besides=()):
        """Waits for the window, then until it has drawn itself (its pixels steady)."""
        found = self.wait_until(lambda: self.window(name, besides), "the window \"%s\" shows" % name, within)
        self.wait_steady(*found, within=within, quiet=0.5)
        return found

    def wait_window_gone(self, name, within=30):
        self.wait_until(lambda: self.window(name) is None, "the window \"%s\" has gone" % name, within)

    def picture(self, name, x=0, y=0, width=None, height=None):
        """Keeps the screen (or a region of it) as a PNG among the journey's pictures."""
        try:
            shot = self.grab(x, y, width, height)
            shot.save_png(os.path.join(self.pictures, name + ".png"))
            return shot
        except Exception as error:  # a picture for a failure must not hide the failure
            self.say("no picture %s: %s" % (name, error))
            return None

    def wait_change(self, before, text, within=30, share=0.02):
        """Waits until the region of `before` differs from it in more than `share` of its pixels."""
        return self.wait_until(lambda: (lambda now: now if now.difference(before) > share else None)(
            self.grab(before.x, before.y, before.width, before.height)), text, within)

    def wait_steady(self, x, y, width, height, within=30, quiet=1.0):
        """Waits until the region has shown the same picture for `quiet` seconds (the browser has
        drawn what it had to draw; at a few frames a second one unchanged frame proves nothing)."""
        state = {"picture": self.grab(x, y, width, height), "since": time.monotonic()}

        def steady():
            now = self.grab(x, y, width, height)
            if now.difference(state["picture"]) > 0:
                state["picture"], state["since"] = now, time.monotonic()
            return now if time.monotonic() - state["since"] >= quiet else None
        return self.wait_until(steady, "the region %dx%d+%d+%d is steady" % (width, height, x, y), within)


# ---- what the browser shows: found on the screen, not from fixed positions ----

MENU_BAR_Y = 44


def is_light(colour):
    return sum(colour) > 600


class Window:
    """The browser's main window as it draws itself: its title bar with the close box, its menu bar."""

    def __init__(self, journey):
        self.j = journey

    def close_box(self):
        """The centre of the close box: the red square at the right end of the title bar."""
        row = self.j.grab(0, 16, Screen.WIDTH, 1)
        reds = [x for x in range(row.width) if (lambda c: c[0] > 150 and c[1] < 110 and c[2] < 110)(row.pixel(x, 16))]
        if not reds:
            raise JourneyFailed("no close box in the title bar")
        return (reds[0] + reds[-1]) // 2, 16

    def menu_titles(self):
        """The menu bar's titles, left to right, as (left, right) runs of dark text pixels."""
        row = self.j.grab(0, MENU_BAR_Y, Screen.WIDTH, 1)
        runs, start, gap = [], None, 0
        for x in range(row.width):
            dark = sum(row.pixel(x, MENU_BAR_Y)) < 450
            if dark:
                if start is None:
                    start = x
                gap = 0
                end = x
            elif start is not None:
                gap += 1
                # Letters of one title are closer than two titles are.
                if gap > 7:
                    runs.append((start, end))
                    start = None
        return runs

    def toolbar_top(self):
        """The first row of the toolbar under the menu bar."""
        column = self.j.grab(640, MENU_BAR_Y, 1, 60)
        for y in range(MENU_BAR_Y, MENU_BAR_Y + 60):
            if sum(column.pixel(640, y)) < 450:
                return y
        raise JourneyFailed("no toolbar under the menu bar")

    def toolbar_button(self, x, y, size=28):
        """The centre of the toolbar's button whose picture the toolbar places at (x, y)."""
        return x + size // 2, self.toolbar_top() + y + size // 2

    def open_menu(self, index):
        """Clicks the index-th title of the menu bar; returns the rows of the menu that opens."""
        titles = self.j.wait_until(lambda: (lambda t: t if len(t) > index else None)(self.menu_titles()),
                                   "the menu bar shows its titles")
        left, right = titles[index]
        before = self.j.grab(left, MENU_BAR_Y + 12, 100, 40)
        # Just after another menu closed a click on a title may find the menu loop still ending:
        # a user clicks again.
        for attempt in range(3):
            self.j.click((left + right) // 2, MENU_BAR_Y)
            try:
                self.j.wait_change(before, "a menu opened under its title", within=5 if attempt < 2 else 30)
                break
            except JourneyFailed:
                if attempt == 2:
                    raise
        self.open_at = left
        return self.menu_rows(left)

    def menu_keys(self, *keys):
        """Keys pressed in the open menu, each once the menu shows what the one before did (the
        highlight moved, a submenu opened): keys sent faster than the menu loop takes them get lost."""
        for key in keys[:-1]:
            before = self.j.grab(0, MENU_BAR_Y + 12, 800, 240)
            self.j.press(key)
            self.j.wait_change(before, "the menu follows the %s key" % key, share=0.0005)
        self.j.press(keys[-1])

    def wait_menu_closed(self):
        """Waits until the menu opened last has gone (after its item was chosen): its light
        background no longer shows under its title, where the toolbar is dark."""
        x, y = self.open_at + 3, MENU_BAR_Y + 14
        self.j.wait_until(lambda: not is_light(self.j.grab(x, y, 1, 1).pixel(x, y)), "the menu closed")

    def choose(self, index, *keys):
        """Opens the index-th menu, picks an item with `keys` (see menu_keys) and waits until the
        menu has closed."""
        self.open_menu(index)
        self.menu_keys(*keys)
        self.wait_menu_closed()

    def menu_rows(self, near_x):
        """The open menu's extent: (left, top, bottom), found from its light background below the
        menu bar at about near_x."""
        column = self.j.grab(0, MENU_BAR_Y + 14, Screen.WIDTH, 1)
        y = MENU_BAR_Y + 14
        left = near_x
        while left > 0 and is_light(column.pixel(left - 1, y)):
            left -= 1
        strip = self.j.grab(left + 2, y, 1, Screen.HEIGHT - y)
        bottom = y
        while bottom + 1 < Screen.HEIGHT and is_light(strip.pixel(left + 2, bottom + 1)):
            bottom += 1
        return left, y, bottom


# ---- the 3D view ----

SKY = (53, 177, 255)
GROUND = (150, 150, 150)
FRAME = (255, 230, 120)
TOOLTIP = (255, 255, 196)
# The 3D view between the toolbars and the party's window.
VIEW = (0, 150, 1020, 380)


def runs_of(flags, minimum):
    """The (first, last) indexes of the runs of true flags at least `minimum` long."""
    runs, start = [], None
    for i, flag in enumerate(list(flags) + [False]):
        if flag and start is None:
            start = i
        elif not flag and start is not None:
            if i - start >= minimum:
                runs.append((start, i - 1))
            start = None
    return runs


def near(colour, wanted, slack=12):
    return all(abs(a - b) <= slack for a, b in zip(colour, wanted))


class View:
    """What the 3D view shows, read from its pixels."""

    def __init__(self, journey):
        self.j = journey

    def grab(self):
        return self.j.grab(*VIEW)

    def walls(self, y, picture=None):
        """The walls crossing row y, as (left, right) runs of neither sky nor ground, widest first."""
        row = picture or self.j.grab(0, y, VIEW[2], 1)
        walls = [not (near(row.pixel(x, y), SKY) or near(row.pixel(x, y), GROUND)) for x in range(VIEW[2])]
        return sorted(runs_of(walls, 40), key=lambda run: run[0] - run[1])

    def wall_share(self):
        """The share of the view that is neither sky nor ground: near 1 when the user faces a wall."""
        picture = self.grab()
        total = hits = 0
        for y in range(picture.y, picture.y + picture.height, 8):
            for x in range(picture.x, picture.x + picture.width, 8):
                colour = picture.pixel(x, y)
                total += 1
                hits += not (near(colour, SKY) or near(colour, GROUND))
        return hits / max(1, total)

    def frame_pixels(self, picture=None):
        picture = picture or self.grab()
        return sum(1 for i in range(0, len(picture.rgb), 3) if near(picture.rgb[i:i + 3], FRAME, 6))

    def tooltip(self, picture=None):
        """The tooltip box's (left, top, right, bottom), or None when none shows."""
        picture = picture or self.grab()
        xs, ys = [], []
        step = 2
        for y in range(picture.y, picture.y + picture.height, step):
            for x in range(picture.x, picture.x + picture.width, step):
                if picture.pixel(x, y) == TOOLTIP:
                    xs.append(x)
                    ys.append(y)
        if len(xs) < 20:
            return None
        return min(xs), min(ys), max(xs), max(ys)


# The face of the buttons of the in-scene windows (the party window, the avatar windows).
BUTTON = (57, 85, 132)


def button_rows(j, top, bottom, right=VIEW[2]):
    """The in-scene buttons between rows top and bottom, left of `right`: for each row of buttons,
    top to bottom, the (left, right, y) of each run of button face at least 60 pixels wide, y
    the run's lowest row."""
    picture = j.grab(0, top, right, bottom - top)
    rows, last = [], None
    for y in range(top, bottom):
        runs, start = [], None
        for x in range(picture.width + 1):
            inside = x < picture.width and near(picture.pixel(x, y), BUTTON, 6)
            if inside and start is None:
                start = x
            elif not inside and start is not None:
                if x - start >= 60:
                    runs.append((start, x - 1, y))
                start = None
        if runs and last is not None and last[0] == y - 1 and len(runs) == len(last[1]):
            rows[-1] = runs
        elif runs:
            rows.append(runs)
        last = (y, runs) if runs else None
    return rows


def buttons(j, top, bottom, right=VIEW[2]):
    """The lowest row of in-scene buttons between rows top and bottom."""
    rows = button_rows(j, top, bottom, right)
    return rows[-1] if rows else []


# ---- the 2D map ----

# The map square in the window: 515 pixels from (248, 113) of the view's client area.
MAP_SIZE = 515
WHITE = (255, 255, 255)
# The toolbar's view buttons, from its left and top.
VIEW_3D, VIEW_MAP = (886, 0), (886, 31)
# The group window's dark chat panels.
GROUP_PANEL = (40, 44, 52)


def pixels_near(picture, wanted, slack, step=1):
    """The (x, y) of the picture's pixels near the colour."""
    found = []
    for y in range(picture.y, picture.y + picture.height, step):
        for x in range(picture.x, picture.x + picture.width, step):
            if near(picture.pixel(x, y), wanted, slack):
                found.append((x, y))
    return found


def map_square(j):
    """The white map square's (left, top), found from its white pixels in the view."""
    picture = j.grab(*VIEW)
    whites = [(x, y) for y in range(picture.y, picture.y + picture.height, 4)
              for x in range(picture.x, picture.x + picture.width, 4) if picture.pixel(x, y) == WHITE]
    if len(whites) < (MAP_SIZE // 4) ** 2 // 3:
        return None
    # The square's own columns and rows hold many white samples; a few white pixels elsewhere (the
    # map key's) do not move its corner.
    columns, rows = {}, {}
    for x, y in whites:
        columns[x] = columns.get(x, 0) + 1
        rows[y] = rows.get(y, 0) + 1
    return (min(x for x, count in columns.items() if count >= 16),
            min(y for y, count in rows.items() if count >= 16))


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG, decoded here."""
    with open(path, "rb") as png:
        data = png.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise JourneyFailed("%s is not a PNG" % path)
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise JourneyFailed("unexpected PNG form %s" % (header,))
    step = 3 if colour == 2 else 4
    raw, stride, rows, previous = zlib.decompress(idat), width * step, [], bytearray(width * step)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def grab_map(j, square):
    left, top = square
    return j.grab(left, top, MAP_SIZE, min(MAP_SIZE, Screen.HEIGHT - top))


def check_no_group_window(j):
    """No group window lies low in the view, over the bottom of the map: the city's first request
    opens it only with the start-up join of the random party, which the sample run skips."""
    panel = (300, 570, 400, 120)
    # The loading window, in the same colours, may still be closing after the walls show; a group
    # window, once open, stays.
    j.wait_until(lambda: len(pixels_near(j.grab(*panel), GROUP_PANEL, 10)) <= 2000, "no group window shows low in the view",
                 within=60)


# ---- the party window (the group window low in the view) ----

# Its players list, chat list and edit box, as the sample's group interface places them
# (x, y, width, height).
PARTY_PLAYERS = (300, 585, 180, 75)
PARTY_CHAT = (505, 586, 195, 74)
PARTY_EDIT = (298, 662, 342, 22)


def is_party_text(colour):
    """The party window writes white on dark (a selected name light yellow, the caret white)."""
    return colour[0] > 170 and colour[1] > 170


def party_text(j, box):
    """How many text pixels a box of the party window shows."""
    picture = j.grab(*box)
    return sum(1 for i in range(0, len(picture.rgb), 3) if is_party_text(picture.rgb[i:i + 3]))


def text_rows(j, box):
    """The rows of text in a list of the party window, top to bottom, as (top, bottom)."""
    picture = j.grab(*box)
    lit = [sum(1 for x in range(box[0], box[0] + box[2]) if is_party_text(picture.pixel(x, y))) >= 2
           for y in range(box[1], box[1] + box[3])]
    # A letter's tail below its line is no row of its own.
    return [(box[1] + first, box[1] + last) for first, last in runs_of(lit, 3)]


def party_buttons(j):
    """The party window's four buttons (Create, Follow, Leave, Invite) once it shows."""
    return j.wait_until(lambda: (lambda b: b if len(b) >= 4 else None)(buttons(j, 600, 730)),
                        "the party window shows its four buttons", within=60)


def show_party_window(j):
    """Parties > Show parties (its first item): the party window opens without joining a party;
    returns its four buttons."""
    window = Window(j)
    window.choose(3, "Down", "Return")
    return party_buttons(j)


def create_party(j, members=3):
    """Create in the party window, the party's name asked and the default taken; waits until the
    players list shows `members` names (the sample's guide and walker, then the user); returns
    the list's rows."""
    main = j.window(" Vek ")
    left, right, y = party_buttons(j)[0]
    j.click((left + right) // 2, y - 5)
    j.wait_window("Create party", besides=[main])
    j.press("Return")
    j.wait_window_gone("Create party")
    return j.wait_until(lambda: (lambda rows: rows if len(rows) == members else None)(text_rows(j, PARTY_PLAYERS)),
                        "the players list shows %d members" % members, within=60)


def close_avatar_selection(j):
    """Waits for the avatar selection that opens in a new party and closes it (its Close button)."""
    own = j.wait_until(lambda: (lambda b: b if len(b) == 2 else None)(
        buttons(j, VIEW[1], VIEW[1] + 300, right=400)), "the avatar selection opens", within=60)
    left, right, y = own[-1]
    j.click((left + right) // 2, y - 5)
    j.wait_until(lambda: not buttons(j, VIEW[1], VIEW[1] + 300, right=400), "Close closes the avatar selection")
    j.wait_steady(*VIEW)


def member_menu(j, players, index):
    """Clicks the index-th name of the players list; returns the list's rows once the member's
    menu has opened under the name (Whisper, Add as buddy, Join: more rows than names)."""
    top, bottom = players[index]
    j.click(PARTY_PLAYERS[0] + 20, (top + bottom) // 2)
    return j.wait_until(lambda: (lambda rows: rows if len(rows) > len(players) else None)(text_rows(j, PARTY_PLAYERS)),
                        "a click on a member's name opens its menu under it", within=60)


def main(journey):
    """Runs `journey(j)` in a Journey named after its file; the exit status is the test's."""
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0].replace("_journey", "")
    try:
        with Journey(name) as j:
            journey(j)
    except JourneyFailed as failure:
        print("journey %s FAILED: %s" % (name, failure), flush=True)
        sys.exit(1)


# ---- top-level windows (the web view's browser window beside the main window) ----

def top_windows(j):
    """The viewable top-level windows as dicts (id, name, class, x, y, width, height), read with
    xwininfo on the journey's screen."""
    environment = dict(os.environ, DISPLAY=j.screen.name)
    listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, env=environment).stdout
    found = []
    for line in listing.splitlines():
        window = re.match(r'\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((?:"[^"]*" "([^"]*)")?\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)',
                          line)
        if not window:
            continue
        info = subprocess.run(["xwininfo", "-id", window.group(1)], capture_output=True, text=True,
                              env=environment).stdout
        if "IsViewable" not in info:
            continue
        corner = re.search(r"Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+)", info)
        found.append({"id": window.group(1), "name": window.group(2) or "", "class": window.group(3) or "",
                      "x": int(corner.group(1)) if corner else int(window.group(6)),
                      "y": int(corner.group(2)) if corner else int(window.group(7)),
                      "width": int(window.group(4)), "height": int(window.group(5))})
    return found


def web_view_window(j):
    """The web view's browser window (the page engine's largest viewable window), or None."""
    windows = [w for w in top_windows(j) if w["class"].lower().startswith("firefox") or "Mozilla Firefox" in w["name"]]
    return max(windows, key=lambda w: w["width"] * w["height"]) if windows else None


def main_window(j):
    """The browser's main window, or None while it is hidden."""
    return next((w for w in top_windows(j) if w["name"].strip() == "Vek"), None)


def stored(j, name):
    """A value the browser keeps in the user's settings file, read with sqlite3."""
    path = os.path.join(j.home, "registry", "current_user.db")
    if not os.path.exists(path):
        return None
    db = sqlite3.connect(path, timeout=10)
    try:
        row = db.execute("SELECT data FROM reg_value WHERE name = ?", (name,)).fetchone()
        return row[0] if row else None
    finally:
        db.close()


def home_file(j, name):
    """The path of a file of that name the browser wrote in the journey's homes, or None."""
    for folder in (j.home, j.user):
        for root, _, files in os.walk(folder):
            if name in files:
                return os.path.join(root, name)
    return None


def history_file(j):
    """The history file the browser wrote in the journey's homes."""
    path = home_file(j, "MyPlacesHistory.xml")
    if path is None:
        raise JourneyFailed("no history file was written")
    return path


def start_in_court(j, **start):
    """Starts the browser (`start`: as for Journey.start) and waits until the court's walls stand
    under the sky; returns the window and the view to drive."""
    window, view = Window(j), View(j)
    j.start(**start)
    j.wait_log(r"city 1000 entered", within=240)
    j.wait_until(lambda: len(view.walls(500)) >= 1, "the court's walls stand under the sky")
    return window, view


def stay_after_demo(j, view, arrival):
    """Once a playing demo has ended and asks whether to stay: "Stay here" keeps the user where the
    demo's walk ended, away from `arrival` (the view's picture before it), and loads nothing."""
    j.wait_log(r"the demo playback ended", within=240)
    x, y, width, height = j.wait_window("Vek demonstration", within=60)
    j.picture("asked")
    # "Stay here", the right-hand button under the question.
    j.mark_log()
    j.click(x + width * 66 // 100, y + height * 84 // 100)
    j.wait_window_gone("Vek demonstration")
    j.check(not j.log_has(r"city \d+ entered"), "staying loads no place again")
    j.wait_steady(*VIEW)
    j.check(view.grab().difference(arrival) > 0.2, "the demo walked the user away from the arrival point")
    j.picture("stayed")


def go_to_harbour(j, window, view):
    """Cities > Harbour (random city, the court, the harbour): waits until the harbour's street
    shows walls on both sides."""
    window.choose(5, "Down", "Down", "Down", "Return")
    j.wait_log(r"city 2000 entered", within=240)
    j.wait_until(lambda: len(view.walls(500)) >= 2, "the harbour's street shows walls on both sides", within=60)


def exit_and_find_a_court_wall_in_history(j, what):
    """File > Exit ends the browser with 0; the history it wrote (read with python's XML parser) then
    holds a wall under the court."""
    left, _, bottom = Window(j).open_menu(0)
    j.click(left + 30, bottom - 10)
    j.expect_end(status=0, within=15)
    court = [item for item in ElementTree.parse(history_file(j)).getroot().iter("HistoryItem")
             if item.get("CityId") == "1000"]
    j.check(court and list(court[0].iter("HistoryQuad")),
            "the history file (read with python's XML parser) holds " + what)
