"""File lists as tar reads them: --files-from stores each path under itself relative to the
current folder, a folder with its contents below it and nothing twice when find lists a
folder and then its files; --null (-0) reads NUL-separated lists whole, newlines and all;
--strip-components drops leading components from the names of listed paths and plain inputs;
a path that goes up with '..' is refused, and a leading '/' is dropped with a note."""

import os
import subprocess
import unittest

import packtest


class FileListTestCase(packtest.PackTestCase):
    def setUp(self):
        super().setUp()
        self.dist = self.path("dist")
        for name in ["top.txt", os.path.join("a b", "x.txt"), os.path.join("a b", "c d", "y.txt"),
                     os.path.join("lib", "x.txt"), os.path.join("lib", "new\nline.txt")]:
            packtest.write_file(os.path.join(self.dist, name), name.encode())

    def run_listed(self, listing, *options, inputs=()):
        return subprocess.run([packtest.PACK, "--stub", self.stub, "-o", self.output, *options,
                               *inputs], input=listing, capture_output=True, cwd=self.root)

    def names(self, listing, *options, inputs=()):
        result = self.run_listed(listing, *options, inputs=inputs)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        with open(self.output, "rb") as f:
            archive = packtest.read_archive(f.read(), len(packtest.FAKE_STUB))
        os.remove(self.output)
        return archive.names(), result.stderr

    def find(self, *arguments):
        return subprocess.run(["find", "dist", *arguments], capture_output=True, check=True,
                              cwd=self.root).stdout


class FilesFromTest(FileListTestCase):
    def test_find_print0_keeps_the_tree(self):
        tree = ["dist\\a b\\c d\\y.txt", "dist\\a b\\x.txt", "dist\\lib\\x.txt", "dist\\top.txt"]
        listing = self.find("-type", "f", "-print0")
        for options in [["--null", "--files-from", "-"], ["-0", "--files-from=-"],
                        # --null applies to a list given before it as well.
                        ["--files-from", "-", "--null"]]:
            with self.subTest(options=options):
                # The newline is read as part of its name, which Windows cannot hold; left
                # out by a pattern, the rest is packed.
                names, _ = self.names(listing, *options, "--exclude", "new?line.txt")
                self.assertEqual(sorted(names), tree)
                result = self.run_listed(listing, *options)
                self.assertEqual(result.returncode, packtest.REFUSED, result.stderr)
                self.assertIn(b"the stored name 'dist\\lib\\new?line.txt' would be refused",
                              result.stderr)

    def test_lines_split_a_name_that_holds_a_newline(self):
        result = self.run_listed(self.find("-type", "f"), "--files-from", "-")
        self.assertEqual(result.returncode, packtest.INPUT_OUTPUT, result.stderr)
        self.assertIn(b"cannot read 'dist/lib/new'", result.stderr)

    def test_folders_listed_before_their_files_are_packed_once(self):
        listing = self.find("-print0")
        names, _ = self.names(listing, "-0", "--files-from", "-", "--exclude", "new*")
        self.assertEqual(names, ["dist", "dist\\a b", "dist\\a b\\c d", "dist\\a b\\c d\\y.txt",
                                 "dist\\a b\\x.txt", "dist\\lib", "dist\\lib\\x.txt",
                                 "dist\\top.txt"])

    def test_a_folder_line_packs_the_folder_under_its_own_path(self):
        names, _ = self.names(b"dist/a b/\n", "--files-from", "-")
        self.assertEqual(names, ["dist\\a b", "dist\\a b\\c d", "dist\\a b\\c d\\y.txt",
                                 "dist\\a b\\x.txt"])
        # "." components and doubled slashes are no part of the stored name.
        names, _ = self.names(b"./dist//a b/./c d/.\n", "--files-from", "-")
        self.assertEqual(names, ["dist\\a b\\c d", "dist\\a b\\c d\\y.txt"])

    def test_paths_that_leave_the_folder_or_start_at_the_root(self):
        result = self.run_listed(b"dist/../dist/top.txt\n", "--files-from", "-")
        self.assertEqual(result.returncode, packtest.REFUSED, result.stderr)
        self.assertEqual(result.stderr, b"drovex-pack: the listed path 'dist/../dist/top.txt' "
                         b"goes up with '..', so it has no stored name inside the archive; "
                         b"give it with --add PATH=STORED\n")
        absolute = os.path.join(self.dist, "top.txt")
        names, stderr = self.names(absolute.encode() + b"\n", "--files-from", "-")
        self.assertEqual(names, [absolute.lstrip("/").replace("/", "\\")])
        self.assertEqual(stderr, b"drovex-pack: storing listed paths without their leading "
                         b"'/'\n")
        names, stderr = self.names(absolute.encode() + b"\n", "-q", "--files-from", "-")
        self.assertEqual(stderr, b"")


class StripComponentsTest(FileListTestCase):
    def test_listed_paths_lose_their_leading_components(self):
        listing = b"dist/a b/c d/y.txt\ndist/top.txt\ndist/lib\n"
        cases = [
            ("0", ["dist\\a b\\c d\\y.txt", "dist\\top.txt", "dist\\lib", "dist\\lib\\x.txt"]),
            ("1", ["a b\\c d\\y.txt", "top.txt", "lib", "lib\\x.txt"]),
            # A member with no component left is not stored; a folder's contents still are.
            ("2", ["c d\\y.txt", "x.txt"]),
        ]
        for count, expected in cases:
            with self.subTest(strip=count):
                names, _ = self.names(listing, "--files-from", "-", "--strip-components",
                                      count, "--exclude", "new*")
                self.assertEqual(names, expected)

    def test_plain_inputs_lose_them_but_renamed_ones_keep_their_names(self):
        names, _ = self.names(b"", "--strip-components=1", "--exclude", "lib",
                              "--add", "dist/top.txt=kept\\top.txt",
                              inputs=["dist/top.txt", "dist"])
        # The file input's one component is stripped away, as are dist's members of one
        # component; the others lose their first.
        self.assertEqual(names, ["kept\\top.txt", "c d", "c d\\y.txt", "x.txt"])

    def test_refused_counts(self):
        for value in ["", "-1", "one", "1.5", "99999"]:
            with self.subTest(value=value):
                result = self.run_listed(b"", "--strip-components", value, inputs=["dist"])
                self.assertEqual(result.returncode, packtest.USAGE, result.stderr)
                self.assertIn(b"--strip-components needs a count of components", result.stderr)


if __name__ == "__main__":
    unittest.main()
