"""Standard streams: `-o -` writes the packed file to standard output, the same bytes as a
file output, nothing at all when the pack fails, and is refused onto a terminal; list, verify
and extract read `-` (standard input) and a pipe named by its path as they read a file."""

import os
import pty
import subprocess
import threading
import unittest

import packtest


class StreamTestCase(packtest.PackTestCase):
    def setUp(self):
        super().setUp()
        self.tree = self.path("tree")
        packtest.write_file(os.path.join(self.tree, "readme.txt"), b"read me\n" * 50,
                            mtime_ns=1262304000_000000000)
        packtest.write_file(os.path.join(self.tree, "docs", "guide.txt"), bytes(range(256)) * 9,
                            mtime_ns=1262304000_000000000)

    def pack_to_stdout(self, *options):
        return packtest.run([packtest.PACK, "--stub", self.stub, "-o", "-", *options,
                             self.tree])


class StandardOutputTest(StreamTestCase):
    def test_the_packed_file_on_stdout_is_the_file_output(self):
        for options in [[], ["--compress"]]:
            with self.subTest(options=options):
                self.pack([self.tree], *options)
                with open(self.output, "rb") as f:
                    expected = f.read()
                result = self.pack_to_stdout(*options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.stdout, expected)
                self.assertFalse(os.path.exists(self.path("-")))

    def test_member_lines_go_to_stderr_beside_the_packed_file(self):
        result = self.pack_to_stdout("-v")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["docs", "docs\\guide.txt", "readme.txt"])
        archive = packtest.read_archive(result.stdout, len(packtest.FAKE_STUB))
        self.assertEqual(archive.names(), ["docs", "docs\\guide.txt", "readme.txt"])

    def test_a_failed_pack_writes_nothing_on_stdout(self):
        result = packtest.run([packtest.PACK, "--stub", self.stub, "-o", "-", self.tree,
                               self.path("absent.txt")])
        self.assertEqual(result.returncode, packtest.INPUT_OUTPUT, result.stderr)
        self.assertEqual(result.stdout, b"")

    def test_piped_into_verify_from_stdin(self):
        packer = subprocess.Popen([packtest.PACK, "--stub", self.stub, "-o", "-", self.tree],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        verify = subprocess.run([packtest.PACK, "verify", "-"], stdin=packer.stdout,
                                capture_output=True)
        packer.stdout.close()
        self.assertEqual(packer.wait(), 0, packer.stderr.read())
        packer.stderr.close()
        self.assertEqual(verify.returncode, 0, verify.stderr)
        self.assertTrue(verify.stdout.startswith(b"-: whole, 3 members"), verify.stdout)

    def test_refused_onto_a_terminal(self):
        controller, terminal = pty.openpty()
        try:
            result = subprocess.run([packtest.PACK, "--stub", self.stub, "-o", "-", self.tree],
                                    stdout=terminal, stderr=subprocess.PIPE)
            os.set_blocking(controller, False)
            try:
                shown = os.read(controller, 4096)
            except BlockingIOError:
                shown = b""
        finally:
            os.close(terminal)
            os.close(controller)
        self.assertEqual(result.returncode, packtest.USAGE, result.stderr)
        self.assertEqual(result.stderr, b"drovex-pack: the output '-' is standard output, "
                         b"which is a terminal here; redirect it to a file or a pipe\n")
        self.assertEqual(shown, b"")


class StandardInputTest(StreamTestCase):
    def setUp(self):
        super().setUp()
        self.pack([self.tree])
        with open(self.output, "rb") as f:
            self.packed = f.read()

    def verb(self, *arguments, stdin=None):
        return subprocess.run([packtest.PACK, *arguments], input=stdin, capture_output=True)

    def through_a_fifo(self, *arguments):
        """Runs the verb on a named pipe that a thread writes the packed file into."""
        fifo = self.path("archive.pipe")
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as f:
                f.write(self.packed)

        writer = threading.Thread(target=feed)
        writer.start()
        try:
            return self.verb(*[fifo if a == "PIPE" else a for a in arguments])
        finally:
            writer.join()
            os.remove(fifo)

    def test_reading_verbs_take_standard_input_and_pipes(self):
        listed = self.verb("list", "--json", self.output)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        for label, run in [("stdin", lambda *a: self.verb(*a, "-", stdin=self.packed)),
                           ("named pipe", lambda *a: self.through_a_fifo(*a, "PIPE"))]:
            with self.subTest(label):
                result = run("list", "--json")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, listed.stdout)
                result = run("verify")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b": whole, 3 members", result.stdout)
                target = self.path("extracted-" + label.replace(" ", "-"))
                result = run("extract", "-C", target)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(target, "docs", "guide.txt"), "rb") as f:
                    self.assertEqual(f.read(), bytes(range(256)) * 9)
                with open(os.path.join(target, "readme.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"read me\n" * 50)

    def test_a_broken_stream_is_named_as_given(self):
        cases = [
            ("not a packed file", b"plain text", "drovex-pack: '-' is no packed file"),
            ("cut short", self.packed[:-5], "drovex-pack: '-' is broken: member record 3"),
            ("empty", b"", "drovex-pack: '-' is no packed file"),
        ]
        for label, data, message in cases:
            with self.subTest(label):
                result = self.verb("verify", "-", stdin=data)
                stderr = result.stderr.decode()
                self.assertEqual(result.returncode, packtest.REFUSED, stderr)
                self.assertTrue(stderr.startswith(message), stderr)
                self.assertNotIn("seekable", stderr)
                self.assertEqual(stderr.count("\n"), 1, stderr)


if __name__ == "__main__":
    unittest.main()
