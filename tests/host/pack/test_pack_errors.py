"""Every way drovex-pack refuses its command line or its inputs: a non-zero exit, exactly one
line on stderr starting with "drovex-pack: ", nothing on stdout, and no output file nor any
temporary file left behind."""

import os
import unittest

import packtest

SYSFS_SHORT_FILE = "/sys/kernel/mm/transparent_hugepage/enabled"


def claims_more_than_it_holds(path):
    if not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        return os.stat(path).st_size > len(f.read())


class ErrorTest(packtest.PackTestCase):
    def setUp(self):
        super().setUp()
        self.input = packtest.write_file(self.path("in", "one.txt"), b"1")
        self.tree = self.path("tree")
        packtest.write_file(os.path.join(self.tree, "readme.txt"), b"r")
        packtest.make_dir(os.path.join(self.tree, "docs"))

    def base(self, *rest):
        return ["--stub", self.stub, "--output", self.output, *rest]

    def tree_with(self, relative, data=b"x"):
        packtest.write_file(os.path.join(self.tree, relative), data)
        return self.base(self.tree)

    def sparse_file(self, size):
        path = self.path("sparse", "big.bin")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.truncate(size)
        return path

    def assert_refused(self, arguments, message_part, env=None):
        before = sorted(os.listdir(os.path.dirname(self.output)))
        result = packtest.run([packtest.PACK, *arguments], env)
        stderr = result.stderr.decode(errors="replace")
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(stderr.startswith("drovex-pack: "), stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        self.assertTrue(stderr.endswith("\n"), stderr)
        self.assertIn(message_part, stderr)
        self.assertFalse(os.path.exists(self.output))
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.output))), before)
        self.assert_no_partial_files()

    def assert_no_partial_files(self):
        for directory, subdirectories, files in os.walk(self.root):
            for name in files + subdirectories:
                self.assertNotIn(".partial-", name, os.path.join(directory, name))

    def test_command_line_errors(self):
        cases = [
            ("no arguments", [], "--stub STUB is required"),
            ("no --stub", ["--output", self.output, self.input], "--stub"),
            ("no --output", ["--stub", self.stub, self.input], "--output"),
            ("no inputs", self.base(), "no INPUT"),
            ("unknown option", self.base("--frobnicate", self.input), "'--frobnicate'"),
            ("single dash", self.base("-c", self.input), "'-c'"),
            ("lone dash", self.base("-", self.input), "'-'"),
            ("option with equals sign", self.base("--product=x", self.input), "--product=x"),
            ("password of 17 bytes", self.base("--password", "p" * 17, self.input), "17"),
            ("password of 17 bytes in UTF-8",
             self.base("--password", "パスワード!!", self.input), "17"),
        ]
        for option in ["--stub", "--output", "--product", "--version-line", "--info",
                       "--info-ja", "--language", "--installer", "--parameters", "--password"]:
            cases.append(("value missing after " + option, self.base(self.input, option),
                          option + " needs a value"))
        for label, arguments, message_part in cases:
            with self.subTest(label):
                self.assert_refused(arguments, message_part)

    def test_language_out_of_range(self):
        for value in ["65536", "-1", "", "abc", "1e3", " 5", "0x10", "99999999999"]:
            with self.subTest(value=value):
                self.assert_refused(self.base("--language", value, self.input), "--language")

    def test_stub_errors(self):
        packtest.make_dir(self.path("stub-dir"))
        packtest.write_file(self.path("big-stub.bin"), bytes(100000))
        cases = [
            ("missing stub", self.path("absent.bin"), "No such file"),
            ("stub is a directory", self.path("stub-dir"), "not a regular file"),
            ("stub of 100000 bytes", self.path("big-stub.bin"), "99999"),
        ]
        for label, stub, message_part in cases:
            with self.subTest(label):
                self.assert_refused(["--stub", stub, "--output", self.output, self.input],
                                    message_part)

    def test_input_errors(self):
        os.mkfifo(self.path("pipe"))
        loop_tree = self.path("loop-tree")
        packtest.write_file(os.path.join(loop_tree, "a.txt"), b"a")
        os.symlink("..", os.path.join(loop_tree, "back"))
        cases = [
            ("missing input", self.base(self.path("absent.txt")), "No such file"),
            ("missing input after a good one", self.base(self.input, self.path("absent")),
             "absent"),
            ("fifo as input", self.base(self.path("pipe")), "neither a regular file"),
            ("symbolic link loop", self.base(loop_tree), "leads back"),
            ("output directory missing",
             ["--stub", self.stub, "--output", self.path("no-such-dir", "out.exe"),
              self.input], "no-such-dir"),
        ]
        for label, arguments, message_part in cases:
            with self.subTest(label):
                self.assert_refused(arguments, message_part)

    def test_names_the_stub_would_refuse(self):
        cases = [
            ("name of 256 bytes", "d" * 200 + "/" + "f" * 55, "256 bytes"),
            ("colon", "drive:name.txt", "refused by the stub"),
            ("backslash in a file name", "back\\slash.txt", "cannot hold"),
            ("three dots", "...", "refused by the stub"),
            ("dots and a blank", ".. /inner.txt", "refused by the stub"),
            ("newline", "line\nbreak.txt", "line?break.txt"),
            ("question mark", "what?.txt", "cannot hold"),
            ("asterisk", "star*.txt", "cannot hold"),
        ]
        for number, (label, relative, message_part) in enumerate(cases):
            with self.subTest(label):
                self.tree = self.path("names-%d" % number)
                self.assert_refused(self.tree_with(relative), message_part)

    def test_file_input_with_refused_base_name(self):
        colon = packtest.write_file(self.path("odd", "c:x"), b"x")
        self.assert_refused(self.base(colon), "refused by the stub")

    def test_duplicate_names(self):
        other = packtest.write_file(self.path("other", "readme.txt"), b"other")
        docs_file = packtest.write_file(self.path("files", "docs"), b"file named docs")
        cases = [
            ("same file twice", self.base(self.input, self.input), "'one.txt'"),
            ("two files with one base name",
             self.base(self.input, packtest.write_file(self.path("in2", "one.txt"), b"2")),
             "'one.txt'"),
            ("file input and directory member", self.base(self.tree, other), "'readme.txt'"),
            ("file and directory of one name", self.base(self.tree, docs_file), "'docs'"),
            ("same directory twice", self.base(self.tree, self.tree), "'docs'"),
        ]
        for label, arguments, message_part in cases:
            with self.subTest(label):
                self.assert_refused(arguments, "two members would be stored as " + message_part)

    def test_header_over_32_KiB(self):
        cases = [
            ("texts of 32690 bytes", ["--product", "p" * 32688, "--version-line", "v",
                                      "--parameters", "q"]),
            ("texts of 32674 bytes with a password",
             ["--product", "p" * 32672, "--version-line", "v", "--parameters", "q",
              "--password", "pw"]),
            ("one text over 64 KiB", ["--parameters", "q" * 70000]),
        ]
        for label, options in cases:
            with self.subTest(label):
                self.assert_refused(self.base(*options, self.input), "32768")

    def test_member_options_must_name_file_members(self):
        cases = [
            ("--info", "missing.txt", "is not a member"),
            ("--info", "docs", "names a directory"),
            ("--info", "README.TXT", "is not a member"),
            ("--info", "tree\\readme.txt", "is not a member"),
            ("--info-ja", "missing.txt", "is not a member"),
            ("--info-ja", "docs", "names a directory"),
            ("--installer", "setup.exe", "is not a member"),
            ("--installer", "docs", "names a directory"),
        ]
        for option, name, message_part in cases:
            with self.subTest(option=option, name=name):
                self.assert_refused(self.base(option, name, self.tree), message_part)

    def test_members_too_large_for_a_record(self):
        # Sparse files: refused from their size alone, before anything is read.
        cases = [
            ("beyond the two size words", 0x1FFFFFFFF, "too large for an archive member ("),
            ("record body beyond 4 GiB", 0x100000000, "limited to 4 GiB"),
        ]
        for label, size, message_part in cases:
            with self.subTest(label):
                path = self.sparse_file(size)
                try:
                    self.assert_refused(self.base(path), message_part)
                finally:
                    os.remove(path)
                    os.rmdir(os.path.dirname(path))

    def test_failure_while_writing_keeps_an_existing_output(self):
        # The sysfs file claims 4096 bytes but yields fewer: the builder finds out only while
        # copying it, after the temporary output exists.
        if not claims_more_than_it_holds(SYSFS_SHORT_FILE):
            self.skipTest("no sysfs file that is shorter than its size")
        packtest.write_file(self.output, b"previous archive")
        result = packtest.run([packtest.PACK, *self.base(self.input, SYSFS_SHORT_FILE)])
        stderr = result.stderr.decode()
        self.assertNotEqual(result.returncode, 0)
        self.assertTrue(stderr.startswith("drovex-pack: "), stderr)
        self.assertIn("became shorter", stderr)
        self.assertEqual(stderr.count("\n"), 1)
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(), b"previous archive")
        self.assertEqual(os.listdir(os.path.dirname(self.output)), ["archive.exe"])

    def test_failed_rename_removes_the_temporary_file(self):
        # An output path that is a non-empty directory fails only at the final rename.
        target = self.path("out", "taken")
        packtest.write_file(os.path.join(target, "keep.txt"), b"k")
        result = packtest.run([packtest.PACK, "--stub", self.stub, "--output", target,
                               self.input])
        stderr = result.stderr.decode()
        self.assertNotEqual(result.returncode, 0)
        self.assertTrue(stderr.startswith("drovex-pack: cannot rename"), stderr)
        self.assertEqual(stderr.count("\n"), 1)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["taken"])
        self.assertEqual(os.listdir(target), ["keep.txt"])


if __name__ == "__main__":
    unittest.main()
