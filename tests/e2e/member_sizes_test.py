"""Size words and the record body: every data byte the stub writes lies inside the record's
checksummed body, so words that reach beyond it make the archive broken before anything is
written, and a stored member whose body holds nearly 4 GiB is verified and copied whole."""
import os
import struct
import unittest

from archive_edit import FIXED, PREAMBLE, record_starts, set_size_words, sum64
from drovex_e2e import StubTestCase, windows_path, write_file

FOUR_GIB = 1 << 32


class MemberSizesTest(StubTestCase):
    def one_member_archive(self, data):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "member.bin"), data)
        return self.pack([source])

    def test_words_beyond_the_body_are_broken_and_nothing_is_written(self):
        cases = [("data past the body", 1000 + 5000, 0),
                 ("words adding past 32 bits", 0xFFFFFFFF, 2),
                 ("the whole size in the second word", 0, 1008)]
        for label, packed, expanded in cases:
            with self.subTest(label):
                exe = self.one_member_archive(b"0123456789" * 100)
                set_size_words(exe, packed, expanded)
                target = os.path.join(self.scratch, "out")
                self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 1)
                self.assertFalse(os.path.exists(target))

    def test_a_member_of_almost_4_gib_inside_its_body_is_copied_whole(self):
        exe = self.one_member_archive(b"x")
        with open(exe, "rb") as f:
            data = f.read()
        start = record_starts(data)[0][0]
        name = b"member.bin"
        size = FOUR_GIB - 256
        marker = b"first bytes of a very large member"
        # The body: fixed fields, name, the marker, a hole of zeros and a last byte; only
        # the bytes that are not zero count for the checksum.
        head = bytearray(data[start + PREAMBLE:start + PREAMBLE + FIXED])
        struct.pack_into("<II", head, 8, size, 0)
        head[20] = len(name)
        head += name + marker
        body_length = (FIXED + len(name) + size + 7) & ~7
        tail_at = FIXED + len(name) + size - 1
        checksum_parts = bytearray(head) + bytes(-len(head) % 8)
        tail_word = bytearray(8)
        tail_word[tail_at % 8] = ord("!")
        checksum = (sum64(bytes(checksum_parts)) + struct.unpack("<Q", tail_word)[0]) % 2**64
        with open(exe, "r+b") as f:
            f.truncate(start)
            f.seek(start)
            f.write(struct.pack("<QQ", body_length, checksum) + head)
            f.seek(start + PREAMBLE + tail_at)
            f.write(b"!")
            f.truncate(start + PREAMBLE + body_length)
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        written = os.path.join(target, "member.bin")
        self.assertEqual(os.path.getsize(written), size)
        with open(written, "rb") as f:
            self.assertEqual(f.read(len(marker)), marker)
            f.seek(size - 1)
            self.assertEqual(f.read(), b"!")


if __name__ == "__main__":
    unittest.main()
