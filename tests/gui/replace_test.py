"""The replace confirmation of an interactive run into a folder that already holds files of
the archive: the path and the two comparison lines, and what each answer does to this file,
to the later questions and to the run."""
import os
import time
import unittest

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
BROWSER_TITLE = "Target directory"
QUESTION = "Confirm File Replace"
MESSAGE = "Oxbelt 2"
MEMBER_TIME = (2006, 1, 2, 3, 4, 5)
EXISTING_TIME = (2008, 3, 5, 14, 7, 9)
EXISTING_SIZE = 1234
NEW, OLD = "member", "existing"


def local_time(fields):
    return time.mktime(fields + (0, 0, -1))


def comparison_line(size, fields):
    return "%13s Bytes %04d-%02d-%02d %02d:%02d:%02d" % ((size,) + fields)


class ReplaceConfirmationTest(gui_driver.GuiTestCase):
    def setUp(self):
        super().setUp()
        stamp = local_time(MEMBER_TIME)
        self.write("source/a-first.txt", b"first member\r\n", mtime=stamp)
        self.write("source/data.bin", b"D" * 3000, mtime=stamp)
        self.write("source/more.bin", b"M" * 200, mtime=stamp)
        self.write("source/z-last.txt", b"last member\r\n", mtime=stamp)

    def prepare_target(self, name="target"):
        """A new folder that holds the two older files of 1234 bytes."""
        target = self.folder(name)
        for member in ["data.bin", "more.bin"]:
            self.write(name + "/" + member, b"old " + b"." * (EXISTING_SIZE - 4),
                       mtime=local_time(EXISTING_TIME))
        return target

    def contents(self, target, name):
        path = os.path.join(target, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            data = f.read()
        return OLD if data.startswith(b"old ") else NEW

    def expand(self, exe, target, answers, ends_with_message):
        steps = ["wait:" + MAIN, "press:1", "waitchild:" + BROWSER_TITLE, "press:1"]
        for answer in answers:
            steps += ["wait:" + QUESTION, "text:1037", "text:1046", "text:1047", "rect",
                      "screen", answer, "closed"]
        if ends_with_message:
            steps += ["wait:" + MESSAGE, "text:-1", "press:1"]
        return self.drive(exe, steps, cwd=target).check()

    def test_the_question_compares_the_two_files(self):
        exe = self.pack([self.path("source")])
        target = self.prepare_target()
        run = self.expand(exe, target, ["press:2"], False)
        self.assertEqual(run.value("text:1037"), self.windows(target) + "\\data.bin")
        self.assertEqual(run.value("text:1046"), comparison_line(EXISTING_SIZE, EXISTING_TIME))
        self.assertEqual(run.value("text:1047"), comparison_line(3000, MEMBER_TIME))
        self.assertCentred(run.value("rect"), run.value("screen"))

    def test_compressed_member_shows_its_expanded_size(self):
        exe = self.pack([self.path("source")], "--compress")
        target = self.prepare_target()
        run = self.expand(exe, target, ["press:2"], False)
        self.assertEqual(run.value("text:1047"), comparison_line(3000, MEMBER_TIME))

    def test_answers(self):
        exe = self.pack([self.path("source")])
        # (answers to the questions as they come, data.bin and more.bin afterwards, exit)
        cases = [
            (["press:6", "press:6"], NEW, NEW, 0),
            (["key:enter", "press:7"], NEW, OLD, 0),
            (["press:7", "press:6"], OLD, NEW, 0),
            (["press:1036"], NEW, NEW, 0),
            (["press:2"], OLD, OLD, -1),
            (["key:escape"], OLD, OLD, -1),
            (["close"], OLD, OLD, -1),
        ]
        for number, (answers, data, more, exit_code) in enumerate(cases):
            with self.subTest(answers=answers):
                target = self.prepare_target("target-%d" % number)
                run = self.expand(exe, target, answers, exit_code == 0)
                self.assertEqual(run.values("text:1037"), [
                    self.windows(target) + "\\" + name
                    for name in ["data.bin", "more.bin"][:len(answers)]])
                self.assertEqual(self.contents(target, "a-first.txt"), NEW)
                self.assertEqual(self.contents(target, "data.bin"), data)
                self.assertEqual(self.contents(target, "more.bin"), more)
                # A cancelled run stops before the later members.
                self.assertEqual(self.contents(target, "z-last.txt"),
                                 NEW if exit_code == 0 else None)
                self.assertEqual(run.values("text:-1"),
                                 ["Expansion successful."] if exit_code == 0 else [])
                self.assertEqual(run.exit_code, exit_code)

    def test_a_file_gone_as_its_question_opens_counts_as_yes(self):
        # data.bin is deleted while its question is being made, before the question looks
        # at it: that question ends without being seen, and the member takes the file's
        # place; the question about more.bin comes as before.
        exe = self.pack([self.path("source")])
        target = self.prepare_target()
        gone = self.windows(os.path.join(target, "data.bin"))
        steps = ["wait:" + MAIN, "press:1", "waitchild:" + BROWSER_TITLE, "press:1",
                 "wait:" + QUESTION, "text:1037", "press:7", "closed",
                 "wait:" + MESSAGE, "text:-1", "press:1"]
        run = self.drive(exe, steps, cwd=target, fault=(QUESTION, "delete:" + gone)).check()
        self.assertEqual(run.value("text:1037"), self.windows(target) + "\\more.bin")
        self.assertEqual(run.value("text:-1"), "Expansion successful.")
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(self.contents(target, "data.bin"), NEW)
        self.assertEqual(self.contents(target, "more.bin"), OLD)
        self.assertEqual(self.contents(target, "z-last.txt"), NEW)


if __name__ == "__main__":
    unittest.main()
