"""Compressed members judged by their streams: a stream that the platform's LZ library would
write raw (another magic, the older 12-byte header), expand short (cut) or long (bytes behind
its data), or whose sizes disagree, fails its member with exit 3 and leaves no file under its
name, and verify and extract refuse the archive naming the record. Whole streams of every
size around the stub's expansion buffer still expand exactly, and the three agree on bytes
behind the data that expand to nothing."""
import os
import unittest

import lz_streams
from drovex_e2e import PACK, StubTestCase, temporary_folder, windows_path, write_file
from lz_interop_test import intermediate_files, intermediate_files_left
from lz_streams import EXPANSION_BUFFER, FIRST, FIRST_DATA, MEMBER

# One byte past the buffer, so that a stream one byte too long shows only in a second read.
DAMAGED_SIZE = EXPANSION_BUFFER + 1
WHOLE_SIZES = [0, 1, EXPANSION_BUFFER - 1, EXPANSION_BUFFER, EXPANSION_BUFFER + 1,
               2 * EXPANSION_BUFFER - 1, 2 * EXPANSION_BUFFER, 2 * EXPANSION_BUFFER + 1,
               3 * EXPANSION_BUFFER + 4097]
# Below this the builder's stream would not be smaller than the bytes, so the builder would
# store them; a stream of literals stands in.
SMALLEST_BUILDER_SIZE = 4096


class LzStreamTest(StubTestCase):
    def extract(self, exe, target):
        return self.run_stub(exe, "-D" + windows_path(target))

    def assert_no_intermediate_file_left(self, temp, before):
        self.assertEqual(intermediate_files_left(temp, before), set())

    def test_damaged_streams_fail_their_member_and_verify_names_the_record(self):
        data = lz_streams.words(DAMAGED_SIZE)
        stream = lz_streams.builder_stream(self.pack, os.path.join(self.scratch, "encode"),
                                           data)
        temp = temporary_folder(self.scratch)
        before = intermediate_files(temp)
        cases = lz_streams.damaged_cases(stream, data)
        for number, (label, stored, packed, expanded, _, _, cause) in enumerate(cases):
            with self.subTest(label):
                folder = os.path.join(self.scratch, "case-%d" % number)
                exe, index = lz_streams.damaged_archive(
                    lambda inputs: self.pack(inputs, name="case-%d.exe" % number), folder,
                    stored, packed, expanded)
                target = os.path.join(folder, "out")
                self.assertEqual(self.extract(exe, target), 3)
                with open(os.path.join(target, FIRST), "rb") as f:
                    self.assertEqual(f.read(), FIRST_DATA)
                self.assertFalse(os.path.exists(os.path.join(target, MEMBER)))
                checked = lz_streams.verify(PACK, exe)
                self.assertNotEqual(checked.returncode, 0)
                self.assertIn("member %d '%s': its compressed stream" % (index + 1, MEMBER),
                              checked.stderr)
                self.assertIn(cause, checked.stderr)
                by_tool = os.path.join(folder, "by-tool")
                extracted = lz_streams.extract(PACK, exe, by_tool)
                self.assertNotEqual(extracted.returncode, 0)
                self.assertIn(MEMBER, extracted.stderr)
                self.assertFalse(os.path.exists(os.path.join(by_tool, MEMBER)))
        self.assert_no_intermediate_file_left(temp, before)

    def test_whole_streams_around_the_expansion_buffer_expand_exactly(self):
        source = os.path.join(self.scratch, "source")
        expected = {}
        for size in WHOLE_SIZES:
            data = lz_streams.words(size, seed=size)
            name = "size-%d.bin" % size
            expected[name] = data
            if size < SMALLEST_BUILDER_SIZE:
                write_file(os.path.join(source, name), lz_streams.literal_stream(data))
            else:
                write_file(os.path.join(source, name), data)
        # Streams of literals are taken as they are; the rest the builder compresses.
        exe = self.pack([source], "--precompressed", "--compress")
        for _, name, flags, _, expanded, _ in lz_streams.records(exe):
            with self.subTest(name):
                self.assertTrue(flags & lz_streams.COMPRESSED)
                self.assertEqual(expanded, len(expected[name]))
        self.assertEqual(lz_streams.verify(PACK, exe).returncode, 0)
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.extract(exe, target), 0)
        self.assertEqual(sorted(os.listdir(target)), sorted(expected))
        for name, data in expected.items():
            with self.subTest(name):
                with open(os.path.join(target, name), "rb") as f:
                    self.assertEqual(f.read(), data)

    def test_bytes_behind_the_data_that_expand_to_nothing_are_whole_to_all(self):
        # The builder leaves the unused flag bits of its last group 0, so one more byte is
        # the first of a match that never comes; both libraries expand it to nothing, and
        # the member is written exactly as its record states.
        data = lz_streams.words(5000)
        stream = lz_streams.builder_stream(self.pack, os.path.join(self.scratch, "encode"),
                                           data)
        exe, _ = lz_streams.damaged_archive(self.pack, self.scratch, stream + b"\x00", None,
                                            len(data))
        self.assertEqual(lz_streams.verify(PACK, exe).returncode, 0)
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.extract(exe, target), 0)
        with open(os.path.join(target, MEMBER), "rb") as f:
            self.assertEqual(f.read(), data)


if __name__ == "__main__":
    unittest.main()
