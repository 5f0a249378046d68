#!/usr/bin/env python3
"""Whole-system acceptance test of Quenmoor App.

The reference backend, two app copies on a private X server and one PulseAudio null sink per
copy. The copies are driven only from outside (pointer clicks, a window close request) and
watched only from outside: their console lines, the backend's log, what their sinks record and
screenshots of their windows. Everything started here is stopped again, also on failure.

usage: run_system_test.py --app build/quenmoor-app --backend backend --artifacts DIR
"""

import argparse
import contextlib
import ctypes
import ctypes.util
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

WINDOW_TITLE = "Quenmoor App"
WINDOW_SIZE = (360, 640)
APP_BAR_HEIGHT = 56
ENTRY_HEIGHT = 72
# The broadcast button: 48 px high, 16 px above the window's bottom edge.
BROADCAST_CENTRE_FROM_BOTTOM = 16 + 24
# Longest wait before a reconnection attempt, plus room for a slow machine.
RECONNECT_LIMIT = 5.0 + 5.0
SAMPLE_RATE = 44100


class StepFailed(Exception):
    pass


class Terminated(Exception):
    """The test was stopped from outside (SIGTERM)."""


def fail(message):
    raise StepFailed(message)


def now_ms():
    return time.time_ns() // 1_000_000


def wait_until(predicate, timeout, what, interval=0.1):
    """Polls until predicate() gives a true value and returns it; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            fail(f"gave up after {timeout:g} s waiting for {what}")
        time.sleep(interval)


# ---------------------------------------------------------------------------------------------
# Processes

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_driver():
    # A child must not outlive this driver, even when the driver itself is killed.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Processes:
    """Every process the test starts, each in its own process group; stopped in reverse order."""

    def __init__(self):
        self._started = []

    def start(self, name, args, env=None, cwd=None, stdout=None, stderr=None, pass_fds=()):
        try:
            proc = subprocess.Popen(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                    stdout=stdout, stderr=stderr, pass_fds=pass_fds,
                                    start_new_session=True, preexec_fn=_die_with_driver)
        except OSError as error:
            fail(f"cannot start {name} ({args[0]}): {error}")
        self._started.append((name, proc))
        return proc

    @staticmethod
    def stop(proc, sig=signal.SIGTERM, grace=5.0):
        if proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(proc.pid, sig)
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        # Whatever is left of its group goes too.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, signal.SIGKILL)
        with contextlib.suppress(subprocess.TimeoutExpired):
            proc.wait(5)

    def stop_all(self):
        for _, proc in reversed(self._started):
            self.stop(proc)
        self._started.clear()


class Log:
    """A process's output file, read by line; marks let a step look only at what came later."""

    def __init__(self, path, label):
        self.path = path
        self.label = label

    def lines(self):
        """The complete lines so far; a line still being written is left for later."""
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                return f.read().split("\n")[:-1]
        except FileNotFoundError:
            return []

    def mark(self):
        return len(self.lines())

    def matches(self, pattern, since=0):
        regex = re.compile(pattern)
        return [m for m in (regex.search(line) for line in self.lines()[since:]) if m]

    def wait_for(self, pattern, since=0, timeout=15.0, what=None):
        found = wait_until(lambda: self.matches(pattern, since), timeout,
                           f"{what or repr(pattern)} in {self.label}")
        return found[0]

    def tail(self, count=15):
        return "\n".join(f"    {line}" for line in self.lines()[-count:]) or "    (empty)"


# ---------------------------------------------------------------------------------------------
# X server, windows, pointer, screenshots


class Display:
    def __init__(self, processes, workdir):
        read_end, write_end = os.pipe()
        self.proc = processes.start(
            "Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(workdir, "xvfb.log"), "wb"),
            pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()  # Xvfb writes it once it accepts connections
        if not number.isdigit():
            fail("Xvfb did not report a display number")
        self.name = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.name)

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                                text=True, timeout=20)
        if result.returncode != 0:
            fail(f"xdotool {' '.join(map(str, args))} failed: {result.stderr.strip()}")
        return result.stdout

    def find_window(self, pid):
        def search():
            result = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                                     "--name", f"^{WINDOW_TITLE}$"],
                                    env=self.env, capture_output=True, text=True, timeout=20)
            ids = result.stdout.split()
            return ids[0] if len(ids) == 1 else None
        return wait_until(search, 20, f"a visible window titled {WINDOW_TITLE!r} of process {pid}")

    def geometry(self, window):
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split())
        return {key: int(values[key.upper()]) for key in ("x", "y", "width", "height")}

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", x, y, "click", "1")
        # Park the pointer outside both windows, so no hover shading shows in screenshots.
        self.xdotool("mousemove", "--sync", 0, 0)

    def screenshot(self, window, path):
        result = subprocess.run(["import", "-silent", "-window", window, path], env=self.env,
                                capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            fail(f"screenshot of window {window} failed: {result.stderr.strip()}")
        return Image.load(path)

    def request_close(self, window):
        """Asks the window to close as a window manager's close button would (WM_DELETE_WINDOW)."""
        xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 24)]  # an XEvent is 24 longs; keep room

        dpy = xlib.XOpenDisplay(self.name.encode())
        if not dpy:
            fail(f"cannot open display {self.name} to close window {window}")
        try:
            event = ClientMessage()
            event.type = 33  # ClientMessage
            event.window = int(window)
            event.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            event.format = 32
            event.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            event.data[1] = 0  # CurrentTime
            if not xlib.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(event)):
                fail(f"XSendEvent to window {window} failed")
            xlib.XFlush(dpy)
        finally:
            xlib.XCloseDisplay(dpy)


class Image:
    """An RGB screenshot, read through ImageMagick's PPM output."""

    def __init__(self, width, height, pixels, path):
        self.width, self.height, self.pixels, self.path = width, height, pixels, path

    @classmethod
    def load(cls, path):
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True,
                              check=True, timeout=20).stdout
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            fail(f"unexpected screenshot format in {path}")
        width, height = int(fields[1]), int(fields[2])
        return cls(width, height, data[pos + 1:pos + 1 + width * height * 3], path)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]

    def body_difference(self, other):
        """Share of the body's pixels (below the app bar) that differ clearly between two shots."""
        if (self.width, self.height) != (other.width, other.height):
            return 1.0
        differing = total = 0
        for y in range(APP_BAR_HEIGHT, self.height):
            row = y * self.width * 3
            a = self.pixels[row:row + self.width * 3]
            b = other.pixels[row:row + self.width * 3]
            for x in range(0, self.width * 3, 3):
                total += 1
                if max(abs(a[x] - b[x]), abs(a[x + 1] - b[x + 1]), abs(a[x + 2] - b[x + 2])) > 40:
                    differing += 1
        return differing / total

    def box_of(self, colour, tolerance, x_range, y_range):
        """Bounding box (x0, y0, x1, y1) of the pixels near a colour within a region, or None."""
        xs, ys = [], []
        for y in range(*y_range):
            for x in range(*x_range):
                p = self.pixel(x, y)
                if all(abs(p[i] - colour[i]) <= tolerance for i in range(3)):
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs), max(ys)) if xs else None


# The clearly coloured buttons of the countdown view: the red cancel button, and the border of
# the ordinary raised buttons.
ABORT_RED = (0xd3, 0x2f, 0x2f)
BUTTON_BORDER = (0xc5, 0xd5, 0xee)


def countdown_buttons(image):
    """Centres of "+1 min", "-1 min" and "Für alle abbrechen", found in a countdown screenshot."""
    abort = image.box_of(ABORT_RED, 24, (0, image.width), (APP_BAR_HEIGHT, image.height))
    if not abort or abort[3] - abort[1] < 20:
        fail(f"no red cancel button found in {image.path}")
    # Above the cancel button, only the +1/-1 row has the raised buttons' blue-grey border.
    half = image.width // 2
    plus = image.box_of(BUTTON_BORDER, 12, (0, half), (APP_BAR_HEIGHT, abort[1]))
    minus = image.box_of(BUTTON_BORDER, 12, (half, image.width), (APP_BAR_HEIGHT, abort[1]))
    for name, box in (("+1 min", plus), ("-1 min", minus)):
        if not box or box[2] - box[0] < 40 or not 30 <= box[3] - box[1] <= 80:
            fail(f"no {name} button found above the cancel button in {image.path} ({box})")
    centre = lambda box: ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
    return {"+1 min": centre(plus), "-1 min": centre(minus), "Für alle abbrechen": centre(abort)}


# ---------------------------------------------------------------------------------------------
# Sound


class SoundServer:
    """A private PulseAudio server whose only sink is a null sink; what it plays is recorded."""

    def __init__(self, processes, folder, label):
        self.processes = processes
        self.folder = folder
        self.label = label
        os.makedirs(folder, mode=0o700)
        self.socket_path = os.path.join(folder, "native")
        config = os.path.join(folder, "server.pa")
        with open(config, "w") as f:
            f.write("load-module module-null-sink sink_name=e2e_sink rate=44100 channels=2\n"
                    "set-default-sink e2e_sink\n"
                    f"load-module module-native-protocol-unix auth-anonymous=1 "
                    f"socket={self.socket_path}\n")
        env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder,
                   PULSE_RUNTIME_PATH=os.path.join(folder, "runtime"),
                   PULSE_STATE_PATH=os.path.join(folder, "state"))
        env.pop("DISPLAY", None)
        self.proc = processes.start(
            f"pulseaudio for {label}",
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", config,
             "--use-pid-file=no", "--log-target=stderr"],
            env=env, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(folder, "pulseaudio.log"), "wb"))
        self.server = f"unix:{self.socket_path}"
        self.env = dict(os.environ, PULSE_SERVER=self.server)
        wait_until(lambda: subprocess.run(["pactl", "info"], env=self.env,
                                          capture_output=True).returncode == 0,
                   15, f"the PulseAudio server of {label}")

    def record(self, path):
        return Recording(self, path)


class Recording:
    """What the null sink plays from now on, as raw 16-bit stereo."""

    def __init__(self, server, path):
        self.server = server
        self.path = path
        self.out = open(path, "wb")
        self.proc = server.processes.start(
            f"parec for {server.label}",
            ["parec", "-d", "e2e_sink.monitor", "--format=s16le", f"--rate={SAMPLE_RATE}",
             "--channels=2", "--latency-msec=50"],
            env=server.env, stdout=self.out, stderr=subprocess.DEVNULL)

    def peak_so_far(self):
        with open(self.path, "rb") as f:
            data = f.read()
        data = data[:len(data) // 2 * 2]
        samples = memoryview(data).cast("h")
        return max((abs(s) for s in samples), default=0) / 32768.0

    def seconds_so_far(self):
        return os.path.getsize(self.path) / (SAMPLE_RATE * 4)

    def stop(self):
        Processes.stop(self.proc, signal.SIGINT)
        self.out.close()

    def sox_peak(self):
        """The recording's peak, as `sox -n stat` reports it ("Maximum amplitude", 0 to 1)."""
        result = subprocess.run(["sox", "-t", "raw", "-r", str(SAMPLE_RATE), "-e", "signed",
                                 "-b", "16", "-c", "2", self.path, "-n", "stat"],
                                capture_output=True, text=True, timeout=30)
        match = re.search(r"Maximum amplitude:\s*([-0-9.e]+)", result.stderr)
        if not match:
            fail(f"sox could not measure {self.path}: {result.stderr.strip()}")
        return float(match.group(1))


SILENCE = 0.01  # below this peak a sink counts as silent

# Share of the body's pixels that may differ between two screenshots of the same screen, and
# that must differ between the event list and the countdown view (about 10 % do).
SAME_BODY = 0.01
OTHER_BODY = 0.05


# ---------------------------------------------------------------------------------------------
# Backend and app copies


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Backend:
    def __init__(self, processes, backend_dir, artifacts, port, token):
        self.processes, self.backend_dir, self.artifacts = processes, backend_dir, artifacts
        self.port, self.token = port, token
        self.runs = 0
        self.proc = None
        self.log = None

    def start(self):
        self.runs += 1
        path = os.path.join(self.artifacts, f"backend-run{self.runs}.log")
        env = dict(os.environ, API_TOKEN=self.token, PORT=str(self.port), HOST="127.0.0.1")
        out = open(path, "wb")
        self.proc = self.processes.start(
            "backend", ["node", os.path.join(self.backend_dir, "src", "server.js")], env=env,
            cwd=self.backend_dir, stdout=out, stderr=subprocess.STDOUT)
        self.log = Log(path, f"the backend's log (run {self.runs})")
        self.log.wait_for(rf"^listening on 127\.0\.0\.1:{self.port}$", timeout=20,
                          what="its 'listening' line")
        return time.monotonic()

    def kill(self):
        Processes.stop(self.proc, signal.SIGKILL)

    def requests(self, event, since=0):
        return self.log.matches(rf"^request {event} from (\S+)(.*)$", since)


class Copy:
    """One running copy of the app in a folder of its own, as a member would install it."""

    def __init__(self, processes, display, label, folder, app, env_text, volume):
        self.label = label
        self.display = display
        os.makedirs(os.path.join(folder, "data"))
        self.exe = os.path.join(folder, "quenmoor-app")
        shutil.copy2(app, self.exe)
        with open(os.path.join(folder, "data", ".env"), "w") as f:
            f.write(env_text)
        sound = os.path.join(os.path.dirname(app), "data", "assets", "sounds", "notification.mp3")
        if os.path.isfile(sound):
            os.makedirs(os.path.join(folder, "data", "assets", "sounds"))
            shutil.copy2(sound, os.path.join(folder, "data", "assets", "sounds"))
        home, config, runtime = (os.path.join(folder, d) for d in ("home", "config", "runtime"))
        for d in (home, config, runtime):
            os.makedirs(d, mode=0o700)
        os.makedirs(os.path.join(config, "quenmoor-app"))
        with open(os.path.join(config, "quenmoor-app", "preferences.json"), "w") as f:
            json.dump({"quenapp.notificationVolume": volume}, f)
        self.sound = SoundServer(processes, os.path.join(folder, "pulse"), label)
        env = dict(display.env, HOME=home, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
                   PULSE_SERVER=self.sound.server, QT_QPA_PLATFORM="xcb")
        self._env = env
        self._folder = folder
        self._processes = processes
        self.proc = None
        self.window = None
        self.out = self.err = None

    def start(self, artifacts):
        out_path = os.path.join(artifacts, f"{self.label}.stdout.log")
        err_path = os.path.join(artifacts, f"{self.label}.stderr.log")
        # Started from another folder on purpose: the app must find data/ beside itself.
        self.proc = self._processes.start(
            self.label, [self.exe], env=self._env, cwd=os.path.dirname(self._folder),
            stdout=open(out_path, "wb"), stderr=open(err_path, "wb"))
        self.out = Log(out_path, f"{self.label}'s standard output")
        self.err = Log(err_path, f"{self.label}'s standard error")

    def check_no_unhandled_errors(self):
        if not self.err:
            return
        errors = self.err.matches(r"^Unhandled error: .*")
        if errors:
            fail(f"{self.label} reported {errors[0].group(0)!r}")

    def first_entry_centre(self):
        """Centre of "Sammel", the event list's first entry, right below the app bar."""
        g = self.display.geometry(self.window)
        return g["x"] + g["width"] // 2, g["y"] + APP_BAR_HEIGHT + ENTRY_HEIGHT // 2

    def broadcast_centre(self):
        g = self.display.geometry(self.window)
        return g["x"] + g["width"] // 2, g["y"] + g["height"] - BROADCAST_CENTRE_FROM_BOTTOM


# ---------------------------------------------------------------------------------------------
# The scenario


class Scenario:
    def __init__(self, args):
        self.args = args
        self.artifacts = args.artifacts
        self.processes = Processes()
        self.shots = {}
        self.sound_failures = []
        self.recordings = []
        self.sound_packaged = os.path.isfile(os.path.join(
            os.path.dirname(args.app), "data", "assets", "sounds", "notification.mp3"))

    @contextlib.contextmanager
    def step(self, number, title):
        print(f"== step {number}: {title}", flush=True)
        started = time.monotonic()
        sound_failures = len(self.sound_failures)
        try:
            yield
            for copy in getattr(self, "copies", ()):
                copy.check_no_unhandled_errors()
        except StepFailed as error:
            raise StepFailed(f"step {number} ({title}) failed: {error}") from None
        except Terminated:
            raise StepFailed(f"step {number} ({title}) was cut short: terminated from outside") \
                from None
        except (OSError, subprocess.SubprocessError, ValueError, KeyError) as error:
            raise StepFailed(f"step {number} ({title}) broke: {type(error).__name__}: {error}") \
                from error
        verdict = "ok" if len(self.sound_failures) == sound_failures else "sink checks failed"
        print(f"   {verdict} ({time.monotonic() - started:.1f} s)", flush=True)

    def shot(self, copy, name):
        path = os.path.join(self.artifacts, f"{name}-{copy.label}.png")
        image = self.display.screenshot(copy.window, path)
        self.shots[(copy.label, name)] = image
        return image

    def watch_bodies(self, name, reference, want_same, timeout=10.0, interval=0.3):
        """Screenshots both copies until each body has looked close to (or clearly different
        from) its reference screenshot; a copy's last screenshot is kept under name."""
        pending = {copy.label: copy for copy in self.copies}
        differences = {}

        def check():
            for label, copy in list(pending.items()):
                image = self.shot(copy, name)
                differences[label] = image.body_difference(self.shots[(label, reference)])
                if (differences[label] < SAME_BODY if want_same
                        else differences[label] > OTHER_BODY):
                    del pending[label]
            return not pending
        relation = "close to" if want_same else "clearly different from"
        try:
            wait_until(check, timeout, f"the body of {' and '.join(pending)} to look {relation} "
                                       f"'{reference}'", interval)
        except StepFailed as error:
            fail(f"{error} (last difference: " + ", ".join(
                f"{label} {differences.get(label, 1.0):.1%} of the body, see "
                f"{name}-{label}.png" for label in pending) + ")")
        print(f"   body {relation} '{reference}': " + ", ".join(
            f"{label} {value:.1%} differ" for label, value in differences.items()), flush=True)

    def sid_of(self, copy):
        return self.sids[copy.label]

    def run(self):
        args = self.args
        self.workdir = tempfile.mkdtemp(prefix="quenmoor-e2e-")
        token = secrets.token_hex(16)
        port = free_port()
        self.backend = Backend(self.processes, args.backend, self.artifacts, port, token)
        env_text = f"BACKEND_URL=http://127.0.0.1:{port}\nAPI_TOKEN={token}\n"

        with self.step(0, "backend, X server, sound servers"):
            self.backend.start()
            self.display = Display(self.processes, self.workdir)
            self.a = Copy(self.processes, self.display, "copyA", os.path.join(self.workdir, "a"),
                          args.app, env_text, 1.0)
            self.b = Copy(self.processes, self.display, "copyB", os.path.join(self.workdir, "b"),
                          args.app, env_text, 0.5)
            self.copies = (self.a, self.b)
            print(f"   backend on 127.0.0.1:{port}, display {self.display.name}", flush=True)

        self.step1_start()
        self.step2_start_event()
        self.step3_plus_minute()
        self.step4_abort()
        self.step5_broadcast()
        self.step6_short_event()
        self.step7_backend_restart()
        self.step8_close_copy()
        if self.sound_failures:
            fail("the sink checks failed in " + "; ".join(self.sound_failures))

    # 1 --------------------------------------------------------------------------------------
    def step1_start(self):
        with self.step(1, "both copies start and connect"):
            self.sids = {}
            # The pointer stays outside both windows except for clicks: no hover shading.
            self.display.xdotool("mousemove", "--sync", 0, 0)
            for copy, count in ((self.a, 1), (self.b, 2)):
                mark = self.backend.log.mark()
                copy.start(self.artifacts)
                # Started one after the other, so each connect line belongs to a known copy.
                connect = self.backend.log.wait_for(rf"^connect (\S+) count={count}$", mark, 30,
                                                    f"{copy.label}'s connection")
                self.sids[copy.label] = connect.group(1)
            for copy in self.copies:
                copy.out.wait_for(r"^Connected to backend$", 0, 15)
                lines = copy.out.lines()
                first = lines.index("Connected to backend")
                wait_until(lambda: "Aktuelle Verbindunganzahl: 2" in copy.out.lines()[first + 1:],
                           15, f"'Aktuelle Verbindunganzahl: 2' after 'Connected to backend' "
                               f"in {copy.label}'s standard output")
                copy.window = self.display.find_window(copy.proc.pid)
            # Without a window manager both windows sit at the same place; put B beside A.
            self.display.xdotool("windowmove", self.b.window, 520, 100)
            wait_until(lambda: self.display.geometry(self.b.window)["x"] == 520, 10,
                       "copy B's window to move")
            for copy in self.copies:
                g = self.display.geometry(copy.window)
                if (g["width"], g["height"]) != WINDOW_SIZE:
                    fail(f"{copy.label}'s window is {g['width']}x{g['height']}, "
                         f"not {WINDOW_SIZE[0]}x{WINDOW_SIZE[1]}")
                self.shot(copy, "1-list")

    # 2 --------------------------------------------------------------------------------------
    def step2_start_event(self):
        with self.step(2, 'a click on "Sammel" in copy A starts the event everywhere'):
            mark = self.backend.log.mark()
            before = now_ms()
            self.display.click(*self.a.first_entry_centre())
            after = now_ms()
            self.backend.log.wait_for(r"^request startEvent ", mark, 10, "a startEvent request")
            time.sleep(1.0)  # room for a duplicate to show up
            requests = self.backend.requests("startEvent", mark)
            if len(requests) != 1:
                fail(f"the backend logged {len(requests)} startEvent requests, expected 1")
            sid, rest = requests[0].group(1), requests[0].group(2)
            fields = dict(re.findall(r"(\w+)=(\S+)", rest))
            if sid != self.sid_of(self.a):
                fail(f"startEvent came from {sid}, not from copy A ({self.sid_of(self.a)})")
            if fields.get("id") != "sammel" or fields.get("duration") != "720":
                fail(f"startEvent carried {rest.strip()!r}, expected id=sammel duration=720")
            start_time = int(fields.get("startTime", "0"))
            if not before - 1000 <= start_time <= after + 1000:
                fail(f"startEvent's startTime {start_time} is not the time of the click "
                     f"({before}..{after})")
            self.watch_bodies("2-countdown", "1-list", want_same=False)

    # 3 --------------------------------------------------------------------------------------
    def step3_plus_minute(self):
        with self.step(3, '"+1 min" in copy B adjusts the timer'):
            mark = self.backend.log.mark()
            x, y = countdown_buttons(self.shots[("copyB", "2-countdown")])["+1 min"]
            g = self.display.geometry(self.b.window)
            self.display.click(g["x"] + x, g["y"] + y)
            self.backend.log.wait_for(r"^request adjustTimer ", mark, 10, "an adjustTimer request")
            time.sleep(1.0)
            requests = self.backend.requests("adjustTimer", mark)
            if len(requests) != 1:
                fail(f"the backend logged {len(requests)} adjustTimer requests, expected 1")
            if requests[0].group(1) != self.sid_of(self.b):
                fail(f"adjustTimer came from {requests[0].group(1)}, not from copy B")
            if requests[0].group(2).strip() != "adjustmentInSeconds=60":
                fail(f"adjustTimer carried {requests[0].group(2).strip()!r}, "
                     f"expected adjustmentInSeconds=60")
            self.watch_bodies("3-countdown", "1-list", want_same=False)

    # 4 --------------------------------------------------------------------------------------
    def step4_abort(self):
        with self.step(4, '"Für alle abbrechen" in copy A ends the event everywhere'):
            mark = self.backend.log.mark()
            x, y = countdown_buttons(self.shots[("copyA", "3-countdown")])["Für alle abbrechen"]
            g = self.display.geometry(self.a.window)
            self.display.click(g["x"] + x, g["y"] + y)
            request = self.backend.log.wait_for(r"^request abortTimer from (\S+)$", mark, 10,
                                                "an abortTimer request")
            if request.group(1) != self.sid_of(self.a):
                fail(f"abortTimer came from {request.group(1)}, not from copy A")
            self.watch_bodies("4-list", "1-list", want_same=True)

    # 5 --------------------------------------------------------------------------------------
    def start_recording(self, name):
        """Starts recording both sinks and makes sure they are silent before anything is
        clicked; None when the build packages no sound."""
        if not self.sound_packaged:
            return None
        recordings = {c.label: c.sound.record(os.path.join(self.workdir, f"{name}-{c.label}.raw"))
                      for c in self.copies}
        self.recordings = list(recordings.values())  # stopped by cleanup if a step fails
        wait_until(lambda: all(r.seconds_so_far() > 0.5 for r in recordings.values()), 10,
                   "both sink recordings to run", interval=0.25)
        for label, recording in recordings.items():
            if recording.peak_so_far() >= SILENCE:
                fail(f"{label}'s sink was not silent before the chime")
        return name, recordings

    def check_chimes(self, number, started):
        """Waits for the chime on both sinks, then checks its loudness and each copy's stored
        volume. No later step depends on sound, so a failure here is noted and the scenario
        goes on; the run fails at its end."""
        if started is None:
            print(f"   SKIP the sink checks of step {number}: the build packages no "
                  f"data/assets/sounds/notification.mp3 yet; they wait for the sound player",
                  flush=True)
            return
        name, recordings = started
        try:
            try:
                silent = lambda: [label for label, recording in recordings.items()
                                  if recording.peak_so_far() < SILENCE]
                try:
                    wait_until(lambda: not silent(), 20, "the chime", interval=0.25)
                except StepFailed:
                    fail(f"no chime within 20 s on the null sink of {' and '.join(silent())}")
                # Let the chime play out: until a second of silence follows the loud part.
                for label, recording in recordings.items():
                    wait_until(lambda: self.quiet_tail(recording), 20,
                               f"the chime on {label}'s null sink to end", interval=0.25)
            finally:
                for label, recording in recordings.items():
                    recording.stop()
                    subprocess.run(["sox", "-t", "raw", "-r", str(SAMPLE_RATE), "-e", "signed",
                                    "-b", "16", "-c", "2", recording.path,
                                    os.path.join(self.artifacts, f"{name}-{label}.wav")],
                                   capture_output=True, timeout=30)
            peaks = {label: recording.sox_peak() for label, recording in recordings.items()}
            print("   peaks: " + ", ".join(f"{k} {v:.3f}" for k, v in peaks.items()), flush=True)
            for label, peak in peaks.items():
                if peak < 0.05:
                    fail(f"{label}'s chime peaked at only {peak:.3f}")
            self.check_volumes(peaks)
        except StepFailed as error:
            self.sound_failures.append(f"step {number}: {error}")
            print(f"   FAIL, going on with the next step: {error}", flush=True)

    @staticmethod
    def quiet_tail(recording):
        """Whether the last second of a recording is silent."""
        with open(recording.path, "rb") as f:
            data = f.read()
        second = SAMPLE_RATE * 4
        data = data[:len(data) // 4 * 4]
        if len(data) < second:
            return False
        return max(abs(s) for s in memoryview(data[-second:]).cast("h")) / 32768.0 < SILENCE

    @staticmethod
    def check_volumes(peaks):
        """Each copy plays at its stored volume: copy B's 0.5 gives about half copy A's 1.0."""
        ratio = peaks["copyB"] / peaks["copyA"]
        print(f"   copy B / copy A = {ratio:.2f} (stored volumes 0.5 / 1.0)", flush=True)
        if not 0.35 <= ratio <= 0.65:
            fail(f"copy B's chime (volume 0.5) peaked at {ratio:.2f} of copy A's "
                 f"(volume 1.0), expected about half")

    def step5_broadcast(self):
        with self.step(5, '"Audio an alle senden" in copy B makes both copies ring'):
            mark = self.backend.log.mark()
            recording = self.start_recording("5-broadcast")
            self.display.click(*self.b.broadcast_centre())
            request = self.backend.log.wait_for(r"^request triggerNotification from (\S+)$", mark,
                                                10, "a triggerNotification request")
            if request.group(1) != self.sid_of(self.b):
                fail(f"triggerNotification came from {request.group(1)}, not from copy B")
            self.check_chimes(5, recording)

    # 6 --------------------------------------------------------------------------------------
    def step6_short_event(self):
        with self.step(6, "a 2-second event from a third client ends by itself on both copies"):
            mark = self.backend.log.mark()
            url = f"http://127.0.0.1:{self.backend.port}"

            def start_short_event():
                result = subprocess.run(
                    ["node", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "third_client.cjs"), self.args.backend, url, "2"],
                    env=dict(os.environ, E2E_TOKEN=self.backend.token), capture_output=True,
                    text=True, timeout=30)
                if result.returncode != 0:
                    fail(f"the third client failed: {result.stderr.strip()}")

            recording = self.start_recording("6-short-event")
            start_short_event()
            # It shows for about two seconds; look often enough not to miss it.
            self.watch_bodies("6-countdown", "1-list", want_same=False, timeout=5, interval=0.05)
            self.watch_bodies("6-list-again", "1-list", want_same=True)
            # The copies end it on their own: none of them asks the backend for anything.
            requests = [m.group(0) for m in self.backend.log.matches(r"^request .*", mark)]
            if len(requests) != 1 or not requests[0].startswith("request startEvent "):
                fail(f"expected only the third client's startEvent, the backend logged {requests}")
            self.check_chimes(6, recording)

    # 7 --------------------------------------------------------------------------------------
    def step7_backend_restart(self):
        with self.step(7, "the backend dies and comes back; a click made meanwhile arrives"):
            marks = {c.label: c.out.mark() for c in self.copies}
            self.backend.kill()
            for copy in self.copies:
                copy.out.wait_for(r"^Disconnected from backend$", marks[copy.label], 15)
            # A click while nobody listens; it must wait in the copy until it can go out.
            clicked = now_ms()
            self.display.click(*self.a.first_entry_centre())
            time.sleep(1.0)
            restarted = self.backend.start()
            for copy in self.copies:
                copy.out.wait_for(r"^Connected to backend$", marks[copy.label],
                                  RECONNECT_LIMIT, "'Connected to backend' after the restart")
            waited = time.monotonic() - restarted
            print(f"   both copies back {waited:.1f} s after the restart", flush=True)
            request = self.backend.log.wait_for(r"^request startEvent from (\S+) (.*)$", 0, 10,
                                                "the startEvent clicked during the outage")
            fields = dict(re.findall(r"(\w+)=(\S+)", request.group(2)))
            if fields.get("id") != "sammel":
                fail(f"the request delivered after the restart is {request.group(0)!r}")
            start_time = int(fields.get("startTime", "0"))
            if not clicked - 1000 <= start_time <= clicked + 1000:
                fail(f"the delivered startEvent has startTime {start_time}, not the time of the "
                     f"click during the outage ({clicked})")
            self.watch_bodies("7-countdown", "1-list", want_same=False)
            time.sleep(1.0)
            if len(self.backend.requests("startEvent")) != 1:
                fail("the click made during the outage was delivered more than once")

    # 8 --------------------------------------------------------------------------------------
    def step8_close_copy(self):
        with self.step(8, "copy A closes; copy B sees one user left"):
            mark_a, mark_b = self.a.out.mark(), self.b.out.mark()
            backend_mark = self.backend.log.mark()
            self.display.request_close(self.a.window)
            try:
                code = self.a.proc.wait(15)
            except subprocess.TimeoutExpired:
                fail("copy A did not exit within 15 s of the close request")
            if code != 0:
                fail(f"copy A exited with {code}")
            self.b.out.wait_for(r"^Aktuelle Verbindunganzahl: 1$", mark_b, 15)
            disconnect = self.backend.log.wait_for(r"^disconnect (\S+) reason=(.*) count=1$",
                                                   backend_mark, 10, "copy A's disconnect")
            if "Disconnected from backend" not in self.a.out.lines()[mark_a:]:
                fail("copy A closed without printing 'Disconnected from backend'")
            if disconnect.group(2) != "client namespace disconnect":
                fail(f"copy A left without saying goodbye: the backend saw "
                     f"reason={disconnect.group(2)}")

    def cleanup(self):
        for recording in self.recordings:
            recording.stop()
        for copy in getattr(self, "copies", ()):
            if copy.window and copy.proc and copy.proc.poll() is None:
                with contextlib.suppress(Exception):
                    self.display.request_close(copy.window)
                    copy.proc.wait(5)
        self.processes.stop_all()
        if getattr(self, "workdir", None):
            shutil.rmtree(self.workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the built quenmoor-app")
    parser.add_argument("--backend", required=True, help="the reference backend's folder")
    parser.add_argument("--artifacts", required=True, help="where logs and screenshots go")
    args = parser.parse_args()
    args.app = os.path.abspath(args.app)
    args.backend = os.path.abspath(args.backend)
    args.artifacts = os.path.abspath(args.artifacts)

    missing = [tool for tool in ("Xvfb", "xdotool", "import", "convert", "pulseaudio", "pactl",
                                 "parec", "sox", "node") if not shutil.which(tool)]
    if missing:
        print(f"FAIL: missing tools: {', '.join(missing)} (scripts/install-deps installs them)")
        return 1
    if not os.path.isdir(os.path.join(args.backend, "node_modules", "socket.io")):
        print(f"FAIL: {args.backend}/node_modules is missing; run npm ci there "
              f"(scripts/install-deps does)")
        return 1
    shutil.rmtree(args.artifacts, ignore_errors=True)
    os.makedirs(args.artifacts)

    scenario = Scenario(args)

    def terminated(*_):
        raise Terminated()
    # A test runner that stops the test sends SIGTERM first; clean up then too.
    signal.signal(signal.SIGTERM, terminated)
    started = time.monotonic()
    try:
        scenario.run()
    except StepFailed as error:
        print(f"FAIL: {error}", flush=True)
        for copy in getattr(scenario, "copies", ()):
            if copy.proc:
                print(f"  last lines of {copy.label}'s output:\n{copy.out.tail()}\n"
                      f"  and of its errors:\n{copy.err.tail()}")
        backend = getattr(scenario, "backend", None)
        if backend and backend.log:
            print(f"  last lines of the backend's log:\n{backend.log.tail()}")
        print(f"  artifacts: {args.artifacts}")
        return 1
    finally:
        scenario.cleanup()
    print(f"PASS in {time.monotonic() - started:.0f} s; artifacts: {args.artifacts}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
