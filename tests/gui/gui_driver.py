"""The GUI tests' side of the UI driver (tests/win32/driver/ui_driver.cpp): runs it under
Wine in the GUI prefix with a list of steps and parses its result lines, and gives each test a
scratch folder on the prefix's drive C:, where the shell's folder browser can reach it."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.join(ROOT, "build", "win32")
STUB = os.environ.get("DROVEX_STUB", os.path.join(BUILD, "Drovex.exe"))
PACK = os.environ.get("DROVEX_PACK", os.path.join(ROOT, "build", "host", "drovex-pack"))
DRIVER = os.environ.get("DROVEX_UI_DRIVER", os.path.join(
    BUILD, "tests", "win32", "driver", "ui_driver.exe"))
INSTALL_PROBE = os.environ.get("DROVEX_INSTALL_PROBE", os.path.join(
    BUILD, "tests", "win32", "install_probe", "install_probe.exe"))
DDE_SERVER = os.environ.get("DROVEX_DDE_SERVER", os.path.join(
    BUILD, "tests", "win32", "dde_server", "dde_server.exe"))
PREFIX = os.environ.get("DROVEX_GUI_PREFIX", os.path.join(BUILD, "wineprefix-gui"))
WINE_RUN = os.path.join(ROOT, "tests", "wine-run")
# Scratch folders live on drive C: of the prefix: Wine's folder browser cannot descend below
# the root of drive Z:, where the rest of the machine is.
SCRATCH_ROOT = os.path.join(PREFIX, "drive_c", "gui-scratch")
SCRATCH_ROOT_WINDOWS = "C:\\gui-scratch"
# Times in the archive are local times: both the builder and the stub run in this zone,
# which is a whole number of hours from UTC and has no daylight saving time.
TIME_ZONE = "Asia/Tokyo"
# Every step of the driver waits for the state it needs, and gives up after its time-out
# (60 s unless a test sets another), naming the windows it saw; this limit only stops a driver
# that hangs itself, and leaves room for many slow steps on a small busy machine.
RUN_LIMIT_SECONDS = 900

os.environ["TZ"] = TIME_ZONE
time.tzset()


def escape(text):
    """A text as the driver's result lines show it."""
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == "\r":
            out.append("\\r")
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append("\\x%02X" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def unescape(text):
    """The text behind a result line's escapes."""
    out = []
    i = 0
    simple = {"\\": "\\", "r": "\r", "n": "\n", "t": "\t"}
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            if text[i + 1] in simple:
                out.append(simple[text[i + 1]])
                i += 2
                continue
            if text[i + 1] == "x":
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
        out.append(text[i])
        i += 1
    return "".join(out)


def expect(reading, result):
    """A waitfor step: repeat the reading until it gives the (unescaped) result."""
    return "waitfor:%s=%s" % (reading, escape(result))


def wine_environment(extra=None):
    env = dict(os.environ)
    env["WINEPREFIX"] = PREFIX
    env.update(extra or {})
    return env


def stop_wineserver():
    """Stops this prefix's wineserver, so that the next program starts one that knows the
    current display; other prefixes and processes are left alone."""
    env = wine_environment()
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True)


def setUpModule():
    stop_wineserver()


def tearDownModule():
    stop_wineserver()


class DriverRun:
    """What the driver reported: one (step, result) pair per step done, the program's exit
    code (None when the driver failed) and the failure message (None when all went well)."""

    def __init__(self, steps, stdout, stderr):
        self.steps = steps
        self.stdout = stdout
        self.stderr = stderr
        self.results = []
        self.exit_code = None
        self.error = None
        for line in stdout.splitlines():
            key, _, value = line.partition("=")
            if key == "exit":
                self.exit_code = int(value)
            elif key == "error":
                self.error = value
            elif len(self.results) < len(steps):
                step = steps[len(self.results)]
                if key != step.partition(":")[0]:
                    raise AssertionError("result line %r does not answer step %r\n%s"
                                         % (line, step, stdout))
                self.results.append((step, unescape(value)))

    def describe(self):
        return "driver output:\n%s\nstderr (end):\n%s" % (self.stdout, self.stderr[-3000:])

    def check(self):
        """Fails the calling test unless every step was done and the program ended."""
        if self.error is not None or self.exit_code is None:
            raise AssertionError("the UI driver failed: %s\n%s" % (self.error, self.describe()))
        return self

    def values(self, step):
        """The results of every run of the step, in order."""
        return [value for done, value in self.results if done == step]

    def value(self, step):
        """The result of the step, which must have run exactly once."""
        found = self.values(step)
        if len(found) != 1:
            raise AssertionError("step %r ran %d times\n%s" % (step, len(found), self.describe()))
        return found[0]


def drive(command_line, steps, cwd=None, windows_env=None, env_extra=None, timeout=None,
          shown_log=None, refuse=None, fault=None, short_cwd=False):
    """Starts the command line (Windows form, run as written) under the driver and performs
    the steps, in cwd, or in cwd's short 8.3 form with short_cwd. windows_env settings are
    made in the driver before it starts the program. With shown_log (a Windows path), the
    driver logs there every window the program's main thread shows; a top-level window with
    the caption refuse cannot be created in the program; fault, (caption, fault), plants the
    fault in the program as it creates its first window of that caption (the driver's
    --fault)."""
    arguments = [WINE_RUN, DRIVER]
    if cwd is not None:
        arguments += ["--short-cwd" if short_cwd else "--cwd", cwd]
    if shown_log is not None:
        arguments += ["--shown-log", shown_log]
    if refuse is not None:
        arguments += ["--refuse", refuse]
    if fault is not None:
        arguments += ["--fault-at", fault[0], "--fault", fault[1]]
    for name, value in (windows_env or {}).items():
        arguments += ["--env", "%s=%s" % (name, value)]
    if timeout is not None:
        arguments += ["--timeout", str(timeout)]
    arguments += [command_line, *steps]
    # Wine's helper processes inherit standard error and linger a while after the program;
    # a file, unlike a pipe, lets the run end without waiting for them.
    with tempfile.TemporaryFile() as errors:
        try:
            done = subprocess.run(arguments, env=wine_environment(env_extra),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=errors, timeout=RUN_LIMIT_SECONDS)
            stdout = done.stdout
        except subprocess.TimeoutExpired as hung:
            # The lines so far show how far it came; a cut last line is left out.
            done_lines = (hung.stdout or b"").splitlines(keepends=True)
            if done_lines and not done_lines[-1].endswith(b"\n"):
                done_lines.pop()
            stdout = b"".join(done_lines) + (
                b"error=the UI driver itself did not end within %d s\n" % RUN_LIMIT_SECONDS)
        errors.seek(0)
        stderr = errors.read().decode("utf-8", "replace")
    return DriverRun(steps, stdout.decode("utf-8", "replace"), stderr)


def settle_access_times(folder):
    """Reads the folder and each folder above it on drive C:. Wine's folder browser compares
    the shell's item ids of a folder, access time included, taken before and after its own
    first look into that folder; with relatime that first look moves the access time of a
    folder changed since it was last read, and the browser then selects nothing. Once read
    after their last change, the folders keep their access times."""
    top = os.path.join(PREFIX, "drive_c")
    folder = os.path.abspath(folder)
    while True:
        os.listdir(folder)
        if folder == top or os.path.dirname(folder) == folder:
            break
        folder = os.path.dirname(folder)


def local_fields(path):
    """(year, month, day, hour, minute, second) of the file's modification time here."""
    return time.localtime(os.stat(path).st_mtime)[:6]


class GuiTestCase(unittest.TestCase):
    """A GUI test with a scratch folder of its own on the prefix's drive C:."""

    def setUp(self):
        os.makedirs(SCRATCH_ROOT, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix=self.id().split(".")[-1] + "-", dir=SCRATCH_ROOT)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.scratch, *parts)

    def windows(self, path):
        """The Windows form of a path in the scratch folder."""
        relative = os.path.relpath(path, SCRATCH_ROOT)
        if relative.startswith(".."):
            raise ValueError("not below the scratch root: " + path)
        return SCRATCH_ROOT_WINDOWS + "\\" + relative.replace("/", "\\")

    def folder(self, *parts):
        path = self.path(*parts)
        os.makedirs(path, exist_ok=True)
        return path

    def write(self, relative, data, mtime=None):
        """Writes a file below the scratch folder, with the given modification time."""
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
        return path

    def pack(self, inputs, *options, name="packed.exe"):
        output = self.path(name)
        subprocess.run([PACK, "--stub", STUB, "--output", output, *options, *inputs],
                       check=True, capture_output=True)
        return output

    def drive(self, exe, steps, arguments="", cwd=None, **keywords):
        """Starts the packed stub with the arguments in the folder cwd (default: a fresh
        empty folder "cwd") and performs the steps."""
        if cwd is None:
            cwd = self.folder("cwd")
        settle_access_times(cwd)
        command_line = '"%s"' % self.windows(exe) + (" " + arguments if arguments else "")
        return drive(command_line, steps, cwd=self.windows(cwd), **keywords)

    def assertCentred(self, rect, screen):
        """A window's rectangle ("rect") lies in the middle of the screen ("screen")."""
        left, top, right, bottom = (int(value) for value in rect.split())
        width, height = (int(value) for value in screen.split())
        self.assertEqual((left, top), (int((width - (right - left)) / 2),
                                       int((height - (bottom - top)) / 2)))

    def assertTreeEqual(self, source, target):
        """The target folder holds exactly the files and folders of the source, byte-equal."""
        def listing(top):
            found = {}
            for folder, folders, files in os.walk(top):
                for name in folders:
                    found[os.path.relpath(os.path.join(folder, name), top)] = None
                for name in files:
                    with open(os.path.join(folder, name), "rb") as f:
                        found[os.path.relpath(os.path.join(folder, name), top)] = f.read()
            return found
        self.assertEqual(listing(source), listing(target))


if __name__ == "__main__":
    sys.exit("gui_driver.py is imported by the GUI tests")
