"""The progress line of a pack: on a terminal it moves inside one large compressed member (the
encoder reports what it has read), is redrawn in place and erased at the end, also when the
pack fails, so the failure starts on a clean line; --progress writes whole lines to a stderr
that is no terminal, also with -q, ending with the complete state."""

import os
import random
import re
import unittest

import packtest

ERASE = b"\r\x1b[K"
# One large member, text-like so that it is stored compressed: a mebibyte of words, repeated
# farther apart than the encoder's window reaches, so each copy costs as much as the first.
LARGE_MEMBER_MEBIBYTES = 200
READ_LIMIT_SECONDS = 120
STATE = re.compile(rb"^drovex-pack: (\d+\.\d) of (\d+\.\d) MiB \((\d+)%\)"
                   rb"(, \d+\.\d MiB/s, \d+:\d\d(:\d\d)? left)?$")


def text_like(size):
    rng = random.Random(5)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(3000)]
    data = bytearray()
    while len(data) < size:
        data += rng.choice(words) + b" "
    return bytes(data[:size])


def run_on_a_terminal(command):
    """Runs the command with stderr on a pty; everything it showed there, and its status."""
    shown, _, status = packtest.run_with_stderr_on_a_terminal(command, READ_LIMIT_SECONDS)
    return shown, status


class ProgressTest(packtest.PackTestCase):
    def test_the_line_moves_inside_one_compressed_member_and_is_erased(self):
        unit = text_like(1 << 20)
        large = self.path("in", "large.txt")
        os.makedirs(os.path.dirname(large))
        with open(large, "wb") as f:
            for _ in range(LARGE_MEMBER_MEBIBYTES):
                f.write(unit)
        shown, status = run_on_a_terminal([packtest.PACK, "--stub", self.stub, "-o",
                                           self.output, "--compress", large])
        self.assertEqual(status, 0, shown)
        archive = packtest.read_archive(open(self.output, "rb").read(), len(packtest.FAKE_STUB))
        self.assertTrue(archive.records[0].flags & packtest.ENTRY_COMPRESSED)
        self.assertTrue(shown.endswith(ERASE), shown[-200:])
        states = [part for part in shown.split(ERASE) if part]
        for state in states:
            self.assertRegex(state, STATE)
        done = [float(STATE.match(state).group(1)) for state in states]
        self.assertEqual(done, sorted(done))
        within = {d for d in done if d < LARGE_MEMBER_MEBIBYTES}
        self.assertGreaterEqual(len(within), 3, states)
        self.assertEqual(done[-1], float(LARGE_MEMBER_MEBIBYTES))

    def test_a_failure_starts_on_a_clean_line(self):
        large = packtest.write_file(self.path("in", "large.bin"), text_like(8 << 20))
        source = packtest.write_file(self.path("szdd", "plain.txt"), b"plain text " * 100)
        broken = packtest.write_cut_szdd_stream(source, self.path("szdd", "plain.tx_"),
                                                self.path("broken", "z.tx_"))
        shown, status = run_on_a_terminal([packtest.PACK, "--stub", self.stub, "-o",
                                           self.output, "--precompressed", large, broken])
        self.assertEqual(status, packtest.REFUSED, shown)
        self.assertIn(ERASE, shown)
        last = shown.split(ERASE)[-1]
        self.assertTrue(last.startswith(b"drovex-pack: '%s' is not a whole SZDD stream"
                                        % broken.encode()), shown[-300:])
        self.assertEqual(last.count(b"\n"), 1, last)
        self.assertFalse(os.path.exists(self.output))

    def test_forced_progress_writes_whole_lines_for_logs(self):
        member = packtest.write_file(self.path("in", "a.bin"), bytes(3 << 20))
        base = [packtest.PACK, "--stub", self.stub, "-o", self.output, member]
        for options in [["--progress"], ["--progress", "-q"]]:
            with self.subTest(options=options):
                result = packtest.run(base + options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn(b"\r", result.stderr)
                self.assertNotIn(b"\x1b", result.stderr)
                lines = result.stderr.decode().splitlines()
                self.assertGreaterEqual(len(lines), 1)
                for line in lines:
                    self.assertRegex(line.encode(), STATE)
                self.assertTrue(lines[-1].startswith("drovex-pack: 3.0 of 3.0 MiB (100%)"),
                                lines)
                self.assertTrue(result.stderr.endswith(b"\n"))
        failed = packtest.run(base + ["--progress", self.path("absent")])
        self.assertEqual(failed.returncode, packtest.INPUT_OUTPUT)
        self.assertTrue(failed.stderr.startswith(b"drovex-pack: cannot read"), failed.stderr)


if __name__ == "__main__":
    unittest.main()
