"""Member flags and time stamps as drovex-pack records them: read-only from the owner's write
permission, hidden/system/archive from Wine's user.DOSATTRIB (crosswise bits), the defaults
without it, and modification times as local FILETIMEs under the TZ of the run."""

import errno
import os
import unittest

import packtest
from packtest import (ENTRY_ARCHIVE, ENTRY_DIRECTORY, ENTRY_HIDDEN, ENTRY_READONLY,
                      ENTRY_SYSTEM)

HOUR_TICKS = 3600 * packtest.TICKS_PER_SECOND


def xattrs_supported(directory):
    probe = os.path.join(directory, "xattr-probe")
    open(probe, "wb").close()
    try:
        os.setxattr(probe, "user.DOSATTRIB", b"0x20")
        return True
    except OSError as error:
        if error.errno in (errno.ENOTSUP, errno.EPERM):
            return False
        raise
    finally:
        os.remove(probe)


class FlagsTest(packtest.PackTestCase):
    # name, directory?, mode, user.DOSATTRIB value or None, expected member flags
    CASES = [
        ("plain.txt", False, 0o644, None, ENTRY_ARCHIVE),
        (".dotfile", False, 0o644, None, ENTRY_ARCHIVE | ENTRY_HIDDEN),
        ("locked.txt", False, 0o444, None, ENTRY_ARCHIVE | ENTRY_READONLY),
        ("group-writable.txt", False, 0o464, None, ENTRY_ARCHIVE | ENTRY_READONLY),
        ("hidden-archive.txt", False, 0o644, b"0x22", ENTRY_HIDDEN | ENTRY_ARCHIVE),
        ("hidden-only.txt", False, 0o644, b"0x2", ENTRY_HIDDEN),
        ("system.txt", False, 0o644, b"0x4", ENTRY_SYSTEM),
        ("hidden-system.txt", False, 0o644, b"0x6", ENTRY_HIDDEN | ENTRY_SYSTEM),
        ("all.txt", False, 0o644, b"0x27",
         ENTRY_READONLY | ENTRY_HIDDEN | ENTRY_SYSTEM | ENTRY_ARCHIVE),
        ("readonly-attr.txt", False, 0o644, b"0x1", ENTRY_READONLY),
        ("upper-hex.txt", False, 0o644, b"0X24", ENTRY_SYSTEM | ENTRY_ARCHIVE),
        ("no-attributes.txt", False, 0o644, b"0x0", 0),
        (".dot-with-attr", False, 0o644, b"0x20", ENTRY_ARCHIVE),
        ("binary-tail.txt", False, 0o644, b"0x4\x00\x00\x04\x00\x04\x00\x00\x00", ENTRY_SYSTEM),
        ("unreadable-attr.txt", False, 0o644, b"hidden", ENTRY_ARCHIVE),
        ("locked-system.txt", False, 0o444, b"0x4", ENTRY_READONLY | ENTRY_SYSTEM),
        ("dir", True, 0o755, None, ENTRY_DIRECTORY),
        (".dotdir", True, 0o755, None, ENTRY_DIRECTORY | ENTRY_HIDDEN),
        ("locked-dir", True, 0o555, None, ENTRY_DIRECTORY | ENTRY_READONLY),
        ("hidden-dir", True, 0o755, b"0x12", ENTRY_DIRECTORY | ENTRY_HIDDEN),
        ("system-archive-dir", True, 0o755, b"0x34",
         ENTRY_DIRECTORY | ENTRY_SYSTEM | ENTRY_ARCHIVE),
    ]

    def test_flags_table(self):
        if not xattrs_supported(self.root):
            self.skipTest("the temporary directory does not keep user extended attributes")
        tree = self.path("tree")
        packtest.make_dir(tree)
        for name, is_directory, mode, dosattrib, _ in self.CASES:
            path = os.path.join(tree, name)
            if is_directory:
                packtest.make_dir(path, mode=mode, dosattrib=dosattrib)
            else:
                packtest.write_file(path, b"data", mode=mode, dosattrib=dosattrib)
        archive = self.pack([tree])
        for name, _, mode, dosattrib, expected in self.CASES:
            with self.subTest(name=name, mode=oct(mode), dosattrib=dosattrib):
                self.assertEqual(archive.record(name).flags, expected)

    def test_file_input_hidden_by_its_base_name(self):
        dotted = packtest.write_file(self.path(".config", "settings"), b"s")
        plain = packtest.write_file(self.path("dir", ".profile"), b"p")
        archive = self.pack([dotted, plain])
        self.assertEqual(archive.record("settings").flags, ENTRY_ARCHIVE)
        self.assertEqual(archive.record(".profile").flags, ENTRY_ARCHIVE | ENTRY_HIDDEN)

    def test_nested_dot_directory_hides_only_itself(self):
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, ".cache", "inner.txt"), b"i")
        archive = self.pack([tree])
        self.assertEqual(archive.record(".cache").flags, ENTRY_DIRECTORY | ENTRY_HIDDEN)
        self.assertEqual(archive.record(".cache\\inner.txt").flags, ENTRY_ARCHIVE)


class TimeStampTest(packtest.PackTestCase):
    Y2000_WINTER = 946684800          # 2000-01-01 00:00:00 UTC
    Y2000_SUMMER = 962409600          # 2000-07-01 00:00:00 UTC
    # TZ, seconds since 1970 (UTC), nanoseconds, hours the local clock is ahead of UTC
    CASES = [
        ("UTC", Y2000_WINTER, 0, 0),
        ("Asia/Tokyo", Y2000_WINTER, 0, 9),
        ("JST-9", Y2000_WINTER, 0, 9),
        ("Europe/Berlin", Y2000_WINTER, 0, 1),
        ("Europe/Berlin", Y2000_SUMMER, 0, 2),
        ("America/New_York", Y2000_SUMMER, 0, -4),
        ("UTC", Y2000_WINTER, 123456789, 0),
        ("Asia/Tokyo", 0, 500000000, 9),
        ("UTC", -1, 500000000, 0),
    ]

    def test_modification_time_in_local_time(self):
        for tz, seconds, nanoseconds, hours_ahead in self.CASES:
            with self.subTest(tz=tz, seconds=seconds, nanoseconds=nanoseconds):
                stamp_ns = seconds * 1_000_000_000 + nanoseconds
                path = packtest.write_file(self.path("stamped.txt"), b"t", mtime_ns=stamp_ns)
                archive = self.pack([path], env={"TZ": tz})
                expected = (packtest.FILETIME_UNIX_EPOCH +
                            (seconds + hours_ahead * 3600) * packtest.TICKS_PER_SECOND +
                            nanoseconds // 100)
                self.assertEqual(archive.records[0].time_stamp, expected)

    def test_tokyo_and_utc_differ_by_nine_hours(self):
        path = packtest.write_file(self.path("stamped.txt"), b"t",
                                   mtime_ns=1_234_567_890_987_654_321)
        utc = self.pack([path], env={"TZ": "UTC"}).records[0].time_stamp
        tokyo = self.pack([path], env={"TZ": "Asia/Tokyo"}).records[0].time_stamp
        self.assertEqual(tokyo - utc, 9 * HOUR_TICKS)
        self.assertEqual(utc % packtest.TICKS_PER_SECOND, 9876543)

    def test_directories_carry_their_own_time(self):
        tree = self.path("tree")
        inner = self.path("tree", "inner")
        packtest.write_file(os.path.join(inner, "f.txt"), b"f",
                            mtime_ns=self.Y2000_SUMMER * 1_000_000_000)
        packtest.set_metadata(inner, mtime_ns=self.Y2000_WINTER * 1_000_000_000)
        archive = self.pack([tree], env={"TZ": "UTC"})
        to_ticks = lambda s: packtest.FILETIME_UNIX_EPOCH + s * packtest.TICKS_PER_SECOND
        self.assertEqual(archive.record("inner").time_stamp, to_ticks(self.Y2000_WINTER))
        self.assertEqual(archive.record("inner\\f.txt").time_stamp, to_ticks(self.Y2000_SUMMER))


if __name__ == "__main__":
    unittest.main()
