"""Size words that reach beyond the record: a member whose data runs past the end of the
file fails and leaves no partial file, and a stored member whose two size words add up past
32 bits is copied byte for byte."""
import os
import struct
import unittest

from drovex_e2e import STUB, StubTestCase, windows_path, write_file

FOUR_GIB = 1 << 32
COPY_CHUNK = 1 << 20


def sum64(body):
    if len(body) % 8:
        return 0
    return sum(struct.unpack_from("<%dQ" % (len(body) // 8), body)) & (2**64 - 1)


def set_size_words(path, packed, expanded):
    """Rewrites the size words of the archive's first record and reseals its checksum; the
    first member's data offset."""
    stub_size = os.path.getsize(STUB)
    with open(path, "r+b") as f:
        f.seek(stub_size + 4)
        header_body = struct.unpack("<I", f.read(4))[0]
        record = stub_size + 16 + header_body
        f.seek(record)
        body_length = struct.unpack("<Q", f.read(8))[0]
        f.seek(record + 16)
        body = bytearray(f.read(body_length))
        struct.pack_into("<II", body, 8, packed, expanded)
        f.seek(record + 8)
        f.write(struct.pack("<Q", sum64(bytes(body))))
        f.seek(record + 16)
        f.write(body)
        name_length = body[20]
        return record + 37 + name_length


class MemberSizesTest(StubTestCase):
    def one_member_archive(self, data):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "member.bin"), data)
        return self.pack([source])

    def test_data_running_past_the_file_fails_and_leaves_no_partial_file(self):
        exe = self.one_member_archive(b"0123456789" * 100)
        data_offset = set_size_words(exe, 1000 + 5000, 0)
        self.assertLess(os.path.getsize(exe), data_offset + 6000)
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 3)
        # The folder made for the member stays; the member cut short does not.
        self.assertEqual(os.listdir(target), [])

    def test_size_words_adding_past_32_bits_copy_every_byte(self):
        marker = b"first bytes of a very large member"
        exe = self.one_member_archive(marker)
        data_offset = set_size_words(exe, 0xFFFFFFFF, 2)
        # The data behind the record is a hole of zeros in a sparse file, with a last byte.
        with open(exe, "r+b") as f:
            f.truncate(data_offset + FOUR_GIB)
            f.seek(data_offset + FOUR_GIB)
            f.write(b"!")
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        written = os.path.join(target, "member.bin")
        self.assertEqual(os.path.getsize(written), FOUR_GIB + 1)
        with open(written, "rb") as f:
            self.assertEqual(f.read(len(marker)), marker)
            f.seek(FOUR_GIB)
            self.assertEqual(f.read(), b"!")


if __name__ == "__main__":
    unittest.main()
