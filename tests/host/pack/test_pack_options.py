"""The command-line conventions of drovex-pack: --option=value beside --option value, -o,
"--", the verb create and the form without a verb, --exclude, --files-from (a file and
standard input), --add PATH=STORED beside input paths that hold '=', -q and -v, --version,
a progress line on a terminal only, and the manual page as man renders it."""

import json
import os
import re
import subprocess

import packtest

MANUAL = os.environ.get("DROVEX_MANUAL", "")


class OptionTest(packtest.PackTestCase):
    def setUp(self):
        super().setUp()
        self.tree = self.path("tree")
        for name in ["keep.txt", "drop.o", os.path.join("src", "main.c"),
                     os.path.join("src", "main.o"), os.path.join("build", "out.bin"),
                     os.path.join("docs", "a=b.txt")]:
            packtest.write_file(os.path.join(self.tree, name), name.encode())

    def names(self, *arguments, stdin=None, env=None, cwd=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        result = subprocess.run([packtest.PACK, *arguments], capture_output=True, input=stdin,
                                env=full_env, cwd=cwd)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        with open(self.output, "rb") as f:
            archive = packtest.read_archive(f.read(), len(packtest.FAKE_STUB))
        os.remove(self.output)
        return archive.names(), result

    def test_values_after_an_equals_sign_or_as_the_next_word(self):
        spaced, _ = self.names("--stub", self.stub, "--output", self.output, "--product", "P",
                               self.tree)
        joined, _ = self.names("--stub=" + self.stub, "--output=" + self.output,
                               "--product=P", self.tree)
        short, _ = self.names("--stub", self.stub, "-o", self.output, "--product", "P",
                              self.tree)
        verb, _ = self.names("create", "--stub", self.stub, "-o" + self.output, self.tree)
        self.assertEqual(joined, spaced)
        self.assertEqual(short, spaced)
        self.assertEqual(verb, spaced)
        # An option's value may begin with a dash or hold an equals sign.
        self.pack([self.tree], "--product=-x=y", "--version-line", "-v")
        with open(self.output, "rb") as f:
            header = packtest.read_archive(f.read(), len(packtest.FAKE_STUB)).header
        self.assertEqual((header.product_line, header.version_line), (b"-x=y", b"-v"))

    def test_double_dash_ends_the_options(self):
        dashed = packtest.write_file(self.path("odd", "-v"), b"a file named -v")
        os.chdir(os.path.dirname(dashed))
        try:
            names, result = self.names("--stub", self.stub, "-o", self.output, "--", "-v")
        finally:
            os.chdir(self.root)
        self.assertEqual(names, ["-v"])
        self.assertEqual(result.stdout, b"")

    def test_exclude_patterns(self):
        base = ["--stub", self.stub, "-o", self.output]
        cases = [
            ("base name anywhere", ["--exclude", "*.o"],
             ["build", "build\\out.bin", "docs", "docs\\a=b.txt", "keep.txt", "src",
              "src\\main.c"]),
            ("a folder with its contents", ["--exclude=build"],
             ["docs", "docs\\a=b.txt", "drop.o", "keep.txt", "src", "src\\main.c",
              "src\\main.o"]),
            ("stored path, repeated", ["--exclude", "src/*", "--exclude", "docs"],
             ["build", "build\\out.bin", "drop.o", "keep.txt", "src"]),
            ("a file input", ["--exclude", "*.txt"], []),
            # A backslash separates as / does, and letter case counts for nothing, as on
            # Windows.
            ("stored path with a backslash", ["--exclude", "src\\*"],
             ["build", "build\\out.bin", "docs", "docs\\a=b.txt", "drop.o", "keep.txt", "src"]),
            ("a path in another letter case", ["--exclude", "SRC/Main.O", "--exclude", "BUILD"],
             ["docs", "docs\\a=b.txt", "drop.o", "keep.txt", "src", "src\\main.c"]),
            ("a base name in another letter case", ["--exclude", "*.O"],
             ["build", "build\\out.bin", "docs", "docs\\a=b.txt", "keep.txt", "src",
              "src\\main.c"]),
        ]
        for label, options, expected in cases:
            with self.subTest(label):
                inputs = ([os.path.join(self.tree, "keep.txt")] if label == "a file input"
                          else [self.tree])
                if not expected:
                    result = packtest.run([packtest.PACK, *base, *options, *inputs,
                                           os.path.join(self.tree, "drop.o")])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(self.output, "rb") as f:
                        self.assertEqual(packtest.read_archive(
                            f.read(), len(packtest.FAKE_STUB)).names(), ["drop.o"])
                    os.remove(self.output)
                    continue
                names, _ = self.names(*base, *options, *inputs)
                self.assertEqual(names, expected)

    def test_exclude_from_a_file_and_standard_input(self):
        base = ["--stub", self.stub, "-o", self.output]
        patterns = b"*.o\n\nDOCS\\a=b.txt\n"
        expected = ["build", "build\\out.bin", "docs", "keep.txt", "src", "src\\main.c"]
        listed = packtest.write_file(self.path("patterns.txt"), patterns)
        names, _ = self.names(*base, "--exclude-from", listed, self.tree)
        self.assertEqual(names, expected)
        names, _ = self.names(*base, "--exclude-from=-", self.tree, stdin=patterns.rstrip())
        self.assertEqual(names, expected)
        missing = packtest.run([packtest.PACK, *base, "--exclude-from", self.path("nope"),
                                self.tree])
        self.assertEqual(missing.returncode, packtest.INPUT_OUTPUT)
        self.assertIn(b"cannot open the list of patterns", missing.stderr)

    def test_exclude_vcs(self):
        for name in [os.path.join(".git", "HEAD"), os.path.join(".git", "objects", "ab"),
                     ".gitignore", os.path.join("src", ".svn", "entries"),
                     os.path.join("src", "CVS", "Root"), os.path.join("docs", ".hgignore"),
                     os.path.join(".hg", "store")]:
            packtest.write_file(os.path.join(self.tree, name), b"vcs")
        # A name that only resembles one is kept.
        packtest.write_file(os.path.join(self.tree, "cvs.txt"), b"kept")
        base = ["--stub", self.stub, "-o", self.output]
        names, _ = self.names(*base, "--exclude-vcs", self.tree)
        self.assertEqual(names, ["build", "build\\out.bin", "cvs.txt", "docs", "docs\\a=b.txt",
                                 "drop.o", "keep.txt", "src", "src\\main.c", "src\\main.o"])
        everything, _ = self.names(*base, self.tree)
        self.assertIn(".git\\HEAD", everything)
        self.assertIn("src\\CVS\\Root", everything)

    def test_member_options_take_either_separator(self):
        base = ["--stub", self.stub, "-o", self.output]
        result = packtest.run([packtest.PACK, *base, "--installer", "src/main.c", "--info",
                               "docs/a=b.txt", "--info-ja", "docs\\a=b.txt", self.tree])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.output, "rb") as f:
            archive = packtest.read_archive(f.read(), len(packtest.FAKE_STUB))
        names = archive.names()
        self.assertEqual(archive.header.installer_index, names.index("src\\main.c"))
        self.assertEqual(archive.header.info_index[:2], [names.index("docs\\a=b.txt")] * 2)

    def test_files_from(self):
        # Each listed path is stored under itself, relative to the current folder; a plain
        # INPUT beside the list keeps its base name.
        packtest.write_file(self.path("with blank", "two words.txt"), b"2")
        listing = "tree/keep.txt\n\n./tree//docs/a=b.txt\nwith blank/two words.txt"
        listed = ["tree\\keep.txt", "tree\\docs\\a=b.txt", "with blank\\two words.txt"]
        base = ["--stub", self.stub, "-o", self.output]
        from_stdin, _ = self.names(*base, "--files-from", "-", stdin=listing.encode(),
                                   cwd=self.root)
        self.assertEqual(from_stdin, listed)
        list_file = packtest.write_file(self.path("inputs.txt"), listing.encode() + b"\n")
        from_file, _ = self.names(*base, "--files-from=" + list_file,
                                  os.path.join(self.tree, "drop.o"), cwd=self.root)
        self.assertEqual(from_file, listed + ["drop.o"])
        missing = packtest.run([packtest.PACK, *base, "--files-from", self.path("nope")])
        self.assertEqual(missing.returncode, packtest.INPUT_OUTPUT)
        self.assertIn(b"cannot open the list of inputs", missing.stderr)
        self.assertFalse(os.path.exists(self.output))

    def test_add_stores_under_another_name(self):
        base = ["--stub", self.stub, "-o", self.output]
        odd = os.path.join(self.tree, "docs", "a=b.txt")
        names, _ = self.names(*base, "--add", os.path.join(self.tree, "keep.txt") + "=x/y.txt",
                              "--add=" + os.path.join(self.tree, "src") + "=code",
                              "--add", odd + "=plain.txt", odd)
        self.assertEqual(names, ["x\\y.txt", "code", "code\\main.c", "code\\main.o",
                                 "plain.txt", "a=b.txt"])
        for value, message, status in [
                ("nothing-to-split", "--add needs PATH=STORED", packtest.USAGE),
                (self.tree + "/keep.txt=a//b", "empty component", packtest.REFUSED),
                (self.tree + "/keep.txt=a./b", "ends in a dot", packtest.REFUSED),
                (self.tree + "/keep.txt=..\\up", "would be refused", packtest.REFUSED)]:
            with self.subTest(value=value):
                result = packtest.run([packtest.PACK, *base, "--add", value])
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message.encode(), result.stderr)
                self.assertFalse(os.path.exists(self.output))

    def test_quiet_and_verbose(self):
        base = ["--stub", self.stub, "-o", os.path.join(self.tree, "self.exe")]
        # An earlier output, skipped with a note: a file that starts with the stub.
        earlier = packtest.FAKE_STUB + b"old output"
        self.output = packtest.write_file(os.path.join(self.tree, "self.exe"), earlier)
        names, result = self.names(*base, "-v", self.tree)
        self.assertEqual(result.stdout.decode().splitlines(), names)
        self.assertIn(b"skipping", result.stderr)
        packtest.write_file(self.output, earlier)
        _, quiet = self.names(*base, "-q", self.tree)
        self.assertEqual((quiet.stdout, quiet.stderr), (b"", b""))
        packtest.write_file(self.output, earlier)
        _, plain = self.names(*base, self.tree)
        self.assertEqual(plain.stdout, b"")
        self.assertIn(b"skipping", plain.stderr)

    def test_version(self):
        for arguments in (["--version"], ["create", "--version"]):
            result = packtest.run([packtest.PACK, *arguments])
            self.assertEqual(result.returncode, 0)
            self.assertRegex(result.stdout.decode(), r"^drovex-pack \d+(\.\d+)+\n$")
            self.assertEqual(result.stderr, b"")

    def test_progress_only_on_a_terminal(self):
        big = packtest.write_file(self.path("big", "big.bin"), os.urandom(3 << 20))
        command = [packtest.PACK, "--stub", self.stub, "-o", self.output, big, self.tree]
        piped = packtest.run(command)
        self.assertEqual(piped.returncode, 0)
        self.assertEqual(piped.stderr, b"")
        os.remove(self.output)
        shown, written, status = packtest.run_with_stderr_on_a_terminal(command, 30)
        self.assertEqual(status, 0)
        self.assertEqual(written, b"")
        text = shown.decode(errors="replace")
        # A state drawn, then the line erased: the terminal's line is clean.
        self.assertRegex(text, r"drovex-pack: \d+\.\d of 3\.0 MiB \(\d+%\)\r\x1b\[K$")
        quiet = subprocess.run(command + ["-q"], capture_output=True)
        self.assertEqual(quiet.stderr, b"")

    def test_add_keeps_its_place_among_the_inputs(self):
        base = ["--stub", self.stub, "-o", self.output]
        names, _ = self.names(*base, os.path.join(self.tree, "keep.txt"), "--add",
                              os.path.join(self.tree, "drop.o") + "=renamed.txt")
        self.assertEqual(names, ["keep.txt", "renamed.txt"])


class ManualTest(packtest.PackTestCase):
    def render(self):
        self.assertTrue(os.path.isfile(MANUAL), MANUAL)
        result = subprocess.run(["man", "-l", MANUAL], capture_output=True,
                                env=dict(os.environ, MANPAGER="cat", PAGER="cat",
                                         MANWIDTH="80", LC_ALL="C"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(re.sub(rb"troff:.*warning.*\n", b"", result.stderr), b"")
        return re.sub(r".\x08", "", result.stdout.decode())

    def test_every_json_field_is_documented(self):
        page = self.render()
        section = page[page.index("\nJSON FIELDS"):page.index("\nEXIT STATUS")]
        documented = set(re.findall(r"[A-Za-z]+", section))
        member = packtest.write_file(self.path("in", "a.txt"), b"a")
        self.pack([member])
        result = subprocess.run([packtest.PACK, "list", "--json", "--timezone", "UTC",
                                 self.output], capture_output=True, check=True)
        listing = json.loads(result.stdout)
        fields = set(listing) | set(listing["info"]) | set(listing["members"][0])
        self.assertEqual(fields - documented, set())
        self.assertIn("otherInfo", documented)

    def test_man_renders_the_page(self):
        page = self.render()
        for heading in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                        "EXAMPLES"]:
            self.assertRegex(page, r"(?m)^%s" % heading)
        for option in ["--exclude", "--files-from", "--add", "--json", "--timezone", "-C",
                       "--depfile"]:
            self.assertIn(option, page)
        # The stub's exit codes, for scripts that run a packed file.
        for code, outcome in [("0", "success"), ("1", "broken archive"),
                              ("6", "password refused"), ("-2", "start-up failure")]:
            self.assertRegex(page, r"(?m)^\s+%s\s+%s" % (re.escape(code), outcome))


if __name__ == "__main__":
    import unittest
    unittest.main()
