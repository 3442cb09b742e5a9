"""Information texts and names as the stub reads them. The stub shows an information
member's stored bytes as they stand, so the builder stores the text converted into the
archive's code page with CR LF line ends and never compressed; verify and list point out an
archive from elsewhere whose information text is compressed. Names are checked in the bytes
of the code page: a character that the code page stores as a separator is refused."""

import os
import struct
import unittest

import packtest
from packtest import ENTRY_COMPRESSED, FAKE_STUB

SZDD_TEXT = b"SZDD\x88\xf0\x27\x33A\x00\x05\x00\x00\x00\xffhello"
# The stub reads a text of up to 32768 bytes whole and cuts a longer one to 32767.
WHOLE_LIMIT = 32768
# The header body's information slots: ten 32-bit indices from body offset 8.
INFO_INDEX_OFFSET = 16 + 8


class InformationTextTest(packtest.PackTestCase):
    def pack_text(self, data, *options, name="readme.txt", env=None):
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, name), data)
        packtest.write_file(os.path.join(tree, "other.txt"), b"other member " * 2000)
        archive = self.pack([tree], "--info", name, *options, env=env)
        self.assert_well_formed(archive)
        return archive, archive.records[archive.header.info_index[0]]

    def test_text_is_converted_as_the_stub_shows_it(self):
        japanese = "\u65e5\u672c\u8a9e\u306e\u8aac\u660e\n\u8868\u793a\u3068\u00a5\n"
        # (label, file bytes, options, stored bytes)
        cases = [
            ("LF becomes CR LF", b"one\ntwo\n", [], b"one\r\ntwo\r\n"),
            ("CR LF kept, a lone CR kept", b"a\r\nb\nc\rd", [], b"a\r\nb\r\nc\rd"),
            ("LF at the start", b"\n\nx", [], b"\r\n\r\nx"),
            ("empty text", b"", [], b""),
            ("UTF-8 into 1252", "caf\u00e9 \u00a9\n".encode("utf-8"), [],
             "caf\u00e9 \u00a9\r\n".encode("cp1252")),
            ("byte-order mark dropped", b"\xef\xbb\xbfhello\n", [], b"hello\r\n"),
            ("UTF-8 into 932", japanese.encode("utf-8"), ["--codepage", "932"],
             japanese.replace("\n", "\r\n").replace("\u00a5", "\\").encode("cp932")),
            ("UTF-16 with its mark", "h\u00e9\nx".encode("utf-16"),
             ["--info-encoding", "UTF-16"], b"h\xe9\r\nx"),
            ("UTF-16LE, mark dropped", "\ufeffh\u00e9\n".encode("utf-16-le"),
             ["--info-encoding", "UTF-16LE"], b"h\xe9\r\n"),
            ("Latin-1 into 1252", b"caf\xe9\n", ["--info-encoding", "ISO-8859-1"],
             b"caf\xe9\r\n"),
            ("Shift_JIS into 932", "\u8aac\u660e\n".encode("shift_jis"),
             ["--codepage", "932", "--info-encoding", "SHIFT_JIS"],
             "\u8aac\u660e\r\n".encode("cp932")),
            ("raw keeps every byte", b"\xef\xbb\xbf\xff\xfe bytes\nas they are\n",
             ["--info-encoding", "raw"], b"\xef\xbb\xbf\xff\xfe bytes\nas they are\n"),
            ("raw under 932", "\u8aac\n".encode("cp932"),
             ["--codepage", "932", "--info-encoding", "raw"], "\u8aac\n".encode("cp932")),
        ]
        for label, data, options, stored in cases:
            with self.subTest(label):
                archive, record = self.pack_text(data, "--compress", *options)
                self.assertEqual(record.data, stored)
                self.assertFalse(record.flags & ENTRY_COMPRESSED)
                self.assertEqual(record.packed_size + record.expanded_size, len(stored))
                # The other member is compressed: --compress was in force.
                other = archive.record("other.txt")
                self.assertTrue(other.flags & ENTRY_COMPRESSED)
                os.remove(self.output)

    def test_texts_of_both_slots_and_one_member_in_both(self):
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "en.txt"), b"Read me\n")
        packtest.write_file(os.path.join(tree, "ja.txt"), "\u8aac\n".encode("utf-8"))
        archive = self.pack([tree], "--codepage", "932", "--info", "en.txt", "--info-ja",
                            "ja.txt", "--info-encoding", "UTF-8")
        self.assertEqual(archive.record("en.txt").data, b"Read me\r\n")
        self.assertEqual(archive.record("ja.txt").data, "\u8aac\r\n".encode("cp932"))
        os.remove(self.output)
        # Named twice, the text is converted once: a second conversion would fail on the
        # converted bytes or double the line ends.
        packtest.write_file(os.path.join(tree, "en.txt"), "caf\u00e9\n".encode("utf-8"))
        archive = self.pack([tree], "--info", "en.txt", "--info-ja", "en.txt")
        self.assertEqual(archive.header.info_index[:2], [0, 0])
        self.assertEqual(archive.record("en.txt").data, b"caf\xe9\r\n")

    def test_large_text_stays_stored_with_a_note_under_verbose(self):
        data = b"".join(b"line %05d of a long readme\n" % i for i in range(400))
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "readme.txt"), data)
        result = self.run_pack([tree], "--info", "readme.txt", "--compress", "-v")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode(),
                         "drovex-pack: --info 'readme.txt' is stored uncompressed: the stub "
                         "shows an information text's stored bytes as they stand\n")
        with open(self.output, "rb") as f:
            archive = packtest.read_archive(f.read(), len(FAKE_STUB))
        self.assertEqual(archive.records[0].data, data.replace(b"\n", b"\r\n"))
        self.assertFalse(archive.records[0].flags & ENTRY_COMPRESSED)
        quiet = self.run_pack([tree], "--info", "readme.txt", "--compress", "-v", "-q")
        self.assertEqual(quiet.stderr, b"")

    def test_note_for_a_text_the_stub_cuts(self):
        # (label, file bytes, note expected): the length after conversion counts.
        cases = [
            ("32768 bytes, shown whole", b"x" * WHOLE_LIMIT, False),
            ("32769 bytes", b"x" * (WHOLE_LIMIT + 1), True),
            ("below the limit until LF becomes CR LF", b"\n" * 20000, True),
            ("above the limit until UTF-8 becomes 1252", "\u00e9".encode("utf-8") * 20000,
             False),
        ]
        for label, data, noted in cases:
            with self.subTest(label):
                tree = self.path("tree-%d" % len(data))
                packtest.write_file(os.path.join(tree, "readme.txt"), data)
                result = self.run_pack([tree], "--info", "readme.txt")
                self.assertEqual(result.returncode, 0, result.stderr)
                if noted:
                    self.assertRegex(result.stderr.decode(),
                                     r"^drovex-pack: --info 'readme.txt' holds \d+ bytes once "
                                     r"converted; the stub shows only its first 32767\n$")
                else:
                    self.assertEqual(result.stderr, b"")

    def test_name_characters_that_stay_letters_under_932(self):
        # The overline is stored as the tilde's byte, which means nothing in a name.
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "a\u203eb.txt"), b"x")
        archive = self.pack([tree], "--codepage", "932", "--product", "\u00a5100")
        self.assertEqual(archive.names(), ["a~b.txt"])
        # In a text the yen sign is the byte Japanese Windows shows as one.
        self.assertEqual(archive.header.product_line, b"\\100")


class RefusalTest(packtest.PackTestCase):
    def assert_refused(self, arguments, message_part, status=packtest.REFUSED):
        before = sorted(os.listdir(os.path.dirname(self.output)))
        result = packtest.run([packtest.PACK, "--stub", self.stub, "--output", self.output,
                               *arguments])
        stderr = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, status, stderr)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(stderr.startswith("drovex-pack: "), stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        self.assertIn(message_part, stderr)
        self.assertFalse(os.path.exists(self.output))
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.output))), before)

    def tree(self, number, files):
        tree = self.path("tree-%d" % number)
        for name, data in files.items():
            packtest.write_file(os.path.join(tree, name), data)
        return tree

    def test_information_texts_refused(self):
        yen = "\u00a5"
        # (label, files, options, message part)
        cases = [
            ("not UTF-8", {"readme.txt": b"ok\ncaf\xe9"}, ["--info", "readme.txt"],
             "--info 'readme.txt' is not valid UTF-8 (byte 6); name its encoding with "
             "--info-encoding, or keep its bytes as they are with --info-encoding raw"),
            ("cut UTF-8 sequence at the end", {"readme.txt": b"abc\xc3"},
             ["--info", "readme.txt"], "is not valid UTF-8 (byte 3)"),
            ("Japanese slot not UTF-8", {"ja.txt": "\u8aac".encode("cp932")},
             ["--codepage", "932", "--info-ja", "ja.txt"],
             "--info-ja 'ja.txt' is not valid UTF-8 (byte 0)"),
            ("character 1252 cannot hold", {"readme.txt": "ok\n\u65e5".encode("utf-8")},
             ["--info", "readme.txt"],
             "--info 'readme.txt' holds '\u65e5', which code page 1252 cannot hold"),
            ("byte-order mark inside the text", {"readme.txt": b"a\xef\xbb\xbf"},
             ["--info", "readme.txt"], "holds '\ufeff', which code page 1252 cannot hold"),
            ("character 932 cannot hold", {"readme.txt": "\u00e9".encode("utf-8")},
             ["--codepage", "932", "--info", "readme.txt"],
             "holds '\u00e9', which code page 932 cannot hold"),
            ("not valid in the named encoding", {"readme.txt": b"caf\xe9"},
             ["--info", "readme.txt", "--info-encoding", "ASCII"],
             "--info 'readme.txt' is not valid ASCII (byte 3)"),
            ("odd length in UTF-16", {"readme.txt": b"a\x00b"},
             ["--info", "readme.txt", "--info-encoding", "UTF-16LE"],
             "is not valid UTF-16LE (byte 2)"),
            ("unknown encoding", {"readme.txt": b"x"},
             ["--info", "readme.txt", "--info-encoding", "no-such-encoding"],
             "--info-encoding 'no-such-encoding' is an encoding that iconv does not know",
             packtest.USAGE),
            ("--precompressed information text", {"readme.tx_": SZDD_TEXT},
             ["--precompressed", "--info", "readme.tx_"],
             "--info 'readme.tx_' is an LZ-compressed file, which --precompressed would "
             "store as it is"),
            ("--precompressed Japanese text, raw", {"ja.tx_": SZDD_TEXT},
             ["--precompressed", "--info-encoding", "raw", "--info-ja", "ja.tx_"],
             "--info-ja 'ja.tx_' is an LZ-compressed file"),
            # The names the stub would split at a backslash that the packing machine's name
            # does not hold.
            ("yen in a name under 932", {"price" + yen + "list.txt": b"x"},
             ["--codepage", "932"],
             "the name 'price" + yen + "list.txt' holds '" + yen + "', which code page 932 "
             "stores as byte 0x5C ('\\'), a folder separator on Windows"),
            ("yen at a name's end under 932", {"x" + yen: b"x"}, ["--codepage", "932"],
             "holds '" + yen + "', which code page 932 stores as byte 0x5C"),
            ("file and a name below it through yen", {"d": b"file", "d" + yen + "f": b"x"},
             ["--codepage", "932"], "the name 'd" + yen + "f' holds '" + yen + "'"),
            ("yen in a folder's name under 932", {"dir" + yen + "/a.txt": b"x"},
             ["--codepage", "932"], "the name 'dir" + yen + "' holds"),
            ("two names stored alike", {"a~b": b"1", "a\u203eb": b"2"},
             ["--codepage", "932"],
             "the names 'a~b' and 'a\u203eb' are stored alike in code page 932"),
        ]
        for number, (label, files, options, message_part, *status) in enumerate(cases):
            with self.subTest(label):
                self.assert_refused([*options, self.tree(number, files)], message_part,
                                    *status)

    def test_stored_names_that_need_a_folder_where_a_file_is(self):
        one = packtest.write_file(self.path("src", "one.txt"), b"1")
        two = packtest.write_file(self.path("src", "two.txt"), b"2")
        cases = [
            ("a file, then a name below it", [one + "=d", two + "=D\\f"],
             "the stored name 'D\\f' could not be extracted: its folder 'D' is a file "
             "member written before it"),
            ("a name below, then a file in its folder's place", [one + "=d\\f", two + "=D"],
             "the stored name 'D' could not be extracted: a folder stands at its path"),
        ]
        for label, adds, message_part in cases:
            with self.subTest(label):
                arguments = []
                for add in adds:
                    arguments += ["--add", add]
                self.assert_refused(arguments, message_part)

    def test_yen_in_a_stored_name_given_with_add(self):
        source = packtest.write_file(self.path("src", "a.txt"), b"a")
        self.assert_refused(["--codepage", "932", "--add", source + "=docs\u00a5a.txt"],
                            "the name 'docs\u00a5a.txt' holds '\u00a5'")
        # Under 1252 the yen sign is a letter of its own.
        result = packtest.run([packtest.PACK, "--stub", self.stub, "--output", self.output,
                               "--add", source + "=docs\u00a5a.txt"])
        self.assertEqual(result.returncode, 0, result.stderr)


class CompressedInformationFromElsewhereTest(packtest.PackTestCase):
    """An archive whose information slot names a compressed member, as another builder may
    write one: it extracts whole, so verify passes it, with a warning."""

    def point_slot_at(self, slot, index):
        with open(self.output, "r+b") as f:
            data = bytearray(f.read())
            base = len(FAKE_STUB)
            struct.pack_into("<i", data, base + INFO_INDEX_OFFSET + 4 * slot, index)
            (length,) = struct.unpack_from("<I", data, base + 4)
            struct.pack_into("<Q", data, base + 8,
                             packtest.sum64(bytes(data[base + 16:base + 16 + length])))
            f.seek(0)
            f.write(data)

    def verb(self, *arguments):
        return packtest.run([packtest.PACK, *arguments])

    def test_verify_warns_and_list_marks(self):
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "big.txt"), b"compressible text " * 3000)
        packtest.write_file(os.path.join(tree, "more.txt"), b"more of the same " * 3000)
        packtest.write_file(os.path.join(tree, "readme.txt"), b"Read me.\n")
        archive = self.pack([tree], "--compress", "--info", "readme.txt")
        self.assertTrue(archive.record("big.txt").flags & ENTRY_COMPRESSED)
        # As the builder writes it: no warning, no mark.
        result = self.verb("verify", self.output)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        listing = self.verb("list", self.output).stdout.decode().splitlines()
        self.assertIn("info 0: readme.txt", listing)
        # (label, slot pointed at big.txt)
        for slot in [0, 1]:
            with self.subTest(slot=slot):
                self.point_slot_at(slot, 0)
                result = self.verb("verify", self.output)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"whole, 3 members", result.stdout)
                self.assertEqual(
                    result.stderr.decode(),
                    "drovex-pack: warning: '%s': the information text 'big.txt' is "
                    "compressed, so the stub shows its LZ stream, not its text\n" % self.output)
                quiet = self.verb("verify", "-q", self.output)
                self.assertEqual((quiet.returncode, quiet.stdout), (0, b""))
                self.assertEqual(quiet.stderr.count(b"\n"), 1)
                listing = self.verb("list", self.output).stdout.decode().splitlines()
                self.assertIn("info %d: big.txt (compressed: the stub shows its LZ stream)"
                              % slot, listing)
        self.point_slot_at(1, 1)
        result = self.verb("verify", self.output)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(
            result.stderr.decode(),
            "drovex-pack: warning: '%s': the information texts 'big.txt' and 'more.txt' are "
            "compressed, so the stub shows their LZ streams, not their texts\n" % self.output)
        # Slots 2 to 9 are never shown.
        self.point_slot_at(0, 2)
        self.point_slot_at(1, -1)
        self.point_slot_at(2, 0)
        result = self.verb("verify", self.output)
        self.assertEqual((result.returncode, result.stderr), (0, b""))


if __name__ == "__main__":
    unittest.main()
