"""Names, texts and times as the extracting Windows sees them: stored in the code page chosen
by --codepage, converted from UTF-8; time stamps as local time of --timezone, clamped by
SOURCE_DATE_EPOCH, so that packs on machines in different zones are byte-identical."""

import calendar
import filecmp
import os
import shutil
import unittest

import packtest

# 2001-02-03 04:05:06 UTC, and a moment 30 days later.
EARLY = calendar.timegm((2001, 2, 3, 4, 5, 6))
LATE = EARLY + 30 * 86400


def local_filetime(seconds, offset_hours, nanoseconds=0):
    """The FILETIME of a moment as local time in a zone of the given fixed offset."""
    return ((seconds + offset_hours * 3600) * packtest.TICKS_PER_SECOND +
            nanoseconds // 100 + packtest.FILETIME_UNIX_EPOCH)


class CodePageTest(packtest.PackTestCase):
    def make_tree(self, names):
        tree = self.path("tree")
        for name in names:
            packtest.write_file(os.path.join(tree, name), name.encode("utf-8"))
        return tree

    def test_names_and_texts_in_the_code_page(self):
        cases = [
            ("1252", ["caf\u00e9.txt", "\u00c5ngstr\u00f6m/\u00fc.txt", "plain.txt"],
             "Caf\u00e9 \u00a9 2001", "Version \u00bd"),
            ("932", ["\u65e5\u672c\u8a9e.txt", "\u8868/\u80fd.txt", "\uff76\uff85.txt",
                     "plain.txt"], "\u88fd\u54c1", "\u7b2c\uff12\u7248"),
        ]
        for code_page, names, product, version in cases:
            with self.subTest(code_page=code_page):
                encoding = "cp" + code_page
                tree = self.make_tree(names)
                info = names[0]
                archive = self.pack([tree], "--codepage", code_page, "--product", product,
                                    "--version-line", version, "--parameters", "/t=" + names[0],
                                    "--info", info)
                self.assert_well_formed(archive)
                stored = sorted(r.name for r in archive.records)
                expected = set()
                for name in names:
                    parts = name.split("/")
                    for end in range(1, len(parts) + 1):
                        expected.add("\\".join(parts[:end]).encode(encoding))
                self.assertEqual(stored, sorted(expected))
                header = archive.header
                self.assertEqual(header.product_line, product.encode(encoding))
                self.assertEqual(header.version_line, version.encode(encoding))
                self.assertEqual(header.parameters, ("/t=" + names[0]).encode(encoding))
                names_in_order = [r.name for r in archive.records]
                self.assertEqual(header.info_index[0], names_in_order.index(info.encode(encoding)))
                # The information text is converted into the code page as well.
                record = archive.records[names_in_order.index(info.encode(encoding))]
                self.assertEqual(record.data, info.encode(encoding))
                shutil.rmtree(tree)
                os.remove(self.output)

    def test_trail_byte_that_is_a_backslash_stays_inside_its_name(self):
        # 表 and 能 end in byte 0x5C in code page 932: each is still one name component.
        tree = self.make_tree(["\u8868/\u80fd.txt", "\u8868\u793a.txt"])
        archive = self.pack([tree], "--codepage", "932", "--info", "\u8868\\\u80fd.txt")
        names = [r.name for r in archive.records]
        self.assertEqual(names, [b"\x95\x5c", b"\x95\x5c\\\x94\x5c.txt", b"\x95\x5c\x8e\xa6.txt"])
        self.assertEqual(archive.records[0].flags & packtest.ENTRY_DIRECTORY,
                         packtest.ENTRY_DIRECTORY)
        self.assertEqual(archive.header.info_index[0], 1)

    def test_default_code_page_is_1252(self):
        tree = self.make_tree(["\u00e9.txt"])
        self.assertEqual(self.pack([tree]).records[0].name, b"\xe9.txt")


class TimeStampTest(packtest.PackTestCase):
    def make_tree(self):
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "early.txt"), b"e",
                            mtime_ns=EARLY * 10**9 + 123456789)
        packtest.write_file(os.path.join(tree, "late.txt"), b"l", mtime_ns=LATE * 10**9 + 5)
        packtest.make_dir(os.path.join(tree, "folder"), mtime_ns=LATE * 10**9)
        return tree

    def pack_to(self, output, options, env):
        result = self.run_pack([self.tree], *options, env=env, output=output)
        self.assertEqual(result.returncode, 0, result.stderr)
        return output

    def stamps(self, path):
        with open(path, "rb") as f:
            archive = packtest.read_archive(f.read(), len(packtest.FAKE_STUB))
        return {r.name.decode(): r.time_stamp for r in archive.records}

    def test_timezone_chooses_the_stored_local_time(self):
        self.tree = self.make_tree()
        cases = [
            ("UTC", {}, 0),
            ("Asia/Tokyo", {}, 9),
            ("JST-9", {}, 9),
            # --timezone wins over TZ.
            ("UTC", {"TZ": "Asia/Tokyo"}, 0),
        ]
        for zone, env, offset in cases:
            with self.subTest(zone=zone, env=env):
                output = self.pack_to(self.path("out", "z.exe"), ["--timezone", zone], env)
                stamps = self.stamps(output)
                self.assertEqual(stamps["early.txt"], local_filetime(EARLY, offset, 123456789))
                self.assertEqual(stamps["late.txt"], local_filetime(LATE, offset, 5))
        # Without --timezone the machine's TZ is the zone.
        output = self.pack_to(self.path("out", "tz.exe"), [], {"TZ": "Asia/Tokyo"})
        self.assertEqual(self.stamps(output)["early.txt"], local_filetime(EARLY, 9, 123456789))

    def test_source_date_epoch_clamps_later_times(self):
        self.tree = self.make_tree()
        epoch = EARLY + 86400
        output = self.pack_to(self.path("out", "c.exe"), ["--timezone", "UTC"],
                              {"SOURCE_DATE_EPOCH": str(epoch)})
        stamps = self.stamps(output)
        self.assertEqual(stamps["early.txt"], local_filetime(EARLY, 0, 123456789))
        self.assertEqual(stamps["late.txt"], local_filetime(epoch, 0))
        self.assertEqual(stamps["folder"], local_filetime(epoch, 0))

    def test_packs_in_different_zones_are_identical(self):
        self.tree = self.make_tree()
        env = {"SOURCE_DATE_EPOCH": str(EARLY + 86400)}
        options = ["--timezone", "Europe/Berlin", "--compress", "--product", "P"]
        first = self.pack_to(self.path("out", "ny.exe"), options,
                             dict(env, TZ="America/New_York"))
        second = self.pack_to(self.path("out", "tokyo.exe"), options,
                              dict(env, TZ="Asia/Tokyo"))
        self.assertTrue(filecmp.cmp(first, second, shallow=False))
        # Without --timezone the same two machines store different times.
        third = self.pack_to(self.path("out", "ny2.exe"), options[2:],
                             dict(env, TZ="America/New_York"))
        fourth = self.pack_to(self.path("out", "tokyo2.exe"), options[2:],
                              dict(env, TZ="Asia/Tokyo"))
        self.assertFalse(filecmp.cmp(third, fourth, shallow=False))


if __name__ == "__main__":
    unittest.main()
