"""Shared pieces of the packaging tests: the built trees, a copy of the source tree, the
install of the host tree into a prefix of the test's own, and commands run with their output
shown when they fail. The stub runs under Wine through the end-to-end helpers."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import drovex_e2e  # noqa: E402

PACK = drovex_e2e.PACK
STUB = drovex_e2e.STUB
# The stub's own icon, which the cross build draws.
ICON = os.path.join(os.path.dirname(STUB), "drovex.ico")
# The host tree that built drovex-pack, whose install rules are the ones under test.
HOST_TREE = os.path.dirname(PACK)
# Builds and package builds of a copy of the tree; at most four jobs on a shared machine.
JOBS = str(min(4, os.cpu_count() or 1))
# Nothing of the source tree's own builds and history goes into a copy.
COPY_IGNORED = shutil.ignore_patterns("build", ".git", "__pycache__", "*.pyc")


def run(command, cwd=None, env=None, check=True):
    """Runs the command; a failure shows its output in the assertion."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    done = subprocess.run(command, cwd=cwd, env=full_env, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError("%s failed with %d:\n%s\n%s" % (
            " ".join(command), done.returncode, done.stdout[-4000:], done.stderr[-4000:]))
    return done


def install_host_tree(prefix):
    run(["cmake", "--install", HOST_TREE, "--prefix", prefix])


def copy_source_tree(target):
    shutil.copytree(ROOT, target, ignore=COPY_IGNORED, symlinks=True)


def read_tree(folder):
    """Every file below the folder, by its path relative to it, with its bytes."""
    files = {}
    for directory, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


class PackagingTestCase(drovex_e2e.StubTestCase):
    def extract(self, packed):
        """The files that the stub writes from the packed file in a silent run."""
        target = tempfile.mkdtemp(prefix="extracted-", dir=self.scratch)
        code = self.run_stub(packed, "-D" + drovex_e2e.windows_path(target))
        self.assertEqual(code, 0, "the stub's exit code for " + packed)
        return read_tree(target)
