"""Hostile and damaged archives under the real stub: a member that names a device or has a name
Windows cannot create, a record an interrupted pack left behind, a body that does not hold its
data, a header that claims more members than the file holds. Each is a broken archive: exit 1,
and nothing is written; verify refuses the names too, naming the record and the reason."""
import os
import struct
import subprocess
import unittest

from archive_edit import PREAMBLE, record_starts, rename_member, sum64
from drovex_e2e import PACK, STUB, StubTestCase, windows_path, write_file

BROKEN = 1


class HostileArchiveTest(StubTestCase):
    def two_member_archive(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a-first.txt"), b"first member\n" * 20)
        write_file(os.path.join(source, "b-second.txt"), b"second member\n" * 20)
        return self.pack([source])

    def assert_broken_and_nothing_written(self, exe):
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), BROKEN)
        self.assertFalse(os.path.exists(target))

    def test_device_names_are_refused_before_anything_is_written(self):
        # The second member carries the device name, so a stub that opened it as a device
        # would first have written the first member.
        for name in [b"COM1", b"nul.txt", b"docs\\com1.txt", b"Aux.c", b"CONOUT$", b"lpt9. ",
                     b"prn .log"]:
            with self.subTest(name=name):
                exe = self.two_member_archive()
                rename_member(exe, 1, name)
                self.assert_broken_and_nothing_written(exe)
        # The same rewriting with an ordinary name extracts, so the refusals are the names'.
        exe = self.two_member_archive()
        rename_member(exe, 1, b"docs\\com10.txt")
        target = os.path.join(self.scratch, "ordinary")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        with open(os.path.join(target, "docs", "com10.txt"), "rb") as f:
            self.assertEqual(f.read(), b"second member\n" * 20)

    def assert_verify_names_the_record(self, exe, number, reason):
        done = subprocess.run([PACK, "verify", exe], capture_output=True, text=True,
                              errors="replace")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("member record %d of 2" % number, done.stderr)
        self.assertIn(reason, done.stderr)

    def test_names_windows_cannot_create_are_refused_before_anything_is_written(self):
        # Each of these used to load, pass verify, and fail at the second member with the
        # first one written.
        cases = [
            (b"star*.txt", "cannot hold"), (b"what?", "cannot hold"), (b"<in", "cannot hold"),
            (b"out>", "cannot hold"), (b'say"so"', "cannot hold"), (b"pipe|d", "cannot hold"),
            (b"ctl\x01", "cannot hold"), (b"tab\there", "cannot hold"),
            (b"unit\x1f", "cannot hold"), (b"dir/file.txt", "slash"),
            (b"a\\", "ends in a separator"), (b"a\\.", "ends in a separator"),
            (b"", "empty"), (b".", "empty"), (b"\0after", "empty"),
            (b"a \\b", "folders ends in a dot or a blank"),
            (b"a.\\b", "folders ends in a dot or a blank"),
        ]
        for name, reason in cases:
            with self.subTest(name=name):
                exe = self.two_member_archive()
                rename_member(exe, 1, name)
                self.assert_broken_and_nothing_written(exe)
                self.assert_verify_names_the_record(exe, 2, reason)

    def test_an_all_zero_record_is_refused_before_anything_is_written(self):
        # The smallest body, all zeros, sums to its checksum of 0: a file member whose name
        # begins with a zero byte.
        exe = self.two_member_archive()
        with open(exe, "rb") as f:
            data = f.read()
        starts, _ = record_starts(data)
        with open(exe, "wb") as f:
            f.write(data[:starts[1]] + struct.pack("<QQ", 24, 0) + bytes(24))
        self.assert_broken_and_nothing_written(exe)
        self.assert_verify_names_the_record(exe, 2, "empty")

    def test_damaged_records_are_refused_before_anything_is_written(self):
        def interrupted(data, starts, end):
            # A pack stopped while writing the last record: its preamble not yet filled in.
            last = starts[-1]
            return data[:last] + bytes(PREAMBLE) + data[last + PREAMBLE:last + PREAMBLE + 40]

        def data_past_body(data, starts, end):
            last = starts[-1]
            body = bytearray(data[last + PREAMBLE:end])
            struct.pack_into("<I", body, 8, len(body))
            return data[:last] + struct.pack("<QQ", len(body), sum64(bytes(body))) + body

        def odd_body(data, starts, end):
            last = starts[-1]
            length = end - last - PREAMBLE
            return data[:last] + struct.pack("<QQ", length - 1, 0) + data[last + PREAMBLE:end]

        def too_many_members(data, starts, end):
            stub_size = os.path.getsize(STUB)
            header = bytearray(data[stub_size:starts[0]])
            struct.pack_into("<i", header, PREAMBLE + 4, 15000000)
            body_length = struct.unpack_from("<I", header, 4)[0]
            struct.pack_into("<Q", header, 8,
                             sum64(bytes(header[PREAMBLE:PREAMBLE + body_length])))
            return data[:stub_size] + bytes(header) + data[starts[0]:]

        for damage in [interrupted, data_past_body, odd_body, too_many_members]:
            with self.subTest(damage.__name__):
                exe = self.two_member_archive()
                with open(exe, "rb") as f:
                    data = f.read()
                starts, end = record_starts(data)
                with open(exe, "wb") as f:
                    f.write(damage(data, starts, end))
                self.assert_broken_and_nothing_written(exe)


if __name__ == "__main__":
    unittest.main()
