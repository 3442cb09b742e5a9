"""Shared pieces of the end-to-end tests: the built stub and archive builder, packing a
folder, and starting a packed stub under Wine with a real command line."""
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
STUB = os.environ.get("DROVEX_STUB", os.path.join(ROOT, "build", "win32", "Drovex.exe"))
PACK = os.environ.get("DROVEX_PACK", os.path.join(ROOT, "build", "host", "drovex-pack"))
WINE_RUN = os.path.join(ROOT, "tests", "wine-run")
FILE_PROBE = os.environ.get("DROVEX_FILE_PROBE", os.path.join(
    ROOT, "build", "win32", "tests", "win32", "file_probe", "file_probe.exe"))
LAUNCHER = os.environ.get("DROVEX_LAUNCHER", os.path.join(
    ROOT, "build", "win32", "tests", "win32", "launcher", "launcher.exe"))
INSTALL_PROBE = os.environ.get("DROVEX_INSTALL_PROBE", os.path.join(
    ROOT, "build", "win32", "tests", "win32", "install_probe", "install_probe.exe"))
# FILETIME counts 100 ns from 1601; the Unix epoch lies this many such intervals later.
FILETIME_UNIX_EPOCH = 116444736000000000
# A run that hangs (a dialog where none may be) must not hang the suite; only a hang reaches
# this limit, even on a 2-core machine busy with other work that writes gigabytes.
RUN_LIMIT_SECONDS = 600


def windows_path(path):
    """A path of this machine as Wine's Z: drive shows it; a Windows path stays as it is."""
    if len(path) > 1 and path[1] == ":":
        return path
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def filetime_of_mtime(path):
    """The file's modification time as a UTC FILETIME value."""
    return os.stat(path).st_mtime_ns // 100 + FILETIME_UNIX_EPOCH


def probe(paths, env_extra=None):
    """What Windows reports of each path: a dict with attributes and the three times, or
    None for a path that cannot be read."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(env_extra or {})
    done = subprocess.run([WINE_RUN, FILE_PROBE, *[windows_path(p) for p in paths]], env=env,
                          capture_output=True, text=True, timeout=RUN_LIMIT_SECONDS, check=True)
    results = []
    for line in done.stdout.splitlines():
        if line.startswith("missing"):
            results.append(None)
            continue
        fields = dict(item.split("=") for item in line.split())
        results.append({key: int(value, 0) for key, value in fields.items()})
    return results


PREFIX = os.environ.get("WINEPREFIX", os.path.join(os.path.dirname(STUB), "wineprefix"))


def linux_path(windows):
    """A drive path of the test prefix as a path of this machine."""
    drive, rest = windows[0].lower(), windows[2:].replace("\\", "/")
    return os.path.join(PREFIX, "dosdevices", drive + ":") + rest


def read_report(path):
    """The report of the installer probe: its lines as keys, with the files and folders it
    saw listed under "files" and "dirs"."""
    report = {"files": [], "dirs": []}
    with open(path, encoding="latin-1") as f:
        for line in f.read().splitlines():
            key, _, value = line.partition(" ")
            if key == "file":
                report["files"].append(value)
            elif key == "dir":
                report["dirs"].append(value)
            else:
                report[key] = value
    return report


def temporary_folder(scratch):
    """The system temporary folder that Windows programs see in the test prefix, as a path of
    this machine: asked of the probe itself."""
    report = os.path.join(scratch, "temp-report.txt")
    env = dict(os.environ, DROVEX_PROBE_REPORT=windows_path(report))
    env.pop("DISPLAY", None)
    subprocess.run([WINE_RUN, INSTALL_PROBE], env=env, check=True, capture_output=True,
                   timeout=RUN_LIMIT_SECONDS)
    return linux_path(read_report(report)["temp"].rstrip("\\"))


class StubTestCase(unittest.TestCase):
    """A test with a scratch folder of its own below the build tree."""

    def setUp(self):
        base = os.path.join(os.path.dirname(STUB), "e2e-scratch")
        os.makedirs(base, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix=self.id().split(".")[-1] + "-", dir=base)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def pack(self, inputs, *options, name="packed.exe", stub=STUB):
        output = os.path.join(self.scratch, name)
        subprocess.run([PACK, "--stub", stub, "--output", output, *options, *inputs],
                       check=True, capture_output=True)
        return output

    def run_stub(self, exe, *arguments, cwd=None, env_extra=None, windows_env=None,
                 display=False):
        """Starts the stub under Wine with the command line "exe" followed by the arguments
        joined by blanks, exactly as written; the whole exit code. windows_env settings are
        made inside Wine, where TMP and TEMP from Linux would give way to the registry's."""
        env = dict(os.environ)
        if not display:
            env.pop("DISPLAY", None)
        env.update(env_extra or {})
        command_line = " ".join(['"' + windows_path(exe) + '"', *arguments])
        settings = []
        for name, value in (windows_env or {}).items():
            settings += ["--env", f"{name}={value}"]
        done = subprocess.run([WINE_RUN, LAUNCHER, *settings, command_line],
                              cwd=cwd or self.scratch,
                              env=env, capture_output=True, text=True,
                              timeout=RUN_LIMIT_SECONDS)
        for line in done.stdout.splitlines():
            if line.startswith("exit="):
                return int(line[len("exit="):])
        raise AssertionError(f"the launcher reported no exit code: {done.stdout!r} "
                             f"{done.stderr[-2000:]!r}")
