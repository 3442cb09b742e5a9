"""The archive drovex-pack writes, read back byte by byte: placement behind the stub, header
fields and checksum, member order and names, record lengths, padding and data, the password
block, and agreement with the stub's own parsing functions."""

import os
import random
import unittest

import packtest
from packtest import ENTRY_DIRECTORY, FAKE_STUB


def make_tree(test):
    """A small tree whose byte-order walk differs from a sort of the whole stored names."""
    tree = test.path("tree")
    files = {
        "B.txt": b"upper case sorts first",
        "docs/guide.txt": b"guide\r\n",
        "docs/readme-ja.txt": "日本語の説明".encode("utf-8"),
        "docs-extra.txt": b"x" * 13,
        "readme.txt": b"Read me first.\r\n",
        "setup.exe": b"MZ installer",
    }
    for name, data in files.items():
        packtest.write_file(os.path.join(tree, name), data)
    return tree, files


class HeaderTest(packtest.PackTestCase):
    def test_every_header_field(self):
        tree, _ = make_tree(self)
        notes = packtest.write_file(self.path("extra", "notes.txt"), b"notes")
        product = "Product 製品"
        archive = self.pack(
            [tree, notes],
            "--product", product, "--version-line", "Version 1.2",
            "--parameters", "/quiet /log", "--info", "readme.txt",
            "--info-ja", "docs\\readme-ja.txt", "--language", "17",
            "--installer", "setup.exe", "--password", "Secret-16-bytes!", "--codepage", "932")
        self.assert_well_formed(archive)
        header = archive.header
        names = archive.names()
        self.assertEqual(header.lead_word, 0)
        self.assertEqual(header.entry_count, 8)
        self.assertEqual(header.info_index,
                         [names.index("readme.txt"), names.index("docs\\readme-ja.txt")] +
                         [-1] * 8)
        self.assertEqual(header.language, 17)
        self.assertEqual(header.installer_index, names.index("setup.exe"))
        self.assertEqual(header.parameters, b"/quiet /log")
        self.assertEqual(header.product_line, product.encode("cp932"))
        self.assertEqual(header.version_line, b"Version 1.2")
        self.assertEqual(header.password_type, 2)
        self.assertEqual(packtest.unscramble(header.password_block), b"Secret-16-bytes!")
        texts = len(b"/quiet /log") + len(product.encode("cp932")) + len(b"Version 1.2")
        self.assertEqual(header.size, 16 + packtest.round_up8(62 + texts + 17))
        self.assertEqual(archive.records[0].position, len(FAKE_STUB) + header.size)

    def test_defaults_without_options(self):
        one = packtest.write_file(self.path("one.txt"), b"1")
        archive = self.pack([one])
        self.assert_well_formed(archive)
        header = archive.header
        self.assertEqual(header.info_index, [-1] * 10)
        self.assertEqual(header.installer_index, -1)
        self.assertEqual(header.language, 0)
        self.assertEqual((header.parameters, header.product_line, header.version_line),
                         (b"", b"", b""))
        self.assertEqual(header.password_type, 0)
        self.assertEqual(header.size, 80)

    def test_language_limits(self):
        one = packtest.write_file(self.path("one.txt"), b"1")
        for language in [0, 1, 17, 1041, 65535]:
            with self.subTest(language=language):
                archive = self.pack([one], "--language", str(language))
                self.assertEqual(archive.header.language, language)

    def test_header_may_fill_the_first_32_KiB_exactly(self):
        one = packtest.write_file(self.path("one.txt"), b"1")
        cases = [("no password", [], 32689), ("password", ["--password", "pw"], 32673)]
        for label, options, text_bytes in cases:
            with self.subTest(label):
                product = "p" * (text_bytes - 2)
                archive = self.pack([one], "--product", product, "--version-line", "v",
                                    "--parameters", "q", *options)
                self.assert_well_formed(archive)
                self.assertEqual(archive.header.size, 32768)
                self.assertEqual(archive.header.product_line, product.encode())
                self.assertEqual(self.dump()[1]["size"], "32768")

    def dump(self):
        result = packtest.run([packtest.ARCHIVE_DUMP, self.output, str(len(FAKE_STUB))])
        self.assertEqual(result.returncode, 0, result.stdout)
        return packtest.parse_dump_line(result.stdout.decode().splitlines()[0])


class PasswordTest(packtest.PackTestCase):
    def test_scrambled_block_round_trips(self):
        one = packtest.write_file(self.path("one.txt"), b"1")
        # Given in UTF-8, stored in the code page that the stub's user types it in.
        passwords = [("x", "1252"), ("Secret", "1252"), ("0123456789abcdef", "1252"),
                     ("パスワード", "932"), ("ÿ" * 16, "1252"), ("a¥b", "1252")]
        for text, code_page in passwords:
            password = text.encode("cp" + code_page)
            with self.subTest(password=text):
                archive = self.pack([one], "--password", text, "--codepage", code_page)
                header = archive.header
                self.assertEqual(header.password_type, 2)
                self.assertEqual(header.password_block, packtest.scramble(password))
                self.assertEqual(packtest.unscramble(header.password_block), password)
                self.assertEqual(header.size, 16 + packtest.round_up8(62 + 17))

    def test_one_byte_password_block(self):
        one = packtest.write_file(self.path("one.txt"), b"1")
        block = self.pack([one], "--password", "x").header.password_block
        self.assertEqual(block, bytes([ord("x") ^ 0xA5, ord("x")]) + bytes(14))

    def test_empty_password_means_none(self):
        one = packtest.write_file(self.path("one.txt"), b"1")
        header = self.pack([one], "--password", "").header
        self.assertEqual(header.password_type, 0)
        self.assertEqual(header.password_block, b"")
        self.assertEqual(header.size, 80)


class MemberOrderTest(packtest.PackTestCase):
    def test_directory_walk_order_and_names(self):
        tree, files = make_tree(self)
        archive = self.pack([tree])
        self.assert_well_formed(archive)
        self.assertEqual(archive.names(), [
            "B.txt", "docs", "docs\\guide.txt", "docs\\readme-ja.txt", "docs-extra.txt",
            "readme.txt", "setup.exe"])
        for name, data in files.items():
            with self.subTest(name=name):
                record = archive.record(name.replace("/", "\\"))
                self.assertEqual(record.data, data)
                self.assertEqual(record.packed_size, len(data))
                self.assertEqual(record.expanded_size, 0)
                self.assertFalse(record.flags & ENTRY_DIRECTORY)

    def test_directory_members_carry_no_data(self):
        tree = self.path("tree")
        packtest.make_dir(os.path.join(tree, "empty"))
        packtest.write_file(os.path.join(tree, "a", "b", "c.txt"), b"c")
        archive = self.pack([tree])
        self.assertEqual(archive.names(), ["a", "a\\b", "a\\b\\c.txt", "empty"])
        for name in ["a", "a\\b", "empty"]:
            with self.subTest(name=name):
                record = archive.record(name)
                self.assertTrue(record.flags & ENTRY_DIRECTORY)
                self.assertEqual((record.packed_size, record.expanded_size, record.data),
                                 (0, 0, b""))
                self.assertEqual(record.body_length, packtest.round_up8(21 + len(name)))

    def test_inputs_keep_command_line_order(self):
        z = packtest.write_file(self.path("z", "z.txt"), b"z")
        a = packtest.write_file(self.path("a", "a.txt"), b"a")
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "m.txt"), b"m")
        archive = self.pack([z, tree + "/", a])
        self.assertEqual(archive.names(), ["z.txt", "m.txt", "a.txt"])

    def test_empty_directory_gives_empty_archive(self):
        empty = packtest.make_dir(self.path("empty"))
        archive = self.pack([empty])
        self.assert_well_formed(archive)
        self.assertEqual(archive.header.entry_count, 0)
        self.assertEqual(archive.records, [])

    def test_longest_stored_name(self):
        tree = self.path("tree")
        name = "d" * 200 + "\\" + "f" * 54
        packtest.write_file(os.path.join(tree, name.replace("\\", "/")), b"data")
        archive = self.pack([tree])
        record = archive.record(name)
        self.assertEqual(len(record.name), 255)
        self.assertEqual(record.data_offset, record.position + 37 + 255)
        self.assertEqual(record.data, b"data")


class RecordBodyTest(packtest.PackTestCase):
    def test_padding_for_every_remainder(self):
        # Names of one byte: the body is 22 + size bytes before padding, so sizes 0..16 give
        # every remainder modulo 8 twice.
        tree = self.path("tree")
        contents = {"%x" % size: bytes(range(1, size + 1)) for size in range(17)}
        for name, data in contents.items():
            packtest.write_file(os.path.join(tree, name), data)
        archive = self.pack([tree])
        self.assert_well_formed(archive)
        for name, data in contents.items():
            with self.subTest(size=len(data)):
                record = archive.record(name)
                self.assertEqual(record.data, data)
                self.assertEqual(record.body_length, packtest.round_up8(22 + len(data)))

    def test_body_longer_than_the_write_buffer(self):
        data = random.Random(7).randbytes(200_003)
        big = packtest.write_file(self.path("big.bin"), data)
        archive = self.pack([big])
        self.assert_well_formed(archive)
        self.assertEqual(archive.records[0].data, data)

    def test_existing_output_is_replaced(self):
        packtest.write_file(self.output, b"old contents")
        one = packtest.write_file(self.path("one.txt"), b"1")
        archive = self.pack([one])
        self.assertEqual(archive.names(), ["one.txt"])
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.output))), ["archive.exe"])


class StubParserAgreementTest(packtest.PackTestCase):
    """The stub's ParseHeader and ParseRecordBody see what the independent reader sees."""

    def test_dump_matches_independent_reading(self):
        tree, _ = make_tree(self)
        archive = self.pack([tree], "--product", "P", "--version-line", "V",
                            "--parameters", "-x", "--info", "readme.txt", "--password", "pw",
                            "--installer", "setup.exe", "--language", "1041", "--compress")
        result = packtest.run([packtest.ARCHIVE_DUMP, self.output, str(len(FAKE_STUB))])
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = [packtest.parse_dump_line(line) for line in result.stdout.decode().splitlines()]
        header = archive.header
        kind, fields = lines[0]
        self.assertEqual(kind, "header")
        self.assertEqual(fields, {
            "size": str(header.size), "lead": "0", "entries": str(header.entry_count),
            "language": "1041", "installer": str(header.installer_index),
            "info": ",".join(str(i) for i in header.info_index),
            "parameters": b"-x".hex(), "product": b"P".hex(), "version": b"V".hex(),
            "password": b"pw".hex()})
        self.assertEqual(len(lines), 2 + len(archive.records))
        for (kind, fields), record in zip(lines[1:], archive.records):
            with self.subTest(record=record.name):
                self.assertEqual(kind, "record")
                self.assertEqual(fields["checksum"], "ok")
                self.assertEqual(fields["name"], record.name.hex() or "-")
                self.assertEqual(int(fields["position"]), record.position)
                self.assertEqual(int(fields["flags"]), record.flags)
                self.assertEqual(int(fields["time"]), record.time_stamp)
                self.assertEqual(int(fields["data"]), record.data_offset)
                self.assertEqual(int(fields["packed"]), record.packed_size)
                self.assertEqual(int(fields["expanded"]), record.expanded_size)
        self.assertEqual(lines[-1], ("end", {"position": str(archive.end)}))


class HelpTest(packtest.PackTestCase):
    def test_help_lists_every_option(self):
        result = packtest.run([packtest.PACK, "--help"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        usage = result.stdout.decode()
        self.assertTrue(usage.startswith("usage: drovex-pack [create] [--stub STUB] -o OUT"))
        for option in ["--stub", "--output", "--product", "--version-line", "--info ",
                       "--info-ja", "--language", "--installer", "--parameters", "--password",
                       "--compress", "--help"]:
            self.assertIn(option, usage)

    def test_help_writes_nothing(self):
        one = packtest.write_file(self.path("one.txt"), b"1")
        result = self.run_pack([one], "--help")
        self.assertEqual(result.returncode, 0)
        self.assertFalse(os.path.exists(self.output))


if __name__ == "__main__":
    unittest.main()
