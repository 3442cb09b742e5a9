"""Branded archives: the icon, version information and manifest that drovex-pack puts into
the stub, read back by Windows (under Wine) and by an independent PE reader (pefile); the
stub's own resources and its three kinds of run unchanged by the rebuild; and the refusals."""
import json
import os
import re
import shutil
import struct
import subprocess
import unittest

import icon_files
import pe_layout
from drovex_e2e import (INSTALL_PROBE, PACK, ROOT, RUN_LIMIT_SECONDS, STUB, WINE_RUN,
                        StubTestCase, read_report, windows_path, write_file)

BRANDING_PROBE = os.environ.get("DROVEX_BRANDING_PROBE", os.path.join(
    ROOT, "build", "win32", "tests", "win32", "branding_probe", "branding_probe.exe"))
RESOURCES_TEST = os.environ.get("DROVEX_RESOURCES_TEST", os.path.join(
    ROOT, "build", "win32", "tests", "win32", "resources", "resources_test.exe"))
MAGIC = b"AFI3"
MAX_STUB_SIZE = 99999

VERSION_STRINGS = {
    "CompanyName": "Acme Tools",
    "FileDescription": "Acme Setup",
    "ProductName": "Acme Organiser",
    "LegalCopyright": "\u00a9 2026 Acme Tools",
    "OriginalFilename": "setup.exe",
    "Comments": "Made for tests",
}
RT_ICON = 3
RT_DIALOG = 5
RT_STRING = 6
RT_RCDATA = 10
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
ICON_GROUP_ID = 113
MAIN_DIALOG_ID = 103
MARK_ID = 1
# The resource test's cases that hold for a stub with another main dialog caption and notice
# and string 3: the file loads, the string ids and string 1, the other three dialogs.
RESOURCE_CASES_BESIDE_THE_TEXTS = ("StubFile.*:StringTable.HoldsExactlyTheListedIds:"
                                   "StringTable.StubSizeStringIsTheFileSizeInFiveDigits:"
                                   "StubDialogs/*:-StubDialogs/*Main103")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def text_at(data, at):
    """A zero-terminated UTF-16 text and the position behind it."""
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def name_or_ordinal(data, at):
    if data[at:at + 2] == b"\xff\xff":
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    return text_at(data, at)


def parse_dialog(data):
    """A classic dialog template as (header fields, items), each item its fields."""
    style, extended, count, x, y, cx, cy = struct.unpack_from("<IIHhhhh", data, 0)
    menu, at = name_or_ordinal(data, 18)
    window_class, at = name_or_ordinal(data, at)
    title, at = text_at(data, at)
    font = None
    if style & 0x40:
        size = struct.unpack_from("<H", data, at)[0]
        face, at = text_at(data, at + 2)
        font = (size, face)
    items = []
    for _ in range(count):
        at = (at + 3) // 4 * 4
        fields = struct.unpack_from("<IIhhhhH", data, at)
        control_class, at = name_or_ordinal(data, at + 18)
        text, at = name_or_ordinal(data, at)
        extra = struct.unpack_from("<H", data, at)[0]
        items.append(list(fields) + [control_class, text, data[at + 2:at + 2 + extra]])
        at += 2 + extra
    return {"header": (style, extended, x, y, cx, cy, menu, window_class, font),
            "title": title, "items": items}


def string_block(data):
    """The sixteen strings of a string table block."""
    strings, at = [], 0
    for _ in range(16):
        length = struct.unpack_from("<H", data, at)[0]
        strings.append(data[at + 2:at + 2 + 2 * length].decode("utf-16-le"))
        at += 2 + 2 * length
    return strings


def branding_options(icon, level="highestAvailable"):
    options = ["--icon", icon, "--file-version", "1.2.3.4", "--product-version", "5.6.7.8",
               "--execution-level", level]
    for key, value in VERSION_STRINGS.items():
        options += ["--version-string", key + "=" + value]
    return options


class BrandingTestCase(StubTestCase):
    def setUp(self):
        super().setUp()
        self.images = icon_files.sample_icon()
        self.icon = os.path.join(self.scratch, "product.ico")
        write_file(self.icon, icon_files.icon_file(self.images))
        self.source = os.path.join(self.scratch, "source")
        write_file(os.path.join(self.source, "readme.txt"), b"Read me.\r\n")
        write_file(os.path.join(self.source, "data", "table.bin"), bytes(range(256)) * 30)

    def probe(self, exe, *keys, env_extra=None):
        """The branding probe's lines for the file: a dict of the single lines, with the
        "string" and "image" lines gathered in lists."""
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.update(env_extra or {})
        done = subprocess.run([WINE_RUN, BRANDING_PROBE, windows_path(exe), *keys], env=env,
                              capture_output=True, timeout=RUN_LIMIT_SECONDS, check=True)
        lines = {"string": {}, "image": []}
        for line in done.stdout.decode("utf-8").splitlines():
            key, _, value = line.partition(" ")
            if key == "string":
                name, _, text = value.partition("=")
                lines["string"][name] = text
            elif key == "image":
                lines["image"].append([int(field) for field in value.split()])
            else:
                lines[key] = value
        return lines


class WindowsReadsTheBrandingTest(BrandingTestCase):
    def test_size_string_version_icon_and_manifest(self):
        exe = self.pack([self.source], *branding_options(self.icon))
        data = read(exe)
        lines = self.probe(exe, *VERSION_STRINGS, "FileVersion", "ProductVersion")
        offset = int(lines["size"])
        self.assertEqual(len(lines["size"]), 5)
        self.assertEqual(data[offset:offset + 4], MAGIC, "string 1 is not the archive's offset")
        self.assertNotEqual(offset, len(read(STUB)), "the rebuilt stub kept the old size")
        self.assertEqual(lines["fixed"], "1.2.3.4 5.6.7.8")
        # US English and code page 1252, the archive's default.
        self.assertEqual(lines["translation"], "040904e4")
        self.assertEqual(lines["string"], dict(VERSION_STRINGS, FileVersion="1.2.3.4",
                                               ProductVersion="5.6.7.8"))
        self.assertEqual(lines["group"], str(len(self.images)))
        sizes = [image[0] for image in self.images]
        self.assertEqual([(width or 256, bits, length, loads)
                          for _, width, _, bits, length, loads in lines["image"]],
                         [(size, 32, len(data), 1) for size, data in self.images])
        ids = [image[0] for image in lines["image"]]
        self.assertEqual(len(set(ids)), len(ids))
        self.assertEqual(lines["pick"], str(ids[sizes.index(32)]))
        self.assertIn('<requestedExecutionLevel level="highestAvailable" uiAccess="false"/>',
                      lines["manifest"])

    def test_every_execution_level_and_the_default(self):
        for level in ["asInvoker", "highestAvailable", "requireAdministrator", None]:
            with self.subTest(level=level):
                options = ["--execution-level", level] if level else ["--file-version", "2"]
                exe = self.pack([self.source], *options, name="%s.exe" % level)
                manifest = self.probe(exe)["manifest"]
                self.assertIn('level="%s"' % (level or "asInvoker"), manifest)
                self.assertEqual(manifest.count("requestedExecutionLevel"), 1)

    def test_version_texts_in_the_japanese_code_page(self):
        exe = self.pack([self.source], "--codepage", "932", "--version-string",
                        "ProductName=\u88fd\u54c1\u540d", "--file-version", "7.1")
        lines = self.probe(exe, "ProductName", "FileVersion",
                           env_extra={"LC_ALL": "ja_JP.UTF-8"})
        self.assertEqual(lines["translation"], "041103a4")
        self.assertEqual(lines["fixed"], "7.1.0.0 3.0.0.1")
        self.assertEqual(lines["string"], {"ProductName": "\u88fd\u54c1\u540d",
                                           "FileVersion": "7.1.0.0"})


class BrandedRunsTest(BrandingTestCase):
    def test_silent_extraction(self):
        exe = self.pack([self.source], *branding_options(self.icon, "asInvoker"))
        target = os.path.join(self.scratch, "target")
        os.makedirs(target)
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        self.assertEqual(read(os.path.join(target, "readme.txt")), b"Read me.\r\n")
        self.assertEqual(read(os.path.join(target, "data", "table.bin")), bytes(range(256)) * 30)

    def test_install_run(self):
        shutil.copyfile(INSTALL_PROBE, os.path.join(self.source, "setup.exe"))
        exe = self.pack([self.source], "--installer", "setup.exe", "--parameters", "/quiet",
                        *branding_options(self.icon, "asInvoker"))
        report = os.path.join(self.scratch, "report.txt")
        code = self.run_stub(exe, "-I", env_extra={"DROVEX_PROBE_REPORT": windows_path(report)})
        self.assertEqual(code, 0)
        self.assertIn("/quiet", read_report(report)["commandline"])
        self.assertIn("readme.txt 10", read_report(report)["files"])

    def test_stub_strings_and_dialogs_read_back_unchanged(self):
        exe = self.pack([self.source], *branding_options(self.icon))
        data = read(exe)
        offset = int(self.probe(exe)["size"])
        # The branded stub alone, which the resource test compares with its own size.
        stub = os.path.join(self.scratch, "branded-stub.exe")
        write_file(stub, data[:offset])
        env = dict(os.environ, DROVEX_STUB=windows_path(stub))
        env.pop("DISPLAY", None)
        done = subprocess.run([WINE_RUN, RESOURCES_TEST,
                               "--gtest_filter=StubFile.*:StringTable.*:StubDialogs/*"],
                              env=env, capture_output=True, text=True,
                              timeout=RUN_LIMIT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stdout[-3000:])
        passed = re.search(r"\[  PASSED  \] (\d+) tests", done.stdout)
        self.assertIsNotNone(passed, done.stdout[-3000:])
        # LoadsAsResourceModule, three string table cases, two cases of each of four dialogs.
        self.assertEqual(int(passed.group(1)), 12, done.stdout[-3000:])


class IndependentReaderTest(BrandingTestCase):
    def test_pefile_sees_a_well_formed_image(self):
        exe = self.pack([self.source], *branding_options(self.icon))
        stub, branded = pe_layout.pe_facts(STUB, exe)
        pe_layout.check_well_formed(self, branded, os.path.getsize(exe))
        pe_layout.check_rebuilt_from(self, stub, branded, read(STUB), read(exe))
        # The sample icon makes the resource section grow past its old end.
        self.assertGreater(pe_layout.section(branded, ".reloc")["address"],
                           pe_layout.section(stub, ".reloc")["address"])
        self.assertGreater(len(branded["relocations"]), 0)
        self.assert_resources(stub, branded)

    def assert_resources(self, stub, branded):
        def by_key(facts, kind):
            return {(r["name"], r["language"]): r["bytes"] for r in facts["resources"]
                    if r["type"] == kind}
        self.assertEqual({r["type"] for r in branded["resources"]},
                         {RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST})
        self.assertEqual(by_key(branded, RT_DIALOG), by_key(stub, RT_DIALOG))
        strings = by_key(branded, RT_STRING)
        self.assertEqual(strings.keys(), by_key(stub, RT_STRING).keys())
        for key, value in by_key(stub, RT_STRING).items():
            # Only block 1 differs, where string 1 holds the new size.
            self.assertEqual(strings[key] == value, key[0] != 1, key)
        self.assertEqual(sorted(by_key(branded, RT_ICON).values()),
                         sorted(data.hex() for _, data in self.images))
        self.assertEqual(list(by_key(branded, RT_GROUP_ICON)), [(ICON_GROUP_ID, 1033)])


class ReproducibleAndPlainTest(BrandingTestCase):
    def test_without_branding_the_stub_is_copied_byte_for_byte(self):
        stub = read(STUB)
        self.assertEqual(read(self.pack([self.source]))[:len(stub)], stub)

    def test_branded_output_is_reproducible(self):
        first = read(self.pack([self.source], *branding_options(self.icon), name="one.exe"))
        second = read(self.pack([self.source], *branding_options(self.icon), name="two.exe"))
        self.assertEqual(first, second)


class CaptionsAndMarkTest(BrandingTestCase):
    """--title, --notice and --installer-exit-code change the main dialog's two texts, string
    3, the version block's LegalCopyright and add the mark; every other resource stays."""

    def resources(self, facts, kind):
        return {(r["name"], r["language"]): bytes.fromhex(r["bytes"])
                for r in facts["resources"] if r["type"] == kind}

    def assert_only_the_texts_changed(self, exe, title, notice):
        stub, branded = pe_layout.pe_facts(STUB, exe)
        self.assertEqual({r["type"] for r in branded["resources"]},
                         {r["type"] for r in stub["resources"]} | {RT_RCDATA, RT_MANIFEST})
        self.assertEqual(list(self.resources(branded, RT_RCDATA).items()),
                         [((MARK_ID, 1033), b"\1\0\0\0")])
        for kind in [RT_ICON, RT_GROUP_ICON]:
            self.assertEqual(self.resources(branded, kind), self.resources(stub, kind))
        old_dialogs, new_dialogs = self.resources(stub, RT_DIALOG), self.resources(branded,
                                                                                    RT_DIALOG)
        self.assertEqual(old_dialogs.keys(), new_dialogs.keys())
        for key, data in old_dialogs.items():
            if key[0] != MAIN_DIALOG_ID:
                self.assertEqual(new_dialogs[key], data, key)
                continue
            expected = parse_dialog(data)
            expected["title"] = title
            # The notice is the one control without an id (0xFFFF).
            notices = [item for item in expected["items"] if item[6] == 0xFFFF]
            self.assertEqual(len(notices), 1)
            notices[0][8] = notice
            self.assertEqual(parse_dialog(new_dialogs[key]), expected)
        old_strings, new_strings = self.resources(stub, RT_STRING), self.resources(branded,
                                                                                    RT_STRING)
        self.assertEqual(old_strings.keys(), new_strings.keys())
        for key, data in old_strings.items():
            if key[0] != 1:
                self.assertEqual(new_strings[key], data, key)
                continue
            expected = string_block(data)
            expected[3] = title
            stamped = string_block(new_strings[key])
            expected[1] = stamped[1]
            self.assertEqual(stamped, expected)

    def test_every_other_resource_unchanged(self):
        cases = [("ascii", [], "Acme Setup", "(c) 2026 Acme Tools"),
                 ("japanese", ["--codepage", "932"], "\u88fd\u54c1\u306e\u5c0e\u5165",
                  "2026 \u682a\u5f0f\u4f1a\u793e")]
        for case, options, title, notice in cases:
            with self.subTest(case=case):
                exe = self.pack([self.source], *options, "--title", title, "--notice", notice,
                                "--installer", "readme.txt", "--installer-exit-code",
                                name=case + ".exe")
                self.assert_only_the_texts_changed(exe, title, notice)
                listing = json.loads(subprocess.run(
                    [PACK, "list", "--json", *options, exe], capture_output=True, text=True,
                    check=True).stdout)
                self.assertEqual((listing["title"], listing["notice"],
                                  listing["installerExitCode"]), (title, notice, True))

    def test_the_resource_test_passes_on_the_branded_stub_beside_the_texts(self):
        exe = self.pack([self.source], "--title", "Acme Setup", "--notice", "(c) Acme",
                        "--installer", "readme.txt", "--installer-exit-code")
        stub = os.path.join(self.scratch, "branded-stub.exe")
        write_file(stub, read(exe)[:int(self.probe(exe)["size"])])
        env = dict(os.environ, DROVEX_STUB=windows_path(stub))
        env.pop("DISPLAY", None)
        done = subprocess.run([WINE_RUN, RESOURCES_TEST,
                               "--gtest_filter=" + RESOURCE_CASES_BESIDE_THE_TEXTS],
                              env=env, capture_output=True, text=True,
                              timeout=RUN_LIMIT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stdout[-3000:])
        passed = re.search(r"\[  PASSED  \] (\d+) tests", done.stdout)
        self.assertIsNotNone(passed, done.stdout[-3000:])
        # LoadsAsResourceModule, two string table cases, two cases of each of three dialogs.
        self.assertEqual(int(passed.group(1)), 9, done.stdout[-3000:])

    def test_the_notice_is_the_copyright_unless_one_is_given(self):
        # (notice, more options, the version block's texts among the two asked for)
        cases = [("(c) 2026 Acme Tools", [], {"LegalCopyright": "(c) 2026 Acme Tools"}),
                 ("(c) 2026 Acme Tools", ["--version-string", "LegalCopyright=Acme Tools Ltd."],
                  {"LegalCopyright": "Acme Tools Ltd."}),
                 # An empty notice leaves no copyright, and no maker's, behind.
                 ("", [], {})]
        for number, (notice, options, texts) in enumerate(cases):
            with self.subTest(notice=notice, options=options):
                exe = self.pack([self.source], "--notice", notice, *options,
                                name="copyright-%d.exe" % number)
                lines = self.probe(exe, "LegalCopyright", "CompanyName")
                # The version texts are the given ones, as with --version-string.
                self.assertEqual(lines["string"], texts)
                listing = json.loads(subprocess.run([PACK, "list", "--json", exe],
                                                    capture_output=True, text=True,
                                                    check=True).stdout)
                self.assertEqual(listing["notice"], notice)

    def test_a_text_wider_than_its_place_is_noted(self):
        output = os.path.join(self.scratch, "wide.exe")
        notice = "(c) 2026 Acme Tools, makers of fine setup programs since 1987"
        done = subprocess.run([PACK, "--stub", STUB, "--output", output, "--notice", notice,
                               "--title", "Acme", self.source], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr, r"^drovex-pack: --notice '.*' is about \d+ dialog units "
                         r"wide, and the main dialog's notice shows 195: the rest is cut off\n$")


class RefusalTest(BrandingTestCase):
    def refuse(self, *options, inputs=None):
        """Runs the builder, which must refuse: its one line on stderr."""
        output = os.path.join(self.scratch, "refused.exe")
        done = subprocess.run([PACK, "--stub", STUB, "--output", output, *options,
                               *(inputs or [self.source])], capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0, options)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        # Neither the output nor its temporary file is left behind.
        self.assertFalse([n for n in os.listdir(self.scratch) if n.startswith("refused.exe")])
        return done.stderr

    def write(self, name, data):
        path = os.path.join(self.scratch, name)
        write_file(path, data)
        return path

    def test_files_that_are_not_icons(self):
        bitmap = icon_files.bitmap_image(16)
        cases = {
            "text.ico": b"not an icon at all\n",
            "empty.ico": b"",
            "cursor.ico": struct.pack("<HHH", 0, 2, 1) + icon_files.icon_file(
                [(16, bitmap)])[6:],
            "no-images.ico": struct.pack("<HHH", 0, 1, 0),
            "short-directory.ico": struct.pack("<HHH", 0, 1, 3) + bytes(20),
            "image-past-end.ico": icon_files.icon_file([(16, bitmap)])[:-1],
            "jpeg-image.ico": icon_files.icon_file([(16, b"\xff\xd8\xff\xe0" + bytes(60))]),
        }
        for name, data in cases.items():
            with self.subTest(name=name):
                message = self.refuse("--icon", self.write(name, data))
                self.assertIn("the icon '%s' is not an icon (.ico) file" %
                              os.path.join(self.scratch, name), message)

    def test_icon_too_large_for_the_stub(self):
        big = icon_files.icon_file([(256, icon_files.png_image(256, seed=7))])
        message = self.refuse("--icon", self.write("big.ico", big))
        found = re.search(r"the branded stub would be (\d+) bytes long \(the stub is (\d+), "
                          r"the icon '.*big\.ico' (\d+)\); a stub holds its size in five "
                          r"digits, so at most 99999", message)
        self.assertIsNotNone(found, message)
        self.assertGreater(int(found.group(1)), MAX_STUB_SIZE)
        self.assertGreater(int(found.group(1)), len(big))
        self.assertEqual(int(found.group(2)), len(read(STUB)))
        self.assertEqual(int(found.group(3)), len(big))

    def test_bad_version_numbers(self):
        for option in ["--file-version", "--product-version"]:
            for text in ["", "1.2.3.4.5", "1..2", "1.65536", "v1", "1.2.-3", " 1", "1.2.",
                         "000001", "1,2,3,4"]:
                with self.subTest(option=option, text=text):
                    message = self.refuse(option, text)
                    self.assertIn(option + " needs a version A.B.C.D", message)

    def test_version_strings_without_key_or_value(self):
        for text in ["CompanyName", "CompanyName=", "=Acme", ""]:
            with self.subTest(text=text):
                message = self.refuse("--version-string", text)
                self.assertIn("--version-string needs KEY=VALUE with a key and a value", message)

    def test_version_text_the_code_page_cannot_hold(self):
        message = self.refuse("--version-string", "ProductName=\u88fd\u54c1")
        self.assertIn("which code page 1252 cannot hold", message)
        self.assertIn("ProductName", message)

    def test_unknown_execution_level(self):
        message = self.refuse("--execution-level", "administrator")
        self.assertIn("--execution-level needs asInvoker, highestAvailable or "
                      "requireAdministrator", message)


if __name__ == "__main__":
    unittest.main()
