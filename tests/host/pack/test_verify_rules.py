"""drovex-pack verify refuses what would fail only while the stub extracts, naming the record and
the reason: names that meet once Windows drops trailing dots and blanks and folds letter case,
where one needs a folder and the other is a file; time stamps that Windows cannot set; an
installer index that is no installer. The builder refuses at pack time the names that the stub
refuses at load, with the same reasons. The archives are written here, past the builder's own
checks."""

import os
import struct

import packtest
from packtest import ENTRY_ARCHIVE, ENTRY_DIRECTORY, FAKE_STUB, round_up8, sum64

FILE = ENTRY_ARCHIVE
FOLDER = ENTRY_DIRECTORY
STAMP = 0x01D0000000000000
NO_INDEX = -1
TICKS_PER_HOUR = 3600 * packtest.TICKS_PER_SECOND
# Tokyo keeps no daylight saving: its local time is UTC + 9 hours at every moment.
TOKYO = "Asia/Tokyo"
TOKYO_HOURS = 9


def header_bytes(entry_count, installer_index, info_indices=(NO_INDEX,) * 10):
    """A header without texts or password, written from the format description."""
    body = struct.pack("<Ii10ihhi", 0, entry_count, *info_indices, 0, 0, installer_index)
    body += struct.pack("<HHHB", 0, 0, 0, 0)
    body += bytes(round_up8(len(body)) - len(body))
    return b"AFI3" + struct.pack("<IQ", len(body), sum64(body)) + body


def record_bytes(flags, name, time_stamp=STAMP, data=b""):
    body = struct.pack("<QIIIB", time_stamp, len(data), 0, flags, len(name)) + name + data
    body += bytes(round_up8(len(body)) - len(body))
    return struct.pack("<QQ", len(body), sum64(body)) + body


class VerifyRulesTestCase(packtest.PackTestCase):
    def write_archive(self, label, records, installer_index=NO_INDEX,
                      info_indices=(NO_INDEX,) * 10):
        """The fake stub, a header and the records, each (flags, name[, time stamp])."""
        content = FAKE_STUB + header_bytes(len(records), installer_index, info_indices)
        for record in records:
            content += record_bytes(*record)
        return packtest.write_file(self.path(label + ".exe"), content)

    def verify(self, path, zone="UTC"):
        return packtest.run([packtest.PACK, "verify", path], env={"TZ": zone})

    def assert_passes(self, path, zone="UTC"):
        result = self.verify(path, zone)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def assert_fails(self, path, *parts, zone="UTC"):
        result = self.verify(path, zone)
        stderr = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 1, stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        for part in parts:
            self.assertIn(part, stderr)


class NamesThatMeetTest(VerifyRulesTestCase):
    def test_a_folder_and_a_file_that_are_one_path_on_windows(self):
        cases = [
            ("file x. then x\\y", [(FILE, b"x."), (FILE, b"x\\y")],
             "member 2 'x\\y': its folder 'x' is a file member written before it"),
            ("file x then X\\y .", [(FILE, b"x"), (FILE, b"X\\y .")],
             "member 2 'X\\y .': its folder 'X' is a file member"),
            ("folder d then file D.", [(FOLDER, b"d"), (FILE, b"D.")],
             "member 2 'D.': a folder stands at its path"),
            ("folder made for a\\b then file A. .", [(FILE, b"a\\b"), (FILE, b"A. .")],
             "member 2 'A. .': a folder stands at its path"),
            ("folders d\\e then file D\\E ", [(FOLDER, b"d"), (FOLDER, b"d\\e"),
                                              (FILE, b"D\\E ")],
             "member 3 'D\\E ': a folder stands at its path"),
        ]
        for label, records, message in cases:
            with self.subTest(label):
                self.assert_fails(self.write_archive(label, records), message)

    def test_a_folder_name_ending_in_a_dot_is_refused_by_the_walk(self):
        # x.\y needs the folder x, where the file x stands; the stub refuses the name itself.
        path = self.write_archive("folder dot", [(FILE, b"x"), (FILE, b"x.\\y")])
        self.assert_fails(path, "member record 2 of 2", "'x.\\y'",
                          "one of its folders ends in a dot or a blank")

    def test_names_that_stay_apart_pass(self):
        cases = [
            ("folder then its file", [(FOLDER, b"d"), (FILE, b"D\\f")]),
            ("file written again", [(FILE, b"x"), (FILE, b"X.")]),
            ("folder again", [(FOLDER, b"d"), (FOLDER, b"D ")]),
            ("a folder replaces a file", [(FILE, b"d."), (FOLDER, b"D")]),
            ("dot inside", [(FILE, b"x.y"), (FILE, b"x\\y")]),
        ]
        for label, records in cases:
            with self.subTest(label):
                self.assert_passes(self.write_archive(label, records))


class TimeStampTest(VerifyRulesTestCase):
    def test_stamps_that_windows_cannot_set(self):
        for stamp in [0x8000000000000000, 0xC000000000000000, 0xFFFFFFFFFFFFFFFE]:
            with self.subTest(stamp=hex(stamp)):
                path = self.write_archive("stamp", [(FILE, b"a.txt"), (FILE, b"b.txt", stamp)])
                self.assert_fails(path, "member 2 'b.txt': its time stamp %d" % stamp,
                                  "Windows cannot set")

    def test_stamps_that_windows_sets_or_leaves(self):
        # 0 and all ones leave the file's time as the platform makes it.
        for stamp in [0, 0x7FFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF]:
            with self.subTest(stamp=hex(stamp)):
                self.assert_passes(self.write_archive("stamp", [(FILE, b"a.txt", stamp)]))

    def test_a_folder_member_takes_no_stamp(self):
        path = self.write_archive("folder", [(FOLDER, b"d", 0x8000000000000000),
                                             (FILE, b"d\\a.txt")])
        self.assert_passes(path)

    def test_the_limit_holds_for_the_stamp_in_utc(self):
        # The stored stamp is local time; the stub sets it as UTC, nine hours earlier here.
        limit = 0x8000000000000000 + TOKYO_HOURS * TICKS_PER_HOUR
        below = self.write_archive("below", [(FILE, b"a.txt", limit - 1)])
        self.assert_passes(below, zone=TOKYO)
        at = self.write_archive("at", [(FILE, b"a.txt", limit)])
        self.assert_fails(at, "its time stamp 9223372036854775808", zone=TOKYO)
        self.assert_fails(below, "Windows cannot set", zone="UTC")


class InstallerIndexTest(VerifyRulesTestCase):
    RECORDS = [(FILE, b"setup.exe"), (FOLDER, b"docs"), (FILE, b"docs\\guide.txt")]

    def test_an_index_that_is_no_installer(self):
        cases = [
            (1, "the header's installer index 1 names member 2 'docs', a folder"),
            (-2, "the header's installer index -2 names no member"),
            (-2147483648, "the header's installer index -2147483648 names no member"),
            (3, "the header's installer index 3 names no member"),
        ]
        for index, message in cases:
            with self.subTest(index=index):
                self.assert_fails(self.write_archive("index", self.RECORDS, index), message)

    def test_no_installer_or_a_file(self):
        for index in [NO_INDEX, 0, 2]:
            with self.subTest(index=index):
                self.assert_passes(self.write_archive("index", self.RECORDS, index))


class WhatTheStubExtractsPassesTest(VerifyRulesTestCase):
    """Archives the stub extracts whole, so verify passes them and extract writes them."""

    def extract(self, path, target):
        return packtest.run([packtest.PACK, "extract", "-C", target, path], env={"TZ": "UTC"})

    def test_an_information_slot_that_names_no_member_is_a_warning(self):
        # The stub counts such a slot as unset and shows no text for it.
        for slot, index in [(0, 5), (1, -3), (9, 1)]:
            with self.subTest(slot=slot, index=index):
                indices = [NO_INDEX] * 10
                indices[slot] = index
                path = self.write_archive("slot", [(FILE, b"a.txt")], info_indices=indices)
                result = self.verify(path)
                stderr = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 0, stderr)
                self.assertEqual(stderr.count("\n"), 1, stderr)
                self.assertIn("warning:", stderr)
                self.assertIn("information text slot %d names no member (%d)" % (slot, index),
                              stderr)

    def test_a_byte_the_page_leaves_undefined_is_its_control_character(self):
        # Windows and Wine read 0x81, undefined in code page 1252, as U+0081.
        path = self.write_archive("undefined", [(FILE, b"a\x81b.txt"), (FILE, b"A\x81B.TXT")])
        self.assert_passes(path)
        target = self.path("undefined-tree")
        result = self.extract(path, target)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(target), ["A\u0081B.TXT"])

    def test_an_archive_without_members_writes_no_folder(self):
        path = self.write_archive("empty", [])
        self.assert_passes(path)
        target = self.path("empty-tree")
        result = self.extract(path, target)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(target))


class BuilderRefusesTheSameNamesTest(VerifyRulesTestCase):
    def assert_pack_refused(self, arguments, shown, reason):
        result = packtest.run([packtest.PACK, "--stub", self.stub, "--output", self.output,
                               *arguments])
        stderr = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 1, stderr)
        self.assertIn("the stored name %s would be refused by the stub: %s" % (shown, reason),
                      stderr)
        self.assertFalse(os.path.exists(self.output))

    def test_names_of_files_on_disk(self):
        # Control bytes are shown as "?" in messages.
        for number, (name, shown) in enumerate([("star*.txt", "'star*.txt'"),
                                                ("pipe|d", "'pipe|d'"), ("ctl\x01", "'ctl?'"),
                                                ("lt<", "'lt<'"), ('say"', "'say\"'"),
                                                ("unit\x1f", "'unit?'")]):
            with self.subTest(name=name):
                tree = self.path("tree-%d" % number)
                packtest.write_file(os.path.join(tree, name), b"x")
                self.assert_pack_refused([tree], shown, "it holds a character that Windows "
                                         "file names cannot hold")

    def test_stored_names_given_with_add(self):
        source = packtest.write_file(self.path("source.txt"), b"x")
        cases = [
            ("a/", "'a\\'", "it ends in a separator"),
            ("a/.", "'a\\.'", "it ends in a separator"),
            (".", "'.'", "it is empty or names the target folder itself"),
            ("a /b", "'a \\b'", "one of its folders ends in a dot or a blank"),
            ("a./b", "'a.\\b'", "one of its folders ends in a dot or a blank"),
            ("a//b", "'a\\\\b'", "it has an empty component"),
            ("d|x/b", "'d|x\\b'", "it holds a character that Windows file names cannot hold"),
            ("x/nul.txt", "'x\\nul.txt'", "a component names a device"),
        ]
        for stored, shown, reason in cases:
            with self.subTest(stored=stored):
                self.assert_pack_refused(["--add", source + "=" + stored], shown, reason)

    def test_verify_gives_the_same_reason(self):
        for name, reason in [(b"pipe|d", "it holds a character that Windows file names cannot "
                              "hold"), (b"a\\", "it ends in a separator"),
                             (b"a \\b", "one of its folders ends in a dot or a blank")]:
            with self.subTest(name=name):
                path = self.write_archive("name", [(FILE, b"ok"), (FILE, name)])
                self.assert_fails(path, "member record 2 of 2", "the stub refuses the name: " +
                                  reason)


if __name__ == "__main__":
    import unittest
    unittest.main()
