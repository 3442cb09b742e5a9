"""drovex-pack's reading verbs against the real stub: the tree that `drovex-pack extract`
writes is the tree the stub writes under Wine from the same archive (data, time stamps, the
write bit and the DOS attributes Wine keeps), in a zone with daylight saving, for members whose
names differ only in letter case and for time stamps at the edges of what can be set; a pack
written to standard output extracts; and `cmake --install` into a fresh prefix gives a
drovex-pack that packs without --stub."""
import os
import random
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from archive_edit import sealed_record, sum64
from drovex_e2e import (FILETIME_UNIX_EPOCH, PACK, STUB, StubTestCase, probe, windows_path,
                        write_file)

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


FILE = 0x20
FOLDER = 0x10
READ_ONLY, HIDDEN = 0x01, 0x04
NO_INDEX = -1
INFO_SLOTS = 10


def record(time_stamp, flags, name, data=b""):
    """A sealed member record; name and data as bytes."""
    body = struct.pack("<QIIIB", time_stamp, len(data), 0, flags, len(name)) + name + data
    return sealed_record(body + bytes(-len(body) % 8))


def packed_file(path, records):
    """The stub followed by an archive of the records, with no texts and no password."""
    body = struct.pack("<Ii%diHHiHHHB" % INFO_SLOTS, 0, len(records), *[NO_INDEX] * INFO_SLOTS,
                       0, 0, NO_INDEX, 0, 0, 0, 0)
    body += bytes(-len(body) % 8)
    with open(STUB, "rb") as f:
        stub = f.read()
    write_file(path, stub + b"AFI3" + struct.pack("<IQ", len(body), sum64(body)) + body +
               b"".join(records))
    return path


def filetime_now():
    return time.time_ns() // 100 + FILETIME_UNIX_EPOCH


class ExtractEdgesLikeTheStubTest(StubTestCase):
    """Archives written record by record, each run through the stub's -D and through extract
    in the same zone; the two trees compared by name, bytes, write bit, Wine's attribute
    store and what Windows calls report of every path."""

    def extract_both(self, packed, zone):
        """Both trees, and for each the span of FILETIMEs in which it was written."""
        trees = {}
        for tool in ("stub", "tool"):
            target = os.path.join(self.scratch, tool + "-" + os.path.basename(packed))
            # The file system's clock is coarse: a file may carry a time a little before
            # the moment read here.
            start = filetime_now() - 10**7
            if tool == "stub":
                status = self.run_stub(packed, "-D" + windows_path(target),
                                       env_extra={"TZ": zone})
            else:
                status = subprocess.run([PACK, "extract", "-C", target, packed],
                                        capture_output=True, env=dict(os.environ, TZ=zone)
                                        ).returncode
            trees[tool] = (status, target, (start, filetime_now() + 10**7))
        return trees

    def compare_trees(self, trees, written_now=()):
        """The stub's tree and extract's: the same names, data and attributes, and the same
        file times, except that a member in written_now has, in each tree, times from the
        span in which that tree was written. Folders get no time stamp: their times are
        those of their last change."""
        views = {}
        for tool, (status, target, span) in trees.items():
            self.assertEqual(status, 0, tool)
            paths = sorted(os.path.relpath(os.path.join(d, n), target)
                           for d, folders, files in os.walk(target) for n in folders + files)
            # Windows' view first: reading the files for their data sets their access times.
            reports = probe([os.path.join(target, p) for p in paths])
            tree = snapshot(target)
            view = {}
            for path, report in zip(paths, reports):
                entry = dict(report, local=tree[path])
                if tree[path][0] == "folder" or os.path.basename(path) in written_now:
                    for key in ("created", "accessed", "written"):
                        value = entry.pop(key)
                        if tree[path][0] != "folder":
                            self.assertTrue(span[0] <= value <= span[1], (tool, path, key))
                    entry["local"] = tree[path][:1] + tree[path][2:]
                view[path] = entry
            views[tool] = view
        self.maxDiff = None
        self.assertEqual(views["tool"], views["stub"])
        return views["stub"]

    def test_names_that_differ_only_in_case_meet(self):
        stamp = 0x01D6000000000000
        packed = packed_file(os.path.join(self.scratch, "case.exe"), [
            record(stamp, FILE | READ_ONLY | HIDDEN, b"Readme.TXT", b"first"),
            record(stamp + 10**7, FILE, b"README.txt", b"second and longer"),
            record(stamp, FOLDER, b"Dir"),
            record(stamp, FILE, b"DIR\\a.txt", b"A"),
            record(stamp, FILE, b"dir\\B.txt", b"B"),
            record(stamp + 1, FILE, b"dir\\b.TXT", b"b again"),
            record(stamp, FOLDER | HIDDEN, b"dIR"),
            record(stamp, FILE, "\u00e9t\u00e9.txt".encode("cp1252"), b"lower"),
            record(stamp, FILE, "\u00c9T\u00c9.TXT".encode("cp1252"), b"upper"),
            record(stamp, FILE, b"x", b"a file first"),
            record(stamp, FOLDER, b"X"),
            record(stamp, FILE, b"x\\inner.txt", b"inside"),
        ])
        tree = self.compare_trees(self.extract_both(packed, "UTC"))
        # The later file under its own spelling, its own attributes; folders keep the first.
        self.assertEqual(sorted(tree), ["Dir", os.path.join("Dir", "a.txt"),
                                        os.path.join("Dir", "b.TXT"), "README.txt", "X",
                                        os.path.join("X", "inner.txt"), "\u00c9T\u00c9.TXT"])
        self.assertEqual(tree["README.txt"]["local"][0], b"second and longer")
        self.assertEqual(tree["README.txt"]["attributes"], FILE)
        self.assertEqual(tree["Dir"]["attributes"], FOLDER)

    def test_time_stamps_at_the_edges(self):
        # Per zone the stored (local) stamps: 0 and all ones may turn into SetFileTime's
        # "leave it" values, the others into times before 1902 or after 2446 that the file
        # system holds as its nearest.
        ordinary = 0x01D6000000000123
        cases = [
            ("UTC", [0, 2**64 - 1], [1, FILETIME_UNIX_EPOCH, 2**63 - 1, 2**60 - 1, ordinary]),
            ("Asia/Tokyo", [9 * 3600 * 10**7], [2**63, 9 * 3600 * 10**7 + 1, ordinary]),
            ("America/New_York", [], [0, 2**64 - 1, 2**64 - 2, 1, ordinary]),
        ]
        for zone, left_alone, set_stamps in cases:
            with self.subTest(zone):
                stamps = left_alone + set_stamps
                names = ["t%02d.txt" % i for i in range(len(stamps))]
                packed = packed_file(os.path.join(self.scratch, zone.replace("/", "-") + ".exe"),
                                     [record(stamp, FILE, name.encode(), name.encode())
                                      for stamp, name in zip(stamps, names)])
                tree = self.compare_trees(self.extract_both(packed, zone),
                                          written_now=names[:len(left_alone)])
                # What was set is not the time of writing.
                day = 24 * 3600 * 10**7
                for name in names[len(left_alone):]:
                    self.assertGreater(abs(tree[name]["written"] - filetime_now()), day, name)

    def test_time_stamps_the_stub_cannot_set(self):
        # Negative after the zone's offset, other than all ones: Windows' SetFileTime refuses
        # them, so the stub does too (Wine would set those of whole seconds), and extract
        # leaves no file under the name.
        for zone, stamp in [("UTC", 2**63), ("Asia/Tokyo", 1), ("Asia/Tokyo", 0),
                            ("Asia/Tokyo", 10**7), ("America/New_York", 2**63 - 1)]:
            with self.subTest(zone=zone, stamp=stamp):
                packed = packed_file(os.path.join(self.scratch, "refused.exe"),
                                     [record(stamp, FILE, b"f.txt", b"data")])
                trees = self.extract_both(packed, zone)
                self.assertEqual(trees["stub"][0], 3)
                status, target, _ = trees["tool"]
                self.assertEqual(status, 1)
                self.assertEqual(os.listdir(target) if os.path.isdir(target) else [], [])
                for tool in trees:
                    shutil.rmtree(trees[tool][1], ignore_errors=True)


class StandardOutputTest(StubTestCase):
    def test_a_pack_written_to_stdout_extracts_under_wine(self):
        source = os.path.join(self.scratch, "source")
        files = {"text.txt": b"a line of text\r\n" * 500,
                 os.path.join("docs", "table.bin"): bytes(range(256)) * 30}
        for name, data in files.items():
            write_file(os.path.join(source, name), data)
        exe = os.path.join(self.scratch, "piped.exe")
        with open(exe, "wb") as f:
            done = subprocess.run([PACK, "--stub", STUB, "-o", "-", "--compress", source],
                                  stdout=f, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 0, done.stderr)
        target = os.path.join(self.scratch, "target")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        for name, data in files.items():
            with open(os.path.join(target, name), "rb") as f:
                self.assertEqual(f.read(), data)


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
            # The bash completion, where bash-completion finds it by the command's name.
            completion = os.path.join(prefix, "share", "bash-completion", "completions",
                                      "drovex-pack")
            done = subprocess.run(["bash", "-c", 'source "$0" && complete -p drovex-pack',
                                   completion], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, "complete -o filenames -F _drovex_pack drovex-pack\n")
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
            # A usage error, naming the place where the stub was looked for.
            self.assertEqual(done.returncode, 2)
            self.assertIn("--stub STUB is required: there is no installed stub '%s'"
                          % os.path.join(moved, "bin", "..", "share", "drovex", "Drovex.exe"),
                          done.stderr)


if __name__ == "__main__":
    unittest.main()
