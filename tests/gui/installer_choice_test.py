"""The installer choice: an installer index that names a folder, or is negative other than -1,
is no installer. -I is then an invalid option, reported by the stub's own message alone (no
file-manager window, no other window of any process), and the main dialog offers no Install."""
import os
import struct
import unittest

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
MESSAGE = "Oxbelt 2"
INVALID_OPTION = "Specified option is invalid."
INVALID_OPTION_EXIT = 2
HIDDEN = "enabled=1 visible=0"
SHOWN = "enabled=1 visible=1"
# A window that should not be there keeps the run waiting; it must fail soon.
RUN_TIMEOUT_SECONDS = 30
# The archive header: a preamble of magic, body length and checksum, then the body.
HEADER_PREAMBLE_SIZE = 16
CHECKSUM_OFFSET = 8
INSTALLER_INDEX_OFFSET = 52
# The members in the builder's order: a folder comes before its contents.
FOLDER_INDEX = 0
SETUP_INDEX = 3


def set_installer_index(exe, index):
    """Writes the installer index into the archive header and renews the header checksum."""
    offset = os.path.getsize(gui_driver.STUB)
    with open(exe, "r+b") as f:
        f.seek(offset)
        magic, length = struct.unpack("<4sI", f.read(8))
        assert magic == b"AFI3", magic
        body = bytearray(f.read(8 + length)[8:])
        struct.pack_into("<i", body, INSTALLER_INDEX_OFFSET, index)
        f.seek(offset + CHECKSUM_OFFSET)
        f.write(struct.pack("<Q", sum(struct.unpack("<%dQ" % (length // 8), body)) % 2 ** 64))
        f.write(body)


class InstallerChoiceTest(gui_driver.GuiTestCase):
    def pack_with_index(self, index):
        """An archive whose installer index is the given one: docs (a folder), docs\\guide.txt,
        readme.txt, setup.exe."""
        self.write("source/docs/guide.txt", b"A guide.\r\n")
        self.write("source/readme.txt", b"Read me.\r\n")
        self.write("source/setup.exe", b"MZ not run here")
        exe = self.pack([self.path("source")], "--installer", "setup.exe", "--info",
                        "readme.txt", name="index%d.exe" % index)
        set_installer_index(exe, index)
        return exe

    def test_install_run_on_an_index_that_is_no_installer_is_an_invalid_option(self):
        for index in [-2, FOLDER_INDEX]:
            with self.subTest(index=index):
                exe = self.pack_with_index(index)
                run = self.drive(exe, ["wait:" + MESSAGE, "text:-1", "press:1", "ended",
                                       "appeared"], arguments="-I",
                                 timeout=RUN_TIMEOUT_SECONDS).check()
                self.assertEqual(run.exit_code, INVALID_OPTION_EXIT)
                self.assertTrue(run.value("text:-1").startswith(INVALID_OPTION),
                                run.value("text:-1"))
                # The invalid option's message, which every mode shows, is the only window.
                self.assertEqual(run.value("appeared"), "program " + MESSAGE, run.describe())

    def test_main_dialog_offers_install_only_for_a_file_member(self):
        for index, expected in [(-2, HIDDEN), (FOLDER_INDEX, HIDDEN), (SETUP_INDEX, SHOWN)]:
            with self.subTest(index=index):
                exe = self.pack_with_index(index)
                run = self.drive(exe, ["wait:" + MAIN, "state:1022", "press:2"],
                                 timeout=RUN_TIMEOUT_SECONDS).check()
                self.assertEqual(run.value("state:1022"), expected)


if __name__ == "__main__":
    unittest.main()
