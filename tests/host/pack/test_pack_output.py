"""Where the output goes: an earlier output inside an input folder is skipped by the walk,
with a note, and any other file there is no output (test_pack_errors); an interrupted pack (SIGINT, SIGTERM, SIGHUP) ends by its signal and leaves no
partial output behind, and an earlier output as it was."""

import os
import signal
import subprocess
import time
import unittest

import packtest

# A sparse file that the encoder takes long enough over for a signal to arrive mid-pack.
LARGE_SIZE = 1 << 30
WAIT_LIMIT_SECONDS = 60
POLL_SECONDS = 0.005
INTERRUPTING_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
# Compressed long enough (a few seconds) for a signal to arrive while the pack still runs.
IGNORED_SIGNAL_INPUT_SIZE = 48 << 20


def default_signals():
    # A shell may start background jobs with SIGINT ignored; the builder keeps what it is
    # given ignored, so the test gives it the default.
    for number in INTERRUPTING_SIGNALS:
        signal.signal(number, signal.SIG_DFL)


def ignore_hangup():
    default_signals()
    signal.signal(signal.SIGHUP, signal.SIG_IGN)


class OutputInsideInputTest(packtest.PackTestCase):
    def test_an_earlier_output_in_the_input_folder_is_skipped(self):
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "a.txt"), b"a")
        self.output = os.path.join(tree, "sub", "setup.exe")
        os.makedirs(os.path.dirname(self.output))
        earlier = self.run_pack([os.path.join(tree, "a.txt")])
        self.assertEqual(earlier.returncode, 0, earlier.stderr)
        result = self.run_pack([tree])
        stderr = result.stderr.decode()
        self.assertEqual(result.returncode, 0, stderr)
        self.assertEqual(stderr, "drovex-pack: skipping '%s': it is the output being "
                         "written\n" % os.path.join(tree, "sub", "setup.exe"))
        with open(self.output, "rb") as f:
            archive = packtest.read_archive(f.read(), len(packtest.FAKE_STUB))
        self.assertEqual(archive.names(), ["a.txt", "sub"])
        # Packing again, through a path with a link in it, skips the new output as well.
        os.symlink(tree, self.path("link"))
        result = self.run_pack([self.path("link")], output=os.path.join(tree, "sub", "setup.exe"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"skipping", result.stderr)
        with open(self.output, "rb") as f:
            self.assertEqual(packtest.read_archive(f.read(), len(packtest.FAKE_STUB)).names(),
                             ["a.txt", "sub"])

    def test_an_output_not_yet_there_is_no_member(self):
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "a.txt"), b"a")
        self.output = os.path.join(tree, "setup.exe")
        archive = self.pack([tree])
        self.assertEqual(archive.names(), ["a.txt"])

    def test_only_the_outputs_own_folder_skips_its_name(self):
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "sub", "setup.exe"), b"a member")
        self.output = os.path.join(tree, "setup.exe")
        earlier = self.run_pack([packtest.write_file(self.path("other.txt"), b"other")])
        self.assertEqual(earlier.returncode, 0, earlier.stderr)
        result = self.run_pack([tree])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.output, "rb") as f:
            archive = packtest.read_archive(f.read(), len(packtest.FAKE_STUB))
        self.assertEqual(archive.names(), ["sub", "sub\\setup.exe"])
        self.assertEqual(archive.record("sub\\setup.exe").data, b"a member")

    def test_the_output_has_the_stubs_permission_bits(self):
        member = packtest.write_file(self.path("in", "a.txt"), b"a")
        for mode in [0o755, 0o640]:
            with self.subTest(mode=oct(mode)):
                os.chmod(self.stub, mode)
                output = self.path("out", "mode-%o.exe" % mode)
                result = self.run_pack([member], output=output)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.stat(output).st_mode & 0o777, mode)


class InterruptTest(packtest.PackTestCase):
    def test_signal_during_a_large_pack_leaves_nothing(self):
        large = self.path("large", "big.bin")
        os.makedirs(os.path.dirname(large))
        with open(large, "wb") as f:
            f.truncate(LARGE_SIZE)
        folder = os.path.dirname(self.output)
        for number in INTERRUPTING_SIGNALS:
            for earlier in [None, b"an earlier archive"]:
                with self.subTest(signal=number.name, earlier_output=earlier is not None):
                    if earlier is not None:
                        packtest.write_file(self.output, earlier)
                    before = sorted(os.listdir(folder))
                    process = subprocess.Popen(
                        [packtest.PACK, "--stub", self.stub, "--output", self.output,
                         "--compress", large], stderr=subprocess.PIPE,
                        preexec_fn=default_signals)
                    deadline = time.monotonic() + WAIT_LIMIT_SECONDS
                    while os.listdir(folder) == before and time.monotonic() < deadline:
                        time.sleep(POLL_SECONDS)
                    partial = sorted(set(os.listdir(folder)) - set(before))
                    process.send_signal(number)
                    _, stderr = process.communicate(timeout=WAIT_LIMIT_SECONDS)
                    self.assertEqual(len(partial), 1, "no partial output appeared")
                    self.assertTrue(partial[0].startswith("archive.exe.partial-"), partial)
                    self.assertEqual(process.returncode, -number, stderr)
                    self.assertEqual(sorted(os.listdir(folder)), before)
                    if earlier is not None:
                        with open(self.output, "rb") as f:
                            self.assertEqual(f.read(), earlier)
                        os.remove(self.output)

    def test_a_signal_the_caller_ignores_stays_ignored(self):
        # nohup starts a program with SIGHUP ignored: the pack goes on and ends with its output.
        member = self.path("large", "zeros.bin")
        os.makedirs(os.path.dirname(member))
        with open(member, "wb") as f:
            f.truncate(IGNORED_SIGNAL_INPUT_SIZE)
        folder = os.path.dirname(self.output)
        process = subprocess.Popen(
            [packtest.PACK, "--stub", self.stub, "--output", self.output, "--compress", member],
            stderr=subprocess.PIPE, preexec_fn=ignore_hangup)
        deadline = time.monotonic() + WAIT_LIMIT_SECONDS
        while not os.listdir(folder) and time.monotonic() < deadline:
            time.sleep(POLL_SECONDS)
        self.assertEqual(len(os.listdir(folder)), 1, "no partial output appeared")
        process.send_signal(signal.SIGHUP)
        _, stderr = process.communicate(timeout=WAIT_LIMIT_SECONDS)
        self.assertEqual(process.returncode, 0, stderr)
        self.assertEqual(os.listdir(folder), ["archive.exe"])
        with open(self.output, "rb") as f:
            archive = packtest.read_archive(f.read(), len(packtest.FAKE_STUB))
        self.assertEqual(archive.records[0].expanded_size, IGNORED_SIGNAL_INPUT_SIZE)

if __name__ == "__main__":
    unittest.main()
