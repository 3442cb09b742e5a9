"""Interactive runs from end to end: the main dialog, the folder browser on the current
directory, the progress dialog and the final message, and the ways out of the main dialog;
also the broken-archive message that every kind of run shows."""
import os
import unittest

import gui_driver
from gui_driver import expect, setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
MESSAGE = "Oxbelt 2"
BROWSER_TITLE = "Target directory"
ERROR_FILENAME_EXCED_RANGE = 206
# The longest folder name that leaves room in a path for the backslash behind it.
LONGEST_TARGET = 258
# A folder's name in a path, at most this long: the platform's limit is 255.
COMPONENT_LENGTH = 200


class InteractiveRunTest(gui_driver.GuiTestCase):
    def make_sources(self):
        source = self.folder("source")
        self.write("source/readme.txt", b"Read me first.\r\n")
        self.write("source/docs/guide.txt", b"A guide.\r\n" * 50)
        self.write("source/docs/empty.dat", b"")
        self.write("source/data/table.bin", bytes(range(256)) * 40)
        return source

    def test_expand_into_the_current_directory(self):
        source = self.make_sources()
        exe = self.pack([source], "--product", "Product", "--info", "readme.txt")
        target = self.folder("target")
        run = self.drive(exe, [
            "wait:" + MAIN, "press:1",
            "waitchild:" + BROWSER_TITLE, "press:1",
            "wait:" + MESSAGE, "text:-1", "caption", "icon", "press:1",
        ], cwd=target).check()
        self.assertEqual(run.value("text:-1"), "Expansion successful.")
        self.assertEqual(run.value("caption"), "Oxbelt 2")
        self.assertEqual(run.value("icon"), "0")
        self.assertEqual(run.exit_code, 0)
        self.assertTreeEqual(source, target)

    def test_enter_on_the_main_dialog_expands(self):
        source = self.make_sources()
        exe = self.pack([source])
        target = self.folder("target")
        run = self.drive(exe, [
            "wait:" + MAIN, "focus", "key:enter",
            "waitchild:" + BROWSER_TITLE, "key:enter",
            "wait:" + MESSAGE, "text:-1", "key:enter",
        ], cwd=target).check()
        self.assertEqual(run.value("focus"), "1")
        self.assertEqual(run.value("text:-1"), "Expansion successful.")
        self.assertEqual(run.exit_code, 0)
        self.assertTreeEqual(source, target)

    def test_cancelled_browser_leads_back_to_the_main_dialog(self):
        source = self.make_sources()
        exe = self.pack([source], "--info", "readme.txt")
        target = self.folder("target")
        run = self.drive(exe, [
            "wait:" + MAIN, "press:1017", expect("state:1017", "enabled=0 visible=1"),
            "press:1",
            "waitchild:" + BROWSER_TITLE, "press:2",
            # Each opening starts again on the information view.
            "wait:" + MAIN, "state:1016", "state:1017", "text:1026", "focus",
            "press:2",
        ], cwd=target).check()
        self.assertEqual(run.value("state:1016"), "enabled=0 visible=1")
        self.assertEqual(run.value("state:1017"), "enabled=1 visible=1")
        self.assertEqual(run.value("text:1026"), "Read me first.\r\n")
        self.assertEqual(run.value("focus"), "1")
        # No message: a box would keep the stub running and the driver would report it.
        self.assertEqual(run.exit_code, -1)
        self.assertEqual(os.listdir(target), [])

    def deep_folder(self, length):
        """A new folder whose Windows path is exactly length characters long."""
        path = self.folder("deep-%d" % length)
        while len(self.windows(path)) < length:
            room = length - len(self.windows(path)) - 1
            path = self.folder(path, "d" * min(room, COMPONENT_LENGTH))
        return path

    def test_a_folder_without_room_for_the_backslash_is_refused(self):
        # The program starts in the folder's short form, which the browser opens on; OK then
        # gives the folder's full path.
        self.write("source/a.txt", b"a member")
        exe = self.pack([self.path("source")])
        chosen = self.deep_folder(LONGEST_TARGET)
        accepted = ["wait:" + MAIN, "press:1", "waitchild:" + BROWSER_TITLE, "press:1",
                    "wait:" + MESSAGE, "text:-1", "press:1",
                    "systemtext:%d" % ERROR_FILENAME_EXCED_RANGE]
        run = self.drive(exe, accepted, cwd=chosen, short_cwd=True).check()
        # Chosen: the member's path is then too long, which only the run finds.
        self.assertEqual(run.value("text:-1"), "Expansion unsuccessful.(%d)\n%sa.txt" % (
            ERROR_FILENAME_EXCED_RANGE,
            run.value("systemtext:%d" % ERROR_FILENAME_EXCED_RANGE)))
        self.assertEqual(run.exit_code, 3)
        refused = self.deep_folder(LONGEST_TARGET + 1)
        run = self.drive(exe, ["wait:" + MAIN, "press:1", "waitchild:" + BROWSER_TITLE,
                               "press:1", "closed", "wait:" + MAIN, "press:2"],
                         cwd=refused, short_cwd=True).check()
        self.assertEqual(run.exit_code, -1)
        self.assertEqual(os.listdir(refused), [])

    def test_every_way_out_of_the_main_dialog_cancels(self):
        exe = self.pack([self.make_sources()])
        for way_out in ["press:2", "key:escape", "close"]:
            with self.subTest(way_out=way_out):
                cwd = self.folder("cwd-" + way_out.replace(":", "-"))
                run = self.drive(exe, ["wait:" + MAIN, way_out], cwd=cwd).check()
                self.assertEqual(run.exit_code, -1)
                self.assertEqual(os.listdir(cwd), [])

    def test_failed_extraction_is_reported(self):
        self.write("source/a-first.txt", b"written before the failure\r\n")
        # Together with the target folder's path the name is too long for a path.
        long_name = "n" * 200
        self.write("source/" + long_name, b"never written")
        exe = self.pack([self.path("source")])
        target = self.folder("target")
        run = self.drive(exe, [
            "wait:" + MAIN, "press:1", "waitchild:" + BROWSER_TITLE, "press:1",
            "wait:" + MESSAGE, "text:-1", "icon", "press:1",
        ], cwd=target).check()
        # A system error code other than 0, its text and the name.
        self.assertRegex(run.value("text:-1"), r"^Expansion unsuccessful\.\([1-9]\d*\)\n")
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.exit_code, 3)
        self.assertEqual(os.listdir(target), ["a-first.txt"])

    def test_broken_archive_is_reported_even_with_a_target_directory(self):
        exe = self.pack([self.make_sources()])
        with open(exe, "rb") as f:
            whole = f.read()
        # Cut into the member records: the header still reads, the catalogue does not.
        broken = self.path("broken.exe")
        with open(broken, "wb") as f:
            f.write(whole[:len(whole) - 700])
        target = self.folder("target")
        run = self.drive(broken, ["wait:" + MESSAGE, "text:-1", "caption", "icon", "press:1"],
                         arguments="-D" + self.windows(target)).check()
        self.assertEqual(run.value("text:-1"), "This file is broken.")
        self.assertEqual(run.value("caption"), "Oxbelt 2")
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.exit_code, 1)
        self.assertEqual(os.listdir(target), [])


if __name__ == "__main__":
    unittest.main()
