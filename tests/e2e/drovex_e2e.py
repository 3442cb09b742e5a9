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
# A run that hangs (a dialog where none may be) must not hang the suite.
RUN_LIMIT_SECONDS = 120


def signed_exit(status):
    """Wine hands back the low 8 bits of the exit code: 255 is -1, 254 is -2."""
    return status - 256 if status >= 128 else status


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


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

    def run_stub(self, exe, *arguments, cwd=None, env_extra=None, display=False):
        """Starts the stub under Wine; the exit code, signed."""
        env = dict(os.environ)
        if not display:
            env.pop("DISPLAY", None)
        env.update(env_extra or {})
        done = subprocess.run([WINE_RUN, exe, *arguments], cwd=cwd or self.scratch, env=env,
                              capture_output=True, timeout=RUN_LIMIT_SECONDS)
        return signed_exit(done.returncode)
