"""The main dialog: product and version lines, the Install button, the two views of the text
area and the switching between them, the information text chosen by language, the detailed
member list, and the fixed-pitch font of the text area."""
import importlib.machinery
import importlib.util
import os
import struct
import time
import unittest

import gui_driver
from gui_driver import expect, setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
BROWSER_TITLE = "Target directory"
INFORMATION = 1016
DETAILED_LIST = 1017
JAPANESE = "ja_JP.UTF-8"
NOT_JAPANESE = "C.UTF-8"
DISABLED = "enabled=0 visible=1"
ENABLED = "enabled=1 visible=1"
# The detailed list stops writing member lines once it has passed this many characters.
LIST_CUT_POSITION = 32248
TOTAL_WORDS = "free disk space required for expansion."
# The archive header: a preamble of magic, body length and checksum, then the body.
HEADER_PREAMBLE_SIZE = 16
CHECKSUM_OFFSET = 8
INSTALLER_INDEX_OFFSET = 52
# The main dialog's template: a classic one (a header of 18 bytes: style, extended style,
# control count, position and size), then menu, class and title, and, as it gives a font, the
# point size and the face name; the controls follow on 32-bit boundaries.
RT_DIALOG = 5
MAIN_DIALOG_ID = 103
TEMPLATE_HEADER_SIZE = 18
POINT_SIZE_SIZE = 2
ORDINAL_MARK = 0xFFFF
ORDINAL_NAME_SIZE = 4
# The Japanese proportional Gothic face and its fixed-pitch sibling.
PROPORTIONAL_GOTHIC = "\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af"
FIXED_GOTHIC = "\uff2d\uff33 \u30b4\u30b7\u30c3\u30af"

# The script that stamps the stub's size into string 1 also walks its resources.
_STAMP_LOADER = importlib.machinery.SourceFileLoader(
    "stamp_size", os.path.join(gui_driver.ROOT, "scripts", "stamp-size"))
STAMP = importlib.util.module_from_spec(importlib.util.spec_from_loader("stamp_size",
                                                                         _STAMP_LOADER))
_STAMP_LOADER.exec_module(STAMP)


def stored_members(top):
    """(stored name, path) of every member a folder input gives, in the builder's order:
    byte order within a folder, each folder followed by its contents."""
    members = []
    for name in sorted(os.listdir(top), key=os.fsencode):
        path = os.path.join(top, name)
        members.append((name, path))
        if os.path.isdir(path):
            members += [(name + "\\" + inner, inner_path)
                        for inner, inner_path in stored_members(path)]
    return members


def expected_list(top):
    """The detailed list of an archive packed from the folder, from the files' sizes and
    local modification times."""
    members = stored_members(top)
    text = "%d File(s)\r\n" % len(members)
    total = 0
    writing = True
    for name, path in members:
        size = 0 if os.path.isdir(path) else os.path.getsize(path)
        total += size
        if not writing:
            continue
        if os.path.isdir(path):
            text += "        <DIR> ****-**-** **:** %s\r\n" % name
        else:
            year, month, day, hour, minute = gui_driver.local_fields(path)[:5]
            text += "%13s %4d-%02d-%02d %02d:%02d %s\r\n" % (size, year, month, day, hour,
                                                             minute, name)
        if len(text) > LIST_CUT_POSITION:
            text += "...\r\n"
            writing = False
    return text + "\r\n%13s Bytes %s" % (total, TOTAL_WORDS)


def set_installer_index(exe, index):
    """Writes the installer index into the archive header of a packed stub and renews the
    header checksum (the sum of the body's 64-bit little-endian words)."""
    offset = os.path.getsize(gui_driver.STUB)
    with open(exe, "r+b") as f:
        f.seek(offset)
        magic, length = struct.unpack("<4sI", f.read(8))
        assert magic == b"AFI3", magic
        f.seek(offset + HEADER_PREAMBLE_SIZE)
        body = bytearray(f.read(length))
        body[INSTALLER_INDEX_OFFSET:INSTALLER_INDEX_OFFSET + 4] = struct.pack("<i", index)
        checksum = sum(struct.unpack("<%dQ" % (length // 8), body)) % 2 ** 64
        f.seek(offset + CHECKSUM_OFFSET)
        f.write(struct.pack("<Q", checksum))
        f.seek(offset + HEADER_PREAMBLE_SIZE)
        f.write(body)


def after_name(data, position):
    """The position behind a template's name field: an ordinal, or UTF-16 text and its
    terminating zero (an empty name is the zero alone)."""
    if struct.unpack_from("<H", data, position)[0] == ORDINAL_MARK:
        return position + ORDINAL_NAME_SIZE
    while struct.unpack_from("<H", data, position)[0] != 0:
        position += 2
    return position + 2


def set_main_dialog_face(exe, face):
    """Gives the main dialog's template in the packed stub a shorter face name, in place: the
    controls move up by whole 32-bit words and the template ends in zeros, so that the stub
    keeps its size and the archive its offset."""
    with open(exe, "rb") as f:
        data = bytearray(f.read())
    rva, section_rva, raw_pointer = STAMP.resource_section(data)
    base = raw_pointer + (rva - section_rva)
    by_type = STAMP.find_entry(data, base, 0, RT_DIALOG) & 0x7FFFFFFF
    by_name = STAMP.find_entry(data, base, by_type, MAIN_DIALOG_ID) & 0x7FFFFFFF
    leaf = STAMP.find_entry(data, base, by_name, STAMP.LANGUAGE_US_ENGLISH)
    data_rva, size = struct.unpack_from("<II", data, base + leaf)
    start = raw_pointer + (data_rva - section_rva)
    position = start + TEMPLATE_HEADER_SIZE
    for _ in ["menu", "class", "title"]:
        position = after_name(data, position)
    face_start = position + POINT_SIZE_SIZE

    def aligned(end):
        return start + (end - start + 3) // 4 * 4

    controls = aligned(after_name(data, face_start))
    name = face.encode("utf-16-le") + b"\0\0"
    moved = aligned(face_start + len(name))
    if moved > controls:
        raise ValueError("the face name cannot grow in place")
    rest = data[controls:start + size]
    template = name.ljust(moved - face_start, b"\0") + rest
    data[face_start:start + size] = template.ljust(start + size - face_start, b"\0")
    with open(exe, "wb") as f:
        f.write(data)


def local_time(year, month, day, hour, minute, second):
    return time.mktime((year, month, day, hour, minute, second, 0, 0, -1))


def switch_to(view):
    """Presses a view button and waits until the switch is done: the button disabled and
    the focus back on Expand, which the dialog sets last."""
    return ["press:%d" % view, expect("state:%d" % view, DISABLED), expect("focus", "1")]


class MainDialogTest(gui_driver.GuiTestCase):
    def pack_with_text(self, *options):
        self.write("source/readme.txt", b"The information text.\r\nSecond line.\r\n")
        self.write("source/setup.exe", b"MZ not run here")
        return self.pack([self.path("source")], *options)

    def test_product_and_version_lines(self):
        for product, version in [("Drovex Demo Suite", "Version 3.0 (build 7)"), ("", "")]:
            with self.subTest(product=product, version=version):
                exe = self.pack_with_text("--product", product, "--version-line", version)
                run = self.drive(exe, ["wait:" + MAIN, "caption", "text:1021", "text:1024",
                                       "rect", "screen", "press:2"]).check()
                self.assertEqual(run.value("caption"), MAIN)
                self.assertCentred(run.value("rect"), run.value("screen"))
                self.assertEqual(run.value("text:1021"), product)
                self.assertEqual(run.value("text:1024"), version)

    def test_install_button_only_with_an_installer(self):
        for options, expected in [([], "enabled=1 visible=0"),
                                  (["--installer", "setup.exe"], ENABLED)]:
            with self.subTest(options=options):
                exe = self.pack_with_text(*options)
                run = self.drive(exe, ["wait:" + MAIN, "state:1022", "press:2"]).check()
                self.assertEqual(run.value("state:1022"), expected)

    def test_install_button_only_for_an_installer_index_inside_the_catalogue(self):
        # The builder writes only indices of members, so the header of an archive of two
        # members is changed afterwards: index 1 names setup.exe, index 2 no member, and an
        # index that names no member offers nothing to install.
        for index, expected in [(0, ENABLED), (1, ENABLED), (2, "enabled=1 visible=0"),
                                (99, "enabled=1 visible=0")]:
            with self.subTest(index=index):
                exe = self.pack_with_text()
                set_installer_index(exe, index)
                run = self.drive(exe, ["wait:" + MAIN, "state:1022", "press:2"]).check()
                self.assertEqual(run.value("state:1022"), expected)

    def test_hidden_install_button_cannot_be_pressed(self):
        exe = self.pack_with_text()
        run = self.drive(exe, ["wait:" + MAIN, "press:1022"])
        self.assertEqual(run.error, "refused to press 1022: the button is hidden")

    def test_switching_views(self):
        source = self.folder("source")
        exe = self.pack_with_text("--info", "readme.txt")
        information = "The information text.\r\nSecond line.\r\n"
        listing = expected_list(source)
        steps = ["wait:" + MAIN, "state:1016", "state:1017", "focus", "text:1026"]
        for view in [DETAILED_LIST, INFORMATION, DETAILED_LIST]:
            steps += switch_to(view) + ["state:1016", "state:1017", "text:1026"]
        # Enter presses Expand, where every switch leaves the focus.
        steps += ["key:enter", "waitchild:" + BROWSER_TITLE, "press:2", "wait:" + MAIN,
                  "press:2"]
        run = self.drive(exe, steps).check()
        self.assertEqual(run.value("focus"), "1")
        self.assertEqual(run.values("state:1016"), [DISABLED, ENABLED, DISABLED, ENABLED])
        self.assertEqual(run.values("state:1017"), [ENABLED, DISABLED, ENABLED, DISABLED])
        self.assertEqual(run.values("text:1026"), [information, listing, information, listing])
        self.assertEqual(run.exit_code, -1)

    def test_without_information_text_the_list_is_shown(self):
        source = self.folder("source")
        exe = self.pack_with_text()
        run = self.drive(exe, ["wait:" + MAIN, "state:1016", "state:1017", "focus",
                               "text:1026", "press:2"]).check()
        self.assertEqual(run.value("state:1016"), DISABLED)
        self.assertEqual(run.value("state:1017"), DISABLED)
        self.assertEqual(run.value("focus"), "1")
        self.assertEqual(run.value("text:1026"), expected_list(source))

    def test_information_text_by_language(self):
        self.write("source/default.txt", b"Default text.")
        self.write("source/japanese.txt", b"Japanese slot text.")
        # (language field, locale of the run, text shown)
        cases = [
            (0, JAPANESE, "Japanese slot text."),
            (0, NOT_JAPANESE, "Default text."),
            (17, NOT_JAPANESE, "Japanese slot text."),
            (9, JAPANESE, "Default text."),
            (0x411, JAPANESE, "Default text."),
        ]
        for language, locale, shown in cases:
            with self.subTest(language=language, locale=locale):
                exe = self.pack([self.path("source")], "--info", "default.txt", "--info-ja",
                                "japanese.txt", "--language", str(language))
                run = self.drive(exe, ["wait:" + MAIN, "text:1026", "press:2"],
                                 env_extra={"LC_ALL": locale}).check()
                self.assertEqual(run.value("text:1026"), shown)

    def test_japanese_slot_without_text_falls_back(self):
        self.write("source/default.txt", b"Default text.")
        exe = self.pack([self.path("source")], "--info", "default.txt")
        run = self.drive(exe, ["wait:" + MAIN, "text:1026", "press:2"],
                         env_extra={"LC_ALL": JAPANESE}).check()
        self.assertEqual(run.value("text:1026"), "Default text.")

    def test_japanese_text_in_code_page_932(self):
        japanese = "日本語の説明文です。\r\n"
        self.write("source/default.txt", b"Default text.")
        self.write("source/japanese.txt", japanese.encode("cp932"))
        # The text is code page 932 already: stored as it is.
        exe = self.pack([self.path("source")], "--info", "default.txt", "--info-ja",
                        "japanese.txt", "--info-encoding", "raw")
        run = self.drive(exe, ["wait:" + MAIN, "text:1026", "press:2"],
                         env_extra={"LC_ALL": JAPANESE}).check()
        self.assertEqual(run.value("text:1026"), japanese)

    def test_text_area_has_the_fixed_pitch_font(self):
        exe = self.pack_with_text("--info", "readme.txt")
        for locale in [NOT_JAPANESE, JAPANESE]:
            with self.subTest(locale=locale):
                run = self.drive(exe, ["wait:" + MAIN, "font:1", "font:1026", "press:2"],
                                 env_extra={"LC_ALL": locale}).check()
                self.assertEqual(run.value("font:1"), "MS Sans Serif")
                self.assertEqual(run.value("font:1026"), "Courier New")

    def test_the_japanese_proportional_face_gives_its_fixed_pitch_sibling(self):
        # A main dialog in the Japanese proportional Gothic face, run in the Japanese code
        # page: the text area takes the fixed-pitch Gothic face.
        exe = self.pack_with_text("--info", "readme.txt")
        set_main_dialog_face(exe, PROPORTIONAL_GOTHIC)
        run = self.drive(exe, ["wait:" + MAIN, "font:1", "font:1026", "text:1026", "press:2"],
                         env_extra={"LC_ALL": JAPANESE}).check()
        self.assertEqual(run.value("font:1"), PROPORTIONAL_GOTHIC)
        self.assertEqual(run.value("font:1026"), FIXED_GOTHIC)
        self.assertEqual(run.value("text:1026"), "The information text.\r\nSecond line.\r\n")
        self.assertEqual(run.exit_code, -1)

    def test_detailed_list_of_a_small_archive(self):
        source = self.folder("source")
        self.write("source/readme.txt", b"x" * 1234, mtime=local_time(2008, 3, 5, 14, 7, 9))
        self.write("source/empty.dat", b"", mtime=local_time(2006, 1, 2, 3, 4, 5))
        self.write("source/Sub Folder/inner.bin", bytes(5),
                   mtime=local_time(1999, 12, 31, 23, 59, 59))
        self.folder("source/Sub Folder/deeper")
        exe = self.pack([source])
        run = self.drive(exe, ["wait:" + MAIN, "text:1026", "press:2"]).check()
        listing = run.value("text:1026")
        self.assertEqual(listing, expected_list(source))
        # The expected text above follows the same rules; pin a few lines as they must read.
        self.assertTrue(listing.startswith("5 File(s)\r\n"))
        self.assertIn("\r\n         1234 2008-03-05 14:07 readme.txt\r\n", listing)
        self.assertIn("\r\n        <DIR> ****-**-** **:** Sub Folder\\deeper\r\n", listing)
        self.assertTrue(listing.endswith(
            "\r\n\r\n         1239 Bytes free disk space required for expansion."))

    def test_detailed_list_of_a_large_archive_is_cut(self):
        source = self.folder("source")
        stamp = local_time(2010, 6, 7, 8, 9, 10)
        for i in range(300):
            self.write("source/member-%03d-%s.txt" % (i, "long-name-" * 10), b"z" * (i % 7),
                       mtime=stamp)
        exe = self.pack([source])
        run = self.drive(exe, ["wait:" + MAIN, "text:1026", "press:2"]).check()
        listing = run.value("text:1026")
        self.assertEqual(listing, expected_list(source))
        self.assertIn("...\r\n\r\n", listing)
        self.assertNotIn("member-299", listing)
        self.assertTrue(listing.endswith("%13s Bytes %s" % (sum(i % 7 for i in range(300)),
                                                            TOTAL_WORDS)))


if __name__ == "__main__":
    unittest.main()
