"""Every way drovex-pack refuses its command line or its inputs: a non-zero exit, exactly one
line on stderr starting with "drovex-pack: ", nothing on stdout, and no output file nor any
temporary file left behind."""

import os
import signal
import subprocess
import time
import unittest

import packtest
from packtest import INPUT_OUTPUT, REFUSED, USAGE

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

    def assert_refused(self, arguments, message_part, env=None, status=REFUSED):
        before = sorted(os.listdir(os.path.dirname(self.output)))
        result = packtest.run([packtest.PACK, *arguments], env)
        stderr = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, status, stderr)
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
            ("no --stub", ["--output", self.output, self.input], "--stub"),
            ("no --output", ["--stub", self.stub, self.input], "--output"),
            ("no inputs", self.base(), "no INPUT"),
            ("unknown option", self.base("--frobnicate", self.input), "'--frobnicate'"),
            ("single dash", self.base("-c", self.input), "'-c'"),
            ("lone dash", self.base("-", self.input), "'-'"),
            ("value given to an option that takes none",
             self.base("--compress=x", self.input), "--compress takes no value"),
            ("value of --add without a stored name", self.base("--add", self.input), "--add"),
            ("password of 17 bytes", self.base("--password", "p" * 17, self.input), "17"),
            ("password of 17 bytes in the code page",
             self.base("--codepage", "932", "--password", "パスワード!!!!!!!", self.input), "17"),
        ]
        for option in ["--stub", "--output", "--product", "--version-line", "--info",
                       "--info-ja", "--language", "--installer", "--parameters", "--password",
                       "--codepage", "--timezone"]:
            cases.append(("value missing after " + option, self.base(self.input, option),
                          option + " needs a value"))
        for label, arguments, message_part in cases:
            with self.subTest(label):
                self.assert_refused(arguments, message_part, status=USAGE)

    def test_language_out_of_range(self):
        for value in ["65536", "-1", "", "abc", "1e3", " 5", "0x10", "99999999999"]:
            with self.subTest(value=value):
                self.assert_refused(self.base("--language", value, self.input), "--language",
                                    status=USAGE)

    def test_stub_errors(self):
        packtest.make_dir(self.path("stub-dir"))

        def stub(name, data):
            return packtest.write_file(self.path("stubs", name), data)

        packed = self.path("stubs", "packed.exe")
        os.makedirs(os.path.dirname(packed))
        result = self.run_pack([self.input], output=packed)
        self.assertEqual(result.returncode, 0, result.stderr)
        cases = [
            ("missing stub", self.path("absent.bin"), "No such file", INPUT_OUTPUT),
            ("stub is a directory", self.path("stub-dir"), "not a regular file"),
            ("stub of 100000 bytes", stub("big.bin", packtest.make_stub(100000)), "99999"),
            ("already packed file", packed, "already has an archive behind it (from byte 1536)"),
            ("not a PE file", stub("text.bin", b"MZ" + bytes(1000)),
             "is not a Windows executable"),
            ("no PE signature", stub("nosig.bin", packtest.make_stub(pe_magic=b"NE\0\0")),
             "is not a Windows executable"),
            ("empty file", stub("empty.bin", b""), "is not a Windows executable"),
            ("no string table", stub("nostrings.bin", packtest.make_stub(string_type=3)),
             "has no string resource 1"),
            ("string 1 not a number", stub("word.bin", packtest.make_stub(size_text="12a4")),
             "has no string resource 1"),
            ("string 1 not its size", stub("wrong.bin", packtest.make_stub(size_text="1535")),
             "1536 bytes long, but its string resource 1 gives 1535"),
            ("signed stub", stub("signed.bin", packtest.make_stub(certificate=True)),
             "sign the packed file instead"),
        ]
        for label, stub, message_part, *status in cases:
            with self.subTest(label):
                self.assert_refused(["--stub", stub, "--output", self.output, self.input],
                                    message_part, status=(status or [REFUSED])[0])

    def test_input_errors(self):
        os.mkfifo(self.path("pipe"))
        loop_tree = self.path("loop-tree")
        packtest.write_file(os.path.join(loop_tree, "a.txt"), b"a")
        os.symlink("..", os.path.join(loop_tree, "back"))
        # A file that cannot be read or written is an input/output failure; an input that
        # is read and refused is not.
        cases = [
            ("missing input", self.base(self.path("absent.txt")), "No such file", INPUT_OUTPUT),
            ("missing input after a good one", self.base(self.input, self.path("absent")),
             "absent", INPUT_OUTPUT),
            ("fifo as input", self.base(self.path("pipe")), "neither a regular file", REFUSED),
            ("symbolic link loop", self.base(loop_tree), "leads back", REFUSED),
            ("output directory missing",
             ["--stub", self.stub, "--output", self.path("no-such-dir", "out.exe"),
              self.input], "no-such-dir", INPUT_OUTPUT),
        ]
        for label, arguments, message_part, status in cases:
            with self.subTest(label):
                self.assert_refused(arguments, message_part, status=status)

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

    def assert_refused_at(self, output, arguments, message_part, env=None):
        """A refusal whose output path is not the usual one: the folder of the output keeps
        exactly what it held."""
        folder = os.path.dirname(output)
        before = sorted(os.listdir(folder))
        result = packtest.run([packtest.PACK, "--stub", self.stub, "--output", output,
                               *arguments], env)
        stderr = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 1, stderr)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(stderr.startswith("drovex-pack: "), stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        self.assertIn(message_part, stderr)
        self.assertEqual(sorted(os.listdir(folder)), before)
        self.assert_no_partial_files()

    def test_output_that_cannot_be_replaced(self):
        taken = self.path("out", "taken")
        packtest.write_file(os.path.join(taken, "keep.txt"), b"k")
        fifo = self.path("out", "fifo.exe")
        os.mkfifo(fifo)
        dangling = self.path("out", "link.exe")
        os.symlink(self.path("nowhere"), dangling)
        stub_copy = packtest.write_file(self.path("out", "stub-copy.exe"), packtest.FAKE_STUB)
        cases = [
            ("a directory", taken, [self.input], "exists and is not a regular file"),
            ("a FIFO", fifo, [self.input], "exists and is not a regular file"),
            ("a symbolic link", dangling, [self.input], "exists and is not a regular file"),
            ("the stub", self.stub, [self.input], "is the stub itself"),
            ("an input file", self.input, [self.tree, self.input], "is the input"),
            ("a file in an input folder", os.path.join(self.tree, "readme.txt"), [self.tree],
             "the output '%s' is also an input and no packed file; it is left as it is"
             % os.path.join(self.tree, "readme.txt")),
        ]
        for label, output, inputs, message_part in cases:
            with self.subTest(label):
                self.assert_refused_at(output, inputs, message_part)
        self.assertEqual(os.listdir(taken), ["keep.txt"])
        with open(self.stub, "rb") as f:
            self.assertEqual(f.read(), packtest.FAKE_STUB)
        with open(self.input, "rb") as f:
            self.assertEqual(f.read(), b"1")
        with open(os.path.join(self.tree, "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"r")
        # A hard link is the same file under another name.
        os.remove(stub_copy)
        os.link(self.stub, stub_copy)
        self.assert_refused_at(stub_copy, [self.input], "is the stub itself")

    def test_names_windows_would_merge_or_change(self):
        cases = [
            ("letter case", ["README", "readme"], [], "'README' and 'readme' differ only"),
            ("letter case of a folder and a file", ["Docs/a.txt", "docs"], [],
             "'Docs' and 'docs' differ only"),
            ("letter case in a folder", ["sub/Notes.TXT", "sub/notes.txt"], [],
             "'sub\\Notes.TXT' and 'sub\\notes.txt' differ only"),
            ("accented letter case", ["caf\u00c9.txt", "caf\u00e9.txt"], [],
             "differ only in letter case"),
            ("letter case under 932", ["\uff21.txt", "\uff41.txt"], ["--codepage", "932"],
             "differ only in letter case"),
            ("trailing dot", ["trail."], [], "'trail.' ends in a dot"),
            ("trailing dot beside its short form", ["trail", "trail."], [], "ends in a dot"),
            ("trailing blank", ["trail "], [], "'trail ' ends in a blank"),
            ("folder with a trailing dot", ["dir./a.txt"], [], "'dir.' ends in a dot"),
        ]
        for device in ["CON", "prn", "Aux.txt", "nul.tar.gz", "COM1", "com9.log", "LPT0",
                       "lpt5.txt", "CONIN$", "conout$.txt", "aux .txt", "sub/NUL",
                       "COM\u00b9.txt"]:
            cases.append(("device " + device, [device], [], "refused by the stub"))
        for number, (label, names, options, message_part) in enumerate(cases):
            with self.subTest(label):
                tree = self.path("merge-%d" % number)
                for name in names:
                    packtest.write_file(os.path.join(tree, name), b"x")
                self.assert_refused(self.base(*options, tree), message_part)

    def test_texts_the_code_page_cannot_hold(self):
        cases = [
            ("name under 1252", "\u0101.txt", [], "'\u0101', which code page 1252 cannot hold"),
            ("Japanese name under 1252", "\u65e5\u672c\u8a9e.txt", [],
             "'\u65e5', which code page 1252 cannot hold"),
            ("accented name under 932", "caf\u00e9.txt", ["--codepage", "932"],
             "'\u00e9', which code page 932 cannot hold"),
            ("Latin name under 932", "\u0101.txt", ["--codepage", "932"],
             "which code page 932 cannot hold"),
            ("product line", None, ["--product", "Pr\u0101duct"], "--product 'Pr"),
            ("version line", None, ["--version-line", "\u65e5"], "--version-line"),
            ("parameters", None, ["--parameters", "/name=\u0101"], "--parameters"),
            ("password", None, ["--password", "p\u0101ss"], "--password holds"),
            ("name that is not UTF-8", b"\xff.txt", [], "is not valid UTF-8"),
            ("product that is not UTF-8", None, ["--product", os.fsdecode(b"\xe9t\xe9")],
             "is not valid UTF-8"),
        ]
        for number, (label, name, options, message_part) in enumerate(cases):
            with self.subTest(label):
                tree = self.path("text-%d" % number)
                packtest.write_file(os.path.join(tree, "plain.txt"), b"p")
                if name is not None:
                    packtest.write_file(os.path.join(os.fsencode(tree), os.fsencode(name)),
                                        b"x")
                self.assert_refused(self.base(*options, tree), message_part)

    def test_option_values(self):
        cases = [
            ("password with a blank", ["--password", "two words"], "cannot carry"),
            ("password with a tab", ["--password", "tab\tbed"], "cannot carry"),
            ("password with a control byte", ["--password", "a\x01b"], "cannot carry"),
            ("code page not a number", ["--codepage", "cp1252"], "--codepage needs"),
            ("code page empty", ["--codepage", ""], "--codepage needs"),
            ("code page unknown", ["--codepage", "99999"], "iconv does not know"),
            ("zone unknown", ["--timezone", "Mars/Olympus"], "no time zone known"),
            ("zone outside the database", ["--timezone", "../../etc/passwd"],
             "no time zone known"),
            ("zone empty", ["--timezone", ""], "no time zone known"),
        ]
        for label, options, message_part in cases:
            with self.subTest(label):
                self.assert_refused(self.base(*options, self.input), message_part,
                                    status=USAGE)
        for value in ["yesterday", "-5", "1.5", " 7", "1e9"]:
            with self.subTest(epoch=value):
                self.assert_refused(self.base(self.input), "SOURCE_DATE_EPOCH",
                                    env={"SOURCE_DATE_EPOCH": value})

    def test_precompressed_stream_that_does_not_expand_whole(self):
        source = packtest.write_file(self.path("szdd", "plain.txt"),
                                     bytes(range(256)) * 40 + b"tail of the text")
        encoded = self.path("szdd", "plain.tx_")
        result = packtest.run([packtest.SZDD_ENCODE, source, encoded])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(encoded, "rb") as f:
            stream = f.read()
        size = len(bytes(range(256)) * 40 + b"tail of the text")
        cases = [
            ("last byte cut off", stream[:-1]),
            ("half of the data cut off", stream[:len(stream) // 2]),
            ("header only", stream[:14]),
            ("size field one larger", stream[:10] + (size + 1).to_bytes(4, "little") +
             stream[14:]),
            ("size field 4 GiB", stream[:10] + b"\xff\xff\xff\xff" + stream[14:]),
            ("literals appended", stream + b"\xffabc"),
        ]
        # The whole stream is taken as it is.
        self.pack([encoded], "--precompressed")
        os.remove(self.output)
        for number, (label, data) in enumerate(cases):
            with self.subTest(label):
                broken = packtest.write_file(self.path("broken-%d" % number, "a.tx_"), data)
                self.assert_refused(self.base("--precompressed", broken),
                                    "is not a whole SZDD stream")

    def test_input_that_grows_while_read(self):
        # A proc file reports size 0 and yields text.
        if os.stat("/proc/version").st_size != 0:
            self.skipTest("/proc/version has a size")
        self.assert_refused(self.base("/proc/version"), "grew while it was being read")
        self.assert_refused(self.base("--compress", "/proc/version"), "grew while")

    def test_a_stub_of_99999_bytes_is_the_largest_taken(self):
        stub = packtest.write_file(self.path("stubs", "largest.bin"), packtest.make_stub(99999))
        result = packtest.run([packtest.PACK, "--stub", stub, "--output", self.output,
                               self.input])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.output, "rb") as f:
            archive = packtest.read_archive(f.read(), 99999)
        self.assertEqual(archive.names(), ["one.txt"])

    def test_a_worker_failure_is_not_lost_beside_other_inputs(self):
        source = packtest.write_file(self.path("szdd", "plain.txt"), b"plain text " * 100)
        broken = packtest.write_cut_szdd_stream(source, self.path("szdd", "plain.tx_"),
                                                self.path("broken", "a.tx_"))
        # Two inputs with two threads: the stream is checked on a worker thread.
        self.assert_refused(self.base("--precompressed", broken, self.input),
                            "is not a whole SZDD stream", env={"DROVEX_PACK_THREADS": "2"})



class ExitStatusTest(packtest.PackTestCase):
    """Each cause of a failure has its own status, and the first line on stderr says what
    went wrong, as a user sees it."""

    def test_status_and_first_line_by_cause(self):
        given = packtest.write_file(self.path("in", "one.txt"), b"1")
        packed = self.path("packed.exe")
        result = packtest.run([packtest.PACK, "--stub", self.stub, "-o", packed, given])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(packed, "rb") as f:
            data = bytearray(f.read())
        data[-3] ^= 0x40
        broken = packtest.write_file(self.path("broken.exe"), bytes(data))
        base = ["--stub", self.stub, "-o", self.output]
        cases = [
            ("no arguments", [], USAGE, "usage: drovex-pack [create] "),
            ("-h", ["-h"], 0, "usage: drovex-pack [create] "),
            ("-h of a verb", ["extract", "-h"], 0, "usage: drovex-pack extract "),
            ("a bad verb", ["lsit", packed], USAGE,
             "drovex-pack: 'lsit' is not a verb (create, list, verify, extract)"),
            ("an unknown option", [*base, "--frobnicate", given], USAGE,
             "drovex-pack: unknown option '--frobnicate' (see --help)"),
            ("a missing value", [*base, given, "--product"], USAGE,
             "drovex-pack: option --product needs a value"),
            ("a missing value of a reading verb", ["extract", packed, "-C"], USAGE,
             "drovex-pack: option -C needs a value"),
            ("an unreadable input", [*base, self.path("in", "one.txt", "below")], INPUT_OUTPUT,
             "drovex-pack: cannot read '%s': Not a directory"
             % self.path("in", "one.txt", "below")),
            ("an output in a missing folder",
             ["--stub", self.stub, "-o", self.path("gone", "out.exe"), given], INPUT_OUTPUT,
             "drovex-pack: cannot create the output beside '%s': No such file or directory"
             % self.path("gone", "out.exe")),
            ("an unreadable archive", ["verify", self.path("absent.exe")], INPUT_OUTPUT,
             "drovex-pack: cannot read '%s': No such file or directory"
             % self.path("absent.exe")),
            ("a broken archive for verify", ["verify", broken], REFUSED,
             "drovex-pack: '%s' is broken: member record 1 of 1" % broken),
        ]
        for label, arguments, status, first_line in cases:
            with self.subTest(label):
                result = packtest.run([packtest.PACK, *arguments])
                # A help asked for is the output; any other run tells on stderr.
                shown = (result.stdout if status == 0 else result.stderr).decode(
                    errors="replace")
                self.assertEqual(result.returncode, status, shown)
                self.assertTrue(shown.split("\n")[0].startswith(first_line), shown)
                self.assertFalse(os.path.exists(self.output))


if __name__ == "__main__":
    unittest.main()
