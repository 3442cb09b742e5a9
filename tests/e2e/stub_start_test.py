"""The stub alone and the stub with an archive behind it, started under Wine."""
import importlib.machinery
import importlib.util
import os
import re
import struct
import subprocess
import unittest

from drovex_e2e import (ROOT, RUN_LIMIT_SECONDS, STUB, WINE_RUN, StubTestCase, windows_path,
                        write_file)

# The script that stamps the stub's size into string 1 also knows where that string lies.
_STAMP_LOADER = importlib.machinery.SourceFileLoader(
    "stamp_size", os.path.join(ROOT, "scripts", "stamp-size"))
STAMP = importlib.util.module_from_spec(importlib.util.spec_from_loader("stamp_size",
                                                                         _STAMP_LOADER))
_STAMP_LOADER.exec_module(STAMP)
STRING_BLOCK_OF_STRING_ONE = 1
# A resource id that no string block has: string ids start at 1, in block 1.
UNUSED_BLOCK_ID = 0


def set_string_one(data, text):
    """Gives string 1 the text, at most as long as the five digits it holds."""
    offset, length = STAMP.string_one_offset(data)
    if len(text) > length:
        raise ValueError("string 1 cannot grow in place")
    struct.pack_into("<H", data, offset - 2, len(text))
    data[offset:offset + 2 * length] = text.encode("utf-16-le").ljust(2 * length, b"\0")


def lengthen_string_one(data, length):
    """Gives string 1 more characters than its five digits: the units behind them (the next
    strings' length words and texts) join it."""
    offset, _ = STAMP.string_one_offset(data)
    struct.pack_into("<H", data, offset - 2, length)


def non_digit_text(size):
    """Five characters that fold to size with a non-digit last: each character adds its
    distance from '0', so ':' and the letters after it add 10 and more."""
    return "%04d" % (size // 10 - 1) + chr(ord("0") + 10 + size % 10)


def unshown_character_text(size):
    """Five characters that fold to size with a character no single-byte code page shows in
    the tens place, which folds as '?' (15); the units place takes what is left over."""
    rest = size - 15 * 10
    head, units = divmod(rest, 100)
    if units >= 0x80 - ord("0"):
        head, units = head + 1, units - 100
    return "%03d" % head + "\u4e00" + chr(ord("0") + units)


# Wine's trace of a loaded module: the thread, then the module's path.
LOADED_MODULE = re.compile(r'^([0-9a-f]+):trace:loaddll:\w+ Loaded L"([^"]+)"', re.M)
WINDOW_LIBRARIES = {"user32.dll", "gdi32.dll", "shell32.dll"}


def modules_loaded_by(exe, *arguments):
    """Runs exe under Wine with its loads traced; the file names of the modules that the
    thread which loaded exe loaded, in lower case, and the exit status."""
    env = dict(os.environ, WINEDEBUG="+loaddll")
    env.pop("DISPLAY", None)
    done = subprocess.run([WINE_RUN, exe, *arguments], env=env, capture_output=True, text=True,
                          errors="replace", timeout=RUN_LIMIT_SECONDS)
    loads = LOADED_MODULE.findall(done.stderr)
    exe_name = os.path.basename(exe).lower()
    threads = [thread for thread, path in loads if path.lower().endswith("\\" + exe_name)]
    if not threads:
        raise AssertionError(f"no trace of {exe} being loaded: {done.stderr[-2000:]!r}")
    names = {path.replace("\\\\", "\\").split("\\")[-1].lower()
             for thread, path in loads if thread == threads[0]}
    return names, done.returncode


def remove_string_one(data):
    """Renames the string table block that holds string 1, so that the string is missing."""
    rva, section_rva, raw_pointer = STAMP.resource_section(data)
    base = raw_pointer + (rva - section_rva)
    by_type = STAMP.find_entry(data, base, 0, STAMP.RT_STRING) & 0x7FFFFFFF
    named, numbered = struct.unpack_from("<HH", data, base + by_type + 12)
    for i in range(named + numbered):
        entry = base + by_type + 16 + 8 * i
        if struct.unpack_from("<I", data, entry)[0] == STRING_BLOCK_OF_STRING_ONE:
            struct.pack_into("<I", data, entry, UNUSED_BLOCK_ID)
            return
    raise AssertionError("no string block 1")


class StubStartTest(StubTestCase):
    def test_stub_alone_is_a_broken_archive(self):
        self.assertEqual(self.run_stub(STUB), 1)

    def test_packed_archive_loads(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"alpha")
        write_file(os.path.join(source, "sub", "b.txt"), b"beta" * 1000)
        exe = self.pack([source], "--product", "Product", "--version-line", "1.0")
        target = os.path.join(self.scratch, "out")
        self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 0)
        self.assertEqual(open(os.path.join(target, "sub", "b.txt"), "rb").read(), b"beta" * 1000)

    def test_string_one_gives_the_archive_offset(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"alpha")
        with open(self.pack([source]), "rb") as f:
            packed = f.read()
        size = os.path.getsize(STUB)
        # A missing, empty or zero offset is a start-up failure; an offset where no archive
        # begins is a broken archive, which shows that the patched string is the one read.
        cases = [("missing", remove_string_one, -2),
                 ("empty", lambda data: set_string_one(data, ""), -2),
                 ("five zeros", lambda data: set_string_one(data, "00000"), -2),
                 ("one zero", lambda data: set_string_one(data, "0"), -2),
                 ("offset 1", lambda data: set_string_one(data, "00001"), 1),
                 ("the stub's size", lambda data: set_string_one(data, "%05d" % size), 0),
                 # Only the first five characters count, whatever the length word says.
                 ("six characters", lambda data: lengthen_string_one(data, 6), 0),
                 ("forty characters", lambda data: lengthen_string_one(data, 40), 0),
                 ("a non-digit", lambda data: set_string_one(data, non_digit_text(size)), 0),
                 ("a character no code page shows",
                  lambda data: set_string_one(data, unshown_character_text(size)), 0)]
        for label, patch, expected in cases:
            with self.subTest(label):
                data = bytearray(packed)
                patch(data)
                exe = os.path.join(self.scratch, label.replace(" ", "-").replace("'", "")
                                   + ".exe")
                with open(exe, "wb") as f:
                    f.write(data)
                target = os.path.join(self.scratch, "out-" + os.path.basename(exe))
                self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), expected)
                self.assertEqual(os.path.exists(os.path.join(target, "a.txt")), expected == 0)

    def test_window_libraries_load_only_when_a_run_needs_them(self):
        # A silent run that ends well shows nothing and needs neither windows nor the shell;
        # a run that ends with its message loads them.
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"alpha")
        exe = self.pack([source], "--compress")
        target = os.path.join(self.scratch, "out")
        cases = [("silent extraction", ["-D" + windows_path(target)], 0, set()),
                 ("invalid option", ["-Q"], None, WINDOW_LIBRARIES)]
        for label, arguments, status, expected in cases:
            with self.subTest(label):
                names, returncode = modules_loaded_by(exe, *arguments)
                self.assertIn("kernel32.dll", names)
                self.assertEqual(names & WINDOW_LIBRARIES, expected)
                if status is not None:
                    self.assertEqual(returncode, status)
        with open(os.path.join(target, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"alpha")

    def test_interactive_run_without_a_display_ends_as_cancelled(self):
        # Without a display no dialog can open; the run must end, not loop.
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"alpha")
        self.assertEqual(self.run_stub(self.pack([source])), -1)

    def test_archive_cut_short_is_broken(self):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "a.txt"), b"alpha" * 100)
        exe = self.pack([source])
        with open(exe, "r+b") as f:
            f.truncate(os.path.getsize(exe) - 20)
        self.assertEqual(self.run_stub(exe), 1)


if __name__ == "__main__":
    unittest.main()
