"""Install from the main dialog: no folder browser, the members extracted into a new folder in
the temporary directory, the installer started there with the archive's parameters, no final
message after a successful install, and the temporary folder removed afterwards."""
import os
import re
import shutil
import unittest

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
MESSAGE = "Oxbelt 2"
# The caption of the box in which Wine's shell reports a program it cannot start.
SHELL_ERROR = "Error"
PARAMETERS = "/quiet -x"
# The installer probe started with "hold SECONDS" keeps a file in its folder open that long
# after it has ended, past the stub's retry of the deletion.
HOLD_SECONDS = 10


def read_report(path):
    """The installer probe's report: its key lines, and the files it found beside it."""
    report = {"files": {}}
    with open(path, encoding="latin-1") as f:
        for line in f.read().splitlines():
            key, _, rest = line.partition(" ")
            if key == "file":
                name, _, size = rest.rpartition(" ")
                report["files"][name] = int(size)
            elif key == "dir":
                report["files"][rest] = None
            else:
                report[key] = rest
    return report


class InstallFromMainDialogTest(gui_driver.GuiTestCase):
    def install(self, exe, steps, report_path=None):
        """Presses Install and performs the steps, with a temporary directory of the test's
        own; returns the run and that directory."""
        temporary = self.folder("tmp")
        settings = {"TMP": self.windows(temporary), "TEMP": self.windows(temporary)}
        if report_path is not None:
            settings["DROVEX_PROBE_REPORT"] = self.windows(report_path)
        run = self.drive(exe, ["wait:" + MAIN, "press:1022", *steps], windows_env=settings,
                         timeout=HOLD_SECONDS * 3)
        return run.check(), temporary

    def test_install_button_runs_the_installer_and_removes_the_folder(self):
        source = self.folder("source")
        shutil.copyfile(gui_driver.INSTALL_PROBE, self.path("source", "setup.exe"))
        self.write("source/payload/data.bin", bytes(range(256)) * 3)
        self.write("source/readme.txt", b"Installer readme.\r\n")
        exe = self.pack([source], "--installer", "setup.exe", "--parameters", PARAMETERS,
                        "--info", "readme.txt")
        report_path = self.path("report.txt")
        run, temporary = self.install(exe, [], report_path=report_path)
        # A final message would keep the stub running, and the driver would report it.
        self.assertEqual(run.exit_code, 0)

        report = read_report(report_path)
        directory = report["directory"]
        self.assertRegex(directory, r"^%s\\KVB\d+$" % re.escape(self.windows(temporary)))
        self.assertEqual(report["commandline"], '"%s\\setup.exe" %s' % (directory, PARAMETERS))
        # The installer started after every member was written.
        self.assertEqual(report["files"], {
            "payload": None, "payload\\data.bin": 768, "readme.txt": 19,
            "setup.exe": os.path.getsize(gui_driver.INSTALL_PROBE)})
        self.assertEqual(os.listdir(temporary), [])
        self.assertEqual(os.listdir(self.path("cwd")), [])

    def test_installer_that_cannot_start_is_reported(self):
        self.write("source/setup.exe", b"this is no program")
        self.write("source/readme.txt", b"Installer readme.\r\n")
        exe = self.pack([self.path("source")], "--installer", "setup.exe")
        # The shell reports the bad program first (the launch asks for no silence), then
        # the stub its own failure; the temporary folder is removed all the same.
        run, temporary = self.install(exe, ["wait:" + SHELL_ERROR, "press:1",
                                            "wait:" + MESSAGE, "text:-1", "icon", "press:1"])
        message = run.value("text:-1")
        self.assertRegex(message, r"^Failed in starting the installer\.\(\d+\)\n")
        self.assertTrue(message.endswith("setup.exe"), message)
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.exit_code, 4)
        self.assertEqual(os.listdir(temporary), [])

    def test_temporary_folder_that_cannot_be_made_is_reported(self):
        self.write("source/readme.txt", b"Installer readme.\r\n")
        shutil.copyfile(gui_driver.INSTALL_PROBE, self.path("source", "setup.exe"))
        exe = self.pack([self.path("source")], "--installer", "setup.exe")
        missing = self.windows(self.path("missing", "tmp"))
        run = self.drive(exe, ["wait:" + MAIN, "press:1022", "wait:" + MESSAGE, "text:-1",
                               "icon", "press:1"],
                         windows_env={"TMP": missing, "TEMP": missing}).check()
        # The system's code and text for the missing path; no file is concerned.
        self.assertRegex(run.value("text:-1"), r"^Expansion unsuccessful\.\(3\)\n[^\r\n]+\r\n$")
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.exit_code, 3)
        self.assertFalse(os.path.exists(self.path("missing")))

    def test_failed_deletion_replaces_a_failed_start(self):
        # The deletion cannot empty a folder whose path leaves no room for the "*.*" of its
        # listing, though the extraction could write it: the deep folder's path with its
        # backslash is 257 bytes long in the installer's folder KVB0.
        temporary = self.path("tmp")
        folder = self.windows(temporary) + "\\KVB0\\"
        deep = "d" * (257 - len(folder) - 1)
        self.write("source/setup.exe", b"this is no program")
        self.write("source/%s/x" % deep, b"deep")
        exe = self.pack([self.path("source")], "--installer", "setup.exe")
        run, temporary = self.install(exe, ["wait:" + SHELL_ERROR, "press:1",
                                            "wait:" + MESSAGE, "text:-1", "icon", "press:1"])
        # The folder could not be removed because the deep folder was left in it.
        self.assertRegex(run.value("text:-1"), r"^Failed in deleting  the file\.\(145\)\n"
                         r"[^\r\n]+\r\n%s$" % re.escape(folder))
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.exit_code, 5)
        self.assertEqual(os.listdir(temporary), ["KVB0"])

    def test_folder_that_cannot_be_deleted_is_reported(self):
        shutil.copyfile(gui_driver.INSTALL_PROBE, self.path("setup.exe"))
        exe = self.pack([self.path("setup.exe")], "--installer", "setup.exe", "--parameters",
                        "hold %d" % HOLD_SECONDS)
        run, temporary = self.install(exe, ["wait:" + MESSAGE, "text:-1", "icon", "press:1"],
                                      report_path=self.path("report.txt"))
        # The code is the sharing violation, the name the folder being emptied.
        self.assertRegex(run.value("text:-1"),
                         r"^Failed in deleting  the file\.\(32\)\n.+\r\n%s\\KVB\d+\\$"
                         % re.escape(self.windows(temporary)))
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.exit_code, 5)


if __name__ == "__main__":
    unittest.main()
