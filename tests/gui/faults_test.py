"""Interactive runs that fail part way: a replace question or a progress dialog that the
system cannot show, a worker thread it cannot start, a shell allocator it cannot give, and a
target folder on a disk that fills up. Each ends with the final message naming the platform's
reason and the object concerned, and leaves no file replaced without an answer and no member
cut short; without the allocator the main dialog comes back."""
import os
import subprocess
import unittest

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
BROWSER_TITLE = "Target directory"
QUESTION = "Confirm File Replace"
PROGRESS = "Now Expanding..."
MESSAGE = "Oxbelt 2"
ERROR_DISK_FULL = 112
ERROR_NOT_ENOUGH_MEMORY = 8
ERROR_ALREADY_EXISTS = 183
# A small disk of its own for the target folder: the members below fill it part way through
# one of the stub's writes, which takes only part of its bytes; the next write names the cause.
DISK_SIZE = "1m"
MEMBER_SIZE = 400 * 1024


class InteractiveFaultsTest(gui_driver.GuiTestCase):
    def expand_steps(self, *middle):
        """Expand into the current folder, then whatever comes, then the final message."""
        return ["wait:" + MAIN, "press:1", "waitchild:" + BROWSER_TITLE, "press:1", *middle,
                "wait:" + MESSAGE, "text:-1", "icon", "press:1"]

    def test_a_replace_question_that_cannot_be_shown_leaves_the_file(self):
        self.write("source/a.txt", b"first member")
        self.write("source/b.txt", b"new data")
        self.write("source/c.txt", b"last member")
        exe = self.pack([self.path("source")])
        target = self.folder("target")
        self.write("target/b.txt", b"old data that must stay")
        run = self.drive(exe, self.expand_steps(), cwd=target, refuse=QUESTION).check()
        message = run.value("text:-1")
        # The run failed at the question, naming the file it would have replaced.
        self.assertRegex(message, r"^Expansion unsuccessful\.\((\d+)\)\n")
        self.assertNotRegex(message, r"^Expansion unsuccessful\.\(0\)")
        self.assertTrue(message.endswith(self.windows(target) + "\\b.txt"), message)
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.exit_code, 3)
        with open(os.path.join(target, "b.txt"), "rb") as f:
            self.assertEqual(f.read(), b"old data that must stay")
        self.assertEqual(sorted(os.listdir(target)), ["a.txt", "b.txt"])

    def test_a_progress_dialog_that_cannot_be_shown_is_a_failure(self):
        self.write("source/a.txt", b"a member")
        exe = self.pack([self.path("source")])
        target = self.folder("target")
        run = self.drive(exe, self.expand_steps(), cwd=target, refuse=PROGRESS).check()
        self.assertRegex(run.value("text:-1"), r"^Expansion unsuccessful\.\([1-9]\d*\)\n")
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.exit_code, 3)
        self.assertEqual(os.listdir(target), [])

    def test_an_install_whose_progress_dialog_cannot_be_shown_removes_its_folder(self):
        self.write("source/setup.exe", b"never started")
        exe = self.pack([self.path("source")], "--installer", "setup.exe")
        temporary = self.folder("tmp")
        settings = {"TMP": self.windows(temporary), "TEMP": self.windows(temporary)}
        run = self.drive(exe, ["wait:" + MAIN, "press:1022", "wait:" + MESSAGE, "text:-1",
                               "press:1"], windows_env=settings, refuse=PROGRESS).check()
        self.assertRegex(run.value("text:-1"), r"^Expansion unsuccessful\.\([1-9]\d*\)\n")
        self.assertEqual(run.exit_code, 3)
        self.assertEqual(os.listdir(temporary), [])

    def test_a_worker_thread_that_cannot_be_started_is_a_failure_with_its_code(self):
        self.write("source/a.txt", b"a member")
        exe = self.pack([self.path("source")])
        target = self.folder("target")
        refused = "nothread:%d" % ERROR_NOT_ENOUGH_MEMORY
        run = self.drive(exe, self.expand_steps("systemtext:%d" % ERROR_NOT_ENOUGH_MEMORY),
                         cwd=target, fault=(PROGRESS, refused)).check()
        self.assertEqual(run.value("text:-1"), "Expansion unsuccessful.(%d)\n%s" % (
            ERROR_NOT_ENOUGH_MEMORY, run.value("systemtext:%d" % ERROR_NOT_ENOUGH_MEMORY)))
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.exit_code, 3)
        self.assertEqual(os.listdir(target), [])

    def test_without_the_shell_allocator_the_main_dialog_comes_back(self):
        self.write("source/a.txt", b"a member")
        exe = self.pack([self.path("source")])
        target = self.folder("target")
        run = self.drive(exe, ["wait:" + MAIN, "press:1", "closed", "wait:" + MAIN, "appeared",
                               "press:2"], cwd=target, fault=(MAIN, "nomalloc")).check()
        # Expand showed no browser and no message: only the main dialog, twice.
        self.assertEqual(run.value("appeared"), "program %s | program %s" % (MAIN, MAIN))
        self.assertEqual(run.exit_code, -1)
        self.assertEqual(os.listdir(target), [])

    def test_an_object_of_the_other_kind_in_the_way_is_named(self):
        self.write("source/a.txt", b"first member")
        self.write("source/b.txt", b"a file member")
        self.write("source/folder/inner.txt", b"below a directory member")
        exe = self.pack([self.path("source")])
        # (what stands in the way, at which member's path)
        cases = [("directory", "b.txt"), ("file", "folder")]
        for kind, name in cases:
            with self.subTest(kind=kind):
                target = self.folder("target-" + kind)
                if kind == "directory":
                    self.folder("target-" + kind, name)
                else:
                    self.write("target-%s/%s" % (kind, name), b"a file where a folder goes")
                run = self.drive(exe, self.expand_steps("systemtext:%d" % ERROR_ALREADY_EXISTS),
                                 cwd=target).check()
                self.assertEqual(run.value("text:-1"), "Expansion unsuccessful.(%d)\n%s%s" % (
                    ERROR_ALREADY_EXISTS, run.value("systemtext:%d" % ERROR_ALREADY_EXISTS),
                    self.windows(target) + "\\" + name))
                self.assertEqual(run.exit_code, 3)

    def mount_small_disk(self, folder):
        os.makedirs(folder)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + DISK_SIZE, "tmpfs", folder],
                       check=True, capture_output=True)
        self.addCleanup(subprocess.run, ["umount", folder], check=True, capture_output=True)

    def test_a_full_disk_names_the_platforms_reason_and_leaves_no_member_cut_short(self):
        for options in ([], ["--compress"]):
            with self.subTest(options=options):
                name = "source%d" % len(options)
                # Three members of which the third no longer fits: random data is stored, a
                # repeated line is stored compressed and expanded onto the disk.
                def data(seed):
                    if options:
                        return (b"line %d of a member\r\n" % seed) * (MEMBER_SIZE // 20)
                    return os.urandom(MEMBER_SIZE)
                members = {"a.bin": data(1), "b.bin": data(2), "c.bin": data(3)}
                for member, data in members.items():
                    self.write(name + "/" + member, data)
                exe = self.pack([self.path(name)], *options, name=name + ".exe")
                target = self.path("disk%d" % len(options))
                self.mount_small_disk(target)
                run = self.drive(exe, self.expand_steps() + ["systemtext:%d" % ERROR_DISK_FULL],
                                 cwd=target).check()
                message = run.value("text:-1")
                full_name = self.windows(target) + "\\c.bin"
                if options:
                    # The platform's LZ library reports its own write error.
                    self.assertEqual(message, "Expansion unsuccessful.(-4)\n"
                                     "Cannot write the expanded file." + full_name)
                else:
                    disk_full = run.value("systemtext:%d" % ERROR_DISK_FULL)
                    self.assertNotEqual(disk_full, "")
                    self.assertEqual(message, "Expansion unsuccessful.(%d)\n%s%s"
                                     % (ERROR_DISK_FULL, disk_full, full_name))
                self.assertEqual(run.exit_code, 3)
                # The members written before stay whole; the one cut short is gone.
                self.assertEqual(sorted(os.listdir(target)), ["a.bin", "b.bin"])
                for member in ["a.bin", "b.bin"]:
                    with open(os.path.join(target, member), "rb") as f:
                        self.assertEqual(f.read(), members[member])


if __name__ == "__main__":
    unittest.main()
