"""drovex-pack's reading verbs against the real stub: the tree that `drovex-pack extract`
writes is the tree the stub writes under Wine from the same archive (data, time stamps, the
write bit and the DOS attributes Wine keeps), in a zone with daylight saving; and
`cmake --install` into a fresh prefix gives a drovex-pack that packs without --stub."""
import os
import random
import shutil
import subprocess
import tempfile
import unittest

from drovex_e2e import PACK, STUB, StubTestCase, windows_path, write_file

DOS_ATTRIBUTES = "user.DOSATTRIB"
# A zone with daylight saving, and time stamps on both sides of it: the stub converts with
# the offset of the present moment, and extract must do the same.
ZONE = "America/New_York"
SUMMER, WINTER = 1593604800, 1577880000


def snapshot(root):
    tree = {}
    for directory, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            attributes = os.getxattr(path, DOS_ATTRIBUTES) if DOS_ATTRIBUTES in \
                os.listxattr(path) else None
            if os.path.isdir(path):
                tree[relative] = ("folder", attributes)
                continue
            status = os.stat(path)
            with open(path, "rb") as f:
                tree[relative] = (f.read(), status.st_mtime_ns // 100,
                                  bool(status.st_mode & 0o200), attributes)
    return tree


class ExtractLikeTheStubTest(StubTestCase):
    def tearDown(self):
        self.doCleanups()
        super().tearDown()

    def make_source(self):
        rng = random.Random(17)
        source = os.path.join(self.scratch, "source")
        files = {
            "empty.txt": b"",
            "text.txt": b"the same line again\r\n" * 3000,
            "noise.bin": bytes(rng.getrandbits(8) for _ in range(40000)),
            os.path.join("docs", "deep", "leaf.dat"): bytes(range(256)) * 40,
            "readonly.txt": b"do not change",
            "hidden.txt": b"not to be seen",
            "system.txt": b"system file",
        }
        for name, data in files.items():
            write_file(os.path.join(source, name), data)
        os.makedirs(os.path.join(source, "empty folder"))
        write_file(os.path.join(source, "hidden folder", "inside.txt"), b"inside")
        os.setxattr(os.path.join(source, "hidden folder"), DOS_ATTRIBUTES, b"0x12")
        # A read-only folder: the files in it are written all the same.
        write_file(os.path.join(source, "locked folder", "kept.txt"), b"kept")
        locked = os.path.join(source, "locked folder")
        os.chmod(locked, 0o555)
        # Cleanups run after tearDown: the folder must be writable before the scratch goes.
        self.addCleanup(os.chmod, locked, 0o755)
        os.setxattr(os.path.join(source, "hidden.txt"), DOS_ATTRIBUTES, b"0x22")
        os.setxattr(os.path.join(source, "system.txt"), DOS_ATTRIBUTES, b"0x24")
        os.utime(os.path.join(source, "text.txt"), ns=(SUMMER * 10**9 + 1234567,) * 2)
        os.utime(os.path.join(source, "noise.bin"), (WINTER, WINTER))
        os.chmod(os.path.join(source, "readonly.txt"), 0o444)
        return source

    def test_extract_writes_what_the_stub_writes(self):
        source = self.make_source()
        env = dict(os.environ, TZ=ZONE)
        for label, options in [("stored", []), ("compressed", ["--compress"])]:
            with self.subTest(label):
                packed = os.path.join(self.scratch, label + ".exe")
                subprocess.run([PACK, "--stub", STUB, "-o", packed, *options, source],
                               check=True, capture_output=True, env=env)
                by_stub = os.path.join(self.scratch, "by-stub-" + label)
                self.assertEqual(self.run_stub(packed, "-D" + windows_path(by_stub),
                                               env_extra={"TZ": ZONE}), 0)
                by_tool = os.path.join(self.scratch, "by-tool-" + label)
                subprocess.run([PACK, "extract", "-C", by_tool, packed], check=True,
                               capture_output=True, env=env)
                expected = snapshot(by_stub)
                self.assertEqual(len(expected), 14)
                self.assertEqual(expected["hidden folder"], ("folder", b"0x2"))
                self.assertEqual(snapshot(by_tool), expected)


class InstallTest(unittest.TestCase):
    def test_installed_builder_finds_the_installed_stub(self):
        host = os.path.dirname(os.path.abspath(PACK))
        with tempfile.TemporaryDirectory(prefix="drovex-install-") as scratch:
            prefix = os.path.join(scratch, "prefix")
            done = subprocess.run(["cmake", "--install", host, "--prefix", prefix],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(STUB, "rb") as f:
                stub = f.read()
            with open(os.path.join(prefix, "share", "drovex", "Drovex.exe"), "rb") as f:
                self.assertEqual(f.read(), stub)
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "man", "man1",
                                                        "drovex-pack.1")))
            write_file(os.path.join(scratch, "in", "a.txt"), b"installed")
            # The installed tree may move as a whole: the stub is found beside the program.
            moved = os.path.join(scratch, "moved")
            shutil.move(prefix, moved)
            program = os.path.join(moved, "bin", "drovex-pack")
            output = os.path.join(scratch, "out.exe")
            done = subprocess.run([program, "-o", output, os.path.join(scratch, "in")],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(output, "rb") as f:
                self.assertEqual(f.read(len(stub)), stub)
            done = subprocess.run([program, "verify", output], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            # Without an installed stub, --stub is required again.
            os.remove(os.path.join(moved, "share", "drovex", "Drovex.exe"))
            done = subprocess.run([program, "-o", output, os.path.join(scratch, "in")],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 1)
            self.assertIn("--stub STUB is required", done.stderr)


if __name__ == "__main__":
    unittest.main()
