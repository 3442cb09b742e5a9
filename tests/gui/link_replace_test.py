"""Links that stand at members' paths in an interactive run. A link where a file member goes is
an existing file for the replace question: No keeps it, Yes removes the link itself and never
writes through it or touches what it points to. A directory link where a directory member goes
stays and is followed, so the files in the folder it leads to are asked about like any other.

Wine 8 shows a symbolic link to a file as the file itself, so such a link is asked about by
the file's size and time; it shows a link to a folder as a folder that is a reparse point, and
carries out the removal of that link on the folder it points to, which it refuses while that
folder holds anything."""
import os
import unittest

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
BROWSER_TITLE = "Target directory"
QUESTION = "Confirm File Replace"
MESSAGE = "Oxbelt 2"
YES, NO = "press:6", "press:7"
ERROR_DIR_NOT_EMPTY = 145


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(top):
    """Every file and folder below top, with the files' contents."""
    found = {}
    for folder, folders, files in os.walk(top):
        for name in folders:
            found[os.path.relpath(os.path.join(folder, name), top)] = None
        for name in files:
            found[os.path.relpath(os.path.join(folder, name), top)] = read(
                os.path.join(folder, name))
    return found


class LinkReplaceTest(gui_driver.GuiTestCase):
    def setUp(self):
        super().setUp()
        self.write("source/a.txt", b"member a")
        self.write("source/b.txt", b"member b")
        self.write("source/folder/inner.txt", b"member inner")
        self.write("source/z.txt", b"member z")
        self.exe = self.pack([self.path("source")])

    def prepare_target(self, name):
        """A target whose a.txt is a link to a full folder, b.txt a link to a file and folder
        a link to a folder that holds an older inner.txt; all of them outside the target."""
        target = self.folder(name)
        outside = self.folder(name + "-outside")
        self.write(name + "-outside/full/keep.txt", b"kept in the folder")
        self.write(name + "-outside/file.txt", b"the linked file")
        self.write(name + "-outside/moved/inner.txt", b"older inner")
        self.write(name + "-outside/moved/keep.txt", b"kept in the moved folder")
        os.symlink(os.path.join(outside, "full"), os.path.join(target, "a.txt"))
        os.symlink(os.path.join(outside, "file.txt"), os.path.join(target, "b.txt"))
        os.symlink(os.path.join(outside, "moved"), os.path.join(target, "folder"))
        return target, outside

    def expand(self, target, answers, *at_the_end):
        steps = ["wait:" + MAIN, "press:1", "waitchild:" + BROWSER_TITLE, "press:1"]
        for answer in answers:
            steps += ["wait:" + QUESTION, "text:1037", answer, "closed"]
        steps += ["wait:" + MESSAGE, "text:-1", *at_the_end, "press:1"]
        return self.drive(self.exe, steps, cwd=target).check()

    def test_no_keeps_each_link_and_the_linked_folder_is_written_into(self):
        target, outside = self.prepare_target("target")
        run = self.expand(target, [NO, NO, YES])
        # The folder link raised no question of its own; the file behind it did.
        self.assertEqual(run.values("text:1037"), [
            self.windows(target) + "\\" + name for name in ["a.txt", "b.txt", "folder\\inner.txt"]])
        self.assertEqual(run.value("text:-1"), "Expansion successful.")
        self.assertEqual(run.exit_code, 0)
        for name in ["a.txt", "b.txt", "folder"]:
            self.assertTrue(os.path.islink(os.path.join(target, name)), name)
        self.assertEqual(tree(outside), {
            "full": None, os.path.join("full", "keep.txt"): b"kept in the folder",
            "file.txt": b"the linked file",
            "moved": None, os.path.join("moved", "inner.txt"): b"member inner",
            os.path.join("moved", "keep.txt"): b"kept in the moved folder"})
        self.assertEqual(read(os.path.join(target, "z.txt")), b"member z")

    def test_yes_removes_the_link_and_never_what_it_points_to(self):
        target, outside = self.prepare_target("target")
        # Wine's removal of the link reaches the full folder it points to and is refused, so
        # the run ends there, naming the link; the platform's own removal takes the link
        # alone, and the member then takes its place.
        run = self.expand(target, [YES], "systemtext:%d" % ERROR_DIR_NOT_EMPTY)
        self.assertEqual(run.value("text:1037"), self.windows(target) + "\\a.txt")
        self.assertEqual(tree(os.path.join(outside, "full")), {"keep.txt": b"kept in the folder"})
        link = os.path.join(target, "a.txt")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(run.value("text:-1"), "Expansion unsuccessful.(%d)\n%s%s" % (
            ERROR_DIR_NOT_EMPTY, run.value("systemtext:%d" % ERROR_DIR_NOT_EMPTY),
            self.windows(target) + "\\a.txt"))
        self.assertEqual(run.exit_code, 3)
        # Nothing after the failure was written.
        self.assertFalse(os.path.exists(os.path.join(target, "z.txt")))


if __name__ == "__main__":
    unittest.main()
