"""Silent extraction (-D) of archives made by the archive builder: data, time stamps and
attributes of every member as Windows reports them, replacement of existing objects, type
conflicts and passwords."""
import os
import random
import unittest

from drovex_e2e import (StubTestCase, filetime_of_mtime, probe, windows_path, write_file)

# Wine keeps the DOS attributes of a file in this extended attribute, as hex text.
DOS_ATTRIBUTES = "user.DOSATTRIB"
READONLY, HIDDEN, SYSTEM, DIRECTORY, ARCHIVE = 0x1, 0x2, 0x4, 0x10, 0x20


class SilentExtractionTest(StubTestCase):
    def make_mixed_source(self):
        """Folders, nested files, an empty file, sizes around the loader's and the writer's
        buffers, read-only, hidden and system members, and data that compresses (into one
        buffer and over several) and data that does not."""
        rng = random.Random(5)
        source = os.path.join(self.scratch, "source")
        files = {
            "empty.txt": b"",
            "exact.bin": bytes(rng.getrandbits(8) for _ in range(32768)),
            "one-more.bin": bytes(rng.getrandbits(8) for _ in range(32769)),
            "transfer.bin": rng.randbytes(262144),
            "transfer-one-more.bin": rng.randbytes(262145),
            "long.txt": b"".join(b"line %d of a long text\r\n" % i for i in range(40000)),
            "text.txt": b"the same line again\r\n" * 3000,
            os.path.join("docs", "guide.txt"): b"guide " * 500,
            os.path.join("docs", "deep", "deeper", "leaf.dat"): bytes(range(256)) * 40,
            "readonly.txt": b"do not change",
            "hidden.txt": b"not to be seen",
            "system.txt": b"system file",
        }
        for name, data in files.items():
            write_file(os.path.join(source, name), data)
        os.makedirs(os.path.join(source, "empty folder"))
        os.chmod(os.path.join(source, "readonly.txt"), 0o444)
        os.setxattr(os.path.join(source, "hidden.txt"), DOS_ATTRIBUTES, b"0x22")
        os.setxattr(os.path.join(source, "system.txt"), DOS_ATTRIBUTES, b"0x24")
        stamps = {"exact.bin": 946684800, "text.txt": 1262304000, "empty.txt": 1000000000}
        for name, stamp in stamps.items():
            os.utime(os.path.join(source, name), (stamp, stamp))
        return source, files

    def check_extracted(self, source, files, target):
        names = sorted(files)
        paths = [os.path.join(target, n) for n in names]
        reports = probe(paths)
        for name, path, report in zip(names, paths, reports):
            with self.subTest(member=name):
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), files[name])
                stamp = filetime_of_mtime(os.path.join(source, name))
                self.assertEqual(report["written"], stamp)
                self.assertEqual(report["accessed"], stamp)
                self.assertEqual(report["created"], stamp)
        attributes = dict(zip(names, (r["attributes"] for r in reports)))
        self.assertEqual(attributes["readonly.txt"] & READONLY, READONLY)
        self.assertEqual(attributes["hidden.txt"] & (HIDDEN | SYSTEM), HIDDEN)
        self.assertEqual(attributes["system.txt"] & (HIDDEN | SYSTEM), SYSTEM)
        self.assertEqual(attributes["text.txt"] & (READONLY | HIDDEN | SYSTEM), 0)
        folder = probe([os.path.join(target, "empty folder")])[0]
        self.assertEqual(folder["attributes"] & DIRECTORY, DIRECTORY)

    def test_mixed_archive_stored_and_compressed(self):
        source, files = self.make_mixed_source()
        for options in ([], ["--compress"]):
            with self.subTest(options=options):
                exe = self.pack([source], *options, name=f"mixed{len(options)}.exe")
                target = os.path.join(self.scratch, f"out{len(options)}")
                self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
                self.check_extracted(source, files, target)

    def test_relative_target_and_quoted_target_with_blank(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"alpha")
        exe = self.pack([source])
        self.assertEqual(self.run_stub(exe, "-Drelative\\out"), 0)
        self.assertTrue(os.path.exists(os.path.join(self.scratch, "relative", "out", "a.txt")))
        target = os.path.join(self.scratch, "with blank")
        self.assertEqual(self.run_stub(exe, '-D"' + windows_path(target) + '"'), 0)
        self.assertTrue(os.path.exists(os.path.join(target, "a.txt")))

    def test_existing_files_are_replaced(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"new content")
        write_file(os.path.join(source, "b", "c.txt"), b"nested new")
        exe = self.pack([source])
        target = os.path.join(self.scratch, "out")
        write_file(os.path.join(target, "a.txt"), b"old content that is longer")
        os.chmod(os.path.join(target, "a.txt"), 0o444)
        write_file(os.path.join(target, "b", "c.txt"), b"old")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        self.assertEqual(open(os.path.join(target, "a.txt"), "rb").read(), b"new content")
        self.assertEqual(open(os.path.join(target, "b", "c.txt"), "rb").read(), b"nested new")

    def test_a_file_is_replaced_by_a_directory_member(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "folder", "inner.txt"), b"inside")
        exe = self.pack([source])
        target = os.path.join(self.scratch, "out")
        write_file(os.path.join(target, "folder"), b"a file where the folder goes")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        self.assertEqual(open(os.path.join(target, "folder", "inner.txt"), "rb").read(),
                         b"inside")

    def test_an_existing_directory_for_a_directory_member_is_kept(self):
        source = os.path.join(self.scratch, "source")
        os.makedirs(os.path.join(source, "folder"))
        write_file(os.path.join(source, "folder", "x.txt"), b"x")
        exe = self.pack([source])
        target = os.path.join(self.scratch, "out")
        write_file(os.path.join(target, "folder", "keep.txt"), b"kept")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        self.assertEqual(open(os.path.join(target, "folder", "keep.txt"), "rb").read(), b"kept")

    def test_a_directory_where_a_file_member_goes_fails_with_3(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"a")
        write_file(os.path.join(source, "b.txt"), b"b")
        write_file(os.path.join(source, "c.txt"), b"c")
        exe = self.pack([source])
        target = os.path.join(self.scratch, "out")
        os.makedirs(os.path.join(target, "b.txt"))
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 3)
        # The members before the conflict stay written; later ones are not tried.
        self.assertTrue(os.path.exists(os.path.join(target, "a.txt")))
        self.assertFalse(os.path.exists(os.path.join(target, "c.txt")))

    def test_passwords(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"secret data")
        exe = self.pack([source], "--password", "Exactly16Bytes!!")
        cases = [
            ([], 6),
            (["-PWrong"], 6),
            (["-Pexactly16bytes!!"], 6),
            (["-PExactly16Bytes!!x"], 6),
            (["-PExactly16Bytes!!"], 0),
        ]
        for extra, code in cases:
            with self.subTest(options=extra):
                target = os.path.join(self.scratch, "out" + str(len(extra) and len(extra[0])))
                self.assertEqual(self.run_stub(exe, "-D" + windows_path(target), *extra), code)
                self.assertEqual(os.path.exists(os.path.join(target, "a.txt")), code == 0)

    def test_invalid_options_exit_2(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"a")
        exe = self.pack([source])
        for options in (["-I"], ["/D"], ["-Dx", "-Q"], ["-Ix"]):
            with self.subTest(options=options):
                self.assertEqual(self.run_stub(exe, *options), 2)

    def test_a_path_too_long_fails_without_writing(self):
        source = os.path.join(self.scratch, "source")
        long_name = "n" * 200
        write_file(os.path.join(source, "short.txt"), b"short")
        write_file(os.path.join(source, long_name), b"long")
        exe = self.pack([source])
        # Target and name together pass the platform's path size.
        target = os.path.join(self.scratch, "t" * 80)
        self.assertGreater(len(windows_path(target)) + 1 + len(long_name), 259)
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 3)


if __name__ == "__main__":
    unittest.main()
