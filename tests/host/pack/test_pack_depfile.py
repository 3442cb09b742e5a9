"""drovex-pack --depfile: a Make rule for the output (named as given, as the build system
that runs the pack names it) naming every file and folder the pack read (the stub, the lists
of inputs, the inputs, each member's file or folder), absolute and escaped as Make and Ninja
read them, written only by a pack that succeeds. A build system
consumes it in tests/packaging, where a changed member makes a real rebuild."""

import os
import subprocess
import unittest

import packtest


def parse_rule(text):
    """The target and prerequisites of a one-rule Make dependency file: a backslash before a
    blank or # escapes it, $$ is $, a backslash before the line end continues the line."""
    words, word, i = [], "", 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text) and text[i + 1] in " \t#":
            word += text[i + 1]
            i += 2
            continue
        if c == "\\" and i + 1 < len(text) and text[i + 1] == "\n":
            i += 2
            continue
        if c == "$" and i + 1 < len(text) and text[i + 1] == "$":
            word += "$"
            i += 2
            continue
        if c in " \t\n":
            if word:
                words.append(word)
            word = ""
        else:
            word += c
        i += 1
    if word:
        words.append(word)
    assert words and words[0].endswith(":"), text
    return words[0][:-1], words[1:]


class DepfileTest(packtest.PackTestCase):
    def setUp(self):
        super().setUp()
        self.tree = self.path("tree")
        self.files = [packtest.write_file(os.path.join(self.tree, name), name.encode())
                      for name in ["a.txt", os.path.join("sub", "read me #1 $x.txt"),
                                   os.path.join("sub", "deeper", "c.bin"), "skip.o"]]
        self.single = packtest.write_file(self.path("single.txt"), b"single")
        self.listed = packtest.write_file(self.path("listed", "l.txt"), b"listed")
        self.list_file = packtest.write_file(self.path("inputs.lst"),
                                             (self.listed + "\n").encode())
        self.depfile = self.path("out", "archive.d")

    def run_in(self, folder, *arguments):
        return subprocess.run([packtest.PACK, *arguments], capture_output=True, cwd=folder)

    def test_the_rule_names_every_file_and_folder_read_and_nothing_else(self):
        # Relative paths read, from the working folder, come out absolute.
        result = self.run_in(self.root, "--stub", "stub.bin", "-o", "out/archive.exe",
                             "--depfile", self.depfile, "--exclude", "*.o",
                             "--files-from", "inputs.lst", "tree", "single.txt")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.depfile) as f:
            target, prerequisites = parse_rule(f.read())
        self.assertEqual(target, "out/archive.exe")
        expected = [self.stub, self.list_file, self.listed, self.tree, self.single,
                    os.path.join(self.tree, "a.txt"), os.path.join(self.tree, "sub"),
                    os.path.join(self.tree, "sub", "deeper"), *self.files[1:3]]
        self.assertCountEqual(prerequisites, expected)
        self.assertEqual(len(prerequisites), len(set(prerequisites)))

    def test_a_refused_pack_writes_no_rule_and_keeps_the_old_one(self):
        packtest.write_file(self.depfile, b"old rule\n")
        broken_folder = self.path("two\nlines")
        packtest.write_file(os.path.join(broken_folder, "x.txt"), b"x")
        cases = [
            ("missing input", [self.path("missing")], "missing", packtest.INPUT_OUTPUT),
            # A folder whose name holds a line break cannot be named in a rule: refused
            # before the output is written.
            ("line break", [broken_folder], "a dependency file holds no line break",
             packtest.REFUSED),
        ]
        for name, inputs, message, status in cases:
            with self.subTest(name):
                result = self.run_pack(inputs, "--depfile", self.depfile)
                self.assertEqual(result.returncode, status)
                self.assertIn(message.encode(), result.stderr)
                self.assertFalse(os.path.exists(self.output))
                with open(self.depfile, "rb") as f:
                    self.assertEqual(f.read(), b"old rule\n")
                self.assertEqual(sorted(os.listdir(os.path.dirname(self.depfile))),
                                 ["archive.d"])

    def test_without_the_option_no_rule_is_written(self):
        result = self.run_pack([self.tree])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(os.path.dirname(self.output)), ["archive.exe"])


if __name__ == "__main__":
    unittest.main()
