"""Install from the main dialog: no folder browser, the members extracted into a new folder in
the temporary directory, the installer started there with the archive's parameters, no final
message after a successful install, and the temporary folder removed afterwards. An installer
that cannot start is reported by the stub alone, and an install run (-I) shows no window. An
installer that the shell hands to a program already running gives no process to wait for: the
run reports that and keeps the temporary folder, which that program may still be reading."""
import os
import re
import shutil
import subprocess
import time
import unittest

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
PROGRESS = "Now Expanding..."
MESSAGE = "Oxbelt 2"
PARAMETERS = "/quiet -x"
# The installer probe started with "hold SECONDS" keeps a file in its folder open until the
# stub ends, past the stub's retry of the deletion, or at most that long (only a hang).
HOLD_SECONDS = 60
# A document type that the shell opens by DDE in the DDE server of the tests, when it runs.
DDE_EXTENSION = ".drovexdde"
DDE_DOCUMENT_CLASS = "DrovexDdeDocument"
DDE_SERVICE = "DrovexTestDde"
DDE_INSTALLER = "setup" + DDE_EXTENSION
# The server ends after the first command it is sent, or else after this long; both limits
# are reached only by a hang.
DDE_SERVER_SECONDS = 120
DDE_READY_LIMIT_SECONDS = 60
# ERROR_WAIT_NO_CHILDREN: the started installer gave no process to wait for.
NO_PROCESS_CODE = 128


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
    def temporary_settings(self, report_path=None):
        """A temporary directory of the test's own, and the settings that point there."""
        temporary = self.folder("tmp")
        settings = {"TMP": self.windows(temporary), "TEMP": self.windows(temporary)}
        if report_path is not None:
            settings["DROVEX_PROBE_REPORT"] = self.windows(report_path)
        return temporary, settings

    def install(self, exe, steps, report_path=None):
        """Presses Install and performs the steps, with a temporary directory of the test's
        own; returns the run and that directory."""
        temporary, settings = self.temporary_settings(report_path)
        run = self.drive(exe, ["wait:" + MAIN, "press:1022", *steps], windows_env=settings)
        return run.check(), temporary

    def pack_program_that_is_none(self):
        self.write("source/setup.exe", b"this is no program")
        self.write("source/readme.txt", b"Installer readme.\r\n")
        return self.pack([self.path("source")], "--installer", "setup.exe")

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

    def test_install_button_of_a_marked_file_ends_with_the_installers_code(self):
        self.folder("source")
        shutil.copyfile(gui_driver.INSTALL_PROBE, self.path("source", "setup.exe"))
        self.write("source/readme.txt", b"Installer readme.\r\n")
        exe = self.pack([self.path("source")], "--installer", "setup.exe", "--parameters",
                        "exit 1603", "--installer-exit-code")
        report_path = self.path("report.txt")
        run, temporary = self.install(exe, ["ended", "appeared"], report_path=report_path)
        # The installer's failure is its own to tell: the stub shows no final message.
        shown = [window for window in run.value("appeared").split(" | ")
                 if window.startswith("program ")]
        self.assertIn("program " + MAIN, shown)
        self.assertLessEqual(set(shown), {"program " + MAIN, "program " + PROGRESS},
                             run.describe())
        self.assertEqual(run.exit_code, 1603)
        self.assertIn("exit 1603", read_report(report_path)["commandline"])
        self.assertEqual(os.listdir(temporary), [])

    def test_installer_that_cannot_start_is_reported_by_the_stub_alone(self):
        exe = self.pack_program_that_is_none()
        # The shell keeps its own error box back, so the stub's message is the only one;
        # the temporary folder is removed all the same.
        run, temporary = self.install(exe, ["wait:" + MESSAGE, "text:-1", "icon", "press:1",
                                            "ended", "appeared"])
        message = run.value("text:-1")
        code = re.match(r"^Failed in starting the installer\.\((-?\d+)\)\n", message)
        self.assertIsNotNone(code, message)
        self.assertNotEqual(int(code.group(1)), 0, message)
        self.assertTrue(message.endswith("\nsetup.exe"), message)
        self.assertEqual(run.value("icon"), "1")
        # Besides the stub's own dialogs, exactly one window came up: the final message.
        others = [window for window in run.value("appeared").split(" | ")
                  if window not in ("program " + MAIN, "program " + PROGRESS)]
        self.assertEqual(others, ["program " + MESSAGE], run.describe())
        self.assertEqual(run.exit_code, 4)
        self.assertEqual(os.listdir(temporary), [])

    def test_install_run_whose_installer_cannot_start_shows_no_window(self):
        exe = self.pack_program_that_is_none()
        temporary, settings = self.temporary_settings()
        # A box waiting for a person would keep the run from ending within the driver's
        # time limit, and the driver would report that.
        run = self.drive(exe, ["ended", "appeared"], arguments="-I",
                         windows_env=settings).check()
        self.assertEqual(run.value("appeared"), "", run.describe())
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
        run, temporary = self.install(exe, ["wait:" + MESSAGE, "text:-1", "icon", "press:1"])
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


def register_dde_document_type():
    """Makes the DDE document type known to the prefix's shell: opened by the command
    "[open("PATH")]" sent to the service's topic "System", and only when no server offers
    the service, by starting the server itself."""
    command_key = "HKCR\\%s\\shell\\open" % DDE_DOCUMENT_CLASS
    values = [
        ("HKCR\\" + DDE_EXTENSION, DDE_DOCUMENT_CLASS),
        (command_key + "\\command", '"%s" %s' % (gui_driver.DDE_SERVER, DDE_SERVICE)),
        (command_key + "\\ddeexec", '[open("%1")]'),
        (command_key + "\\ddeexec\\application", DDE_SERVICE),
        (command_key + "\\ddeexec\\topic", "System"),
    ]
    for key, value in values:
        subprocess.run([gui_driver.WINE_RUN, "reg", "add", key, "/ve", "/d", value, "/f"],
                       env=gui_driver.wine_environment(), check=True, capture_output=True)


class InstallerHandedToRunningProgramTest(gui_driver.GuiTestCase):
    """The installer member is a document that the shell hands to the DDE server, which is
    already running: the shell reports success and starts no process."""

    @classmethod
    def setUpClass(cls):
        register_dde_document_type()

    def setUp(self):
        super().setUp()
        self.write("source/" + DDE_INSTALLER, b"a document for a running program")
        self.write("source/readme.txt", b"Installer readme.\r\n")
        self.exe = self.pack([self.path("source")], "--installer", DDE_INSTALLER)
        self.temporary = self.folder("tmp")
        self.settings = {"TMP": self.windows(self.temporary),
                         "TEMP": self.windows(self.temporary)}
        self.server_report = self.path("dde.txt")
        self.server = subprocess.Popen(
            [gui_driver.WINE_RUN, gui_driver.DDE_SERVER, DDE_SERVICE,
             self.windows(self.server_report), str(DDE_SERVER_SECONDS)],
            env=gui_driver.wine_environment(), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_server)
        deadline = time.monotonic() + DDE_READY_LIMIT_SECONDS
        while self.server_lines() != ["ready"]:
            if self.server.poll() is not None or time.monotonic() > deadline:
                self.fail("the DDE server did not offer its service")
            time.sleep(0.1)

    def stop_server(self):
        try:
            self.server.wait(timeout=DDE_SERVER_SECONDS)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def server_lines(self):
        if not os.path.exists(self.server_report):
            return []
        with open(self.server_report, encoding="utf-8") as f:
            return f.read().splitlines()

    def assert_handed_over_and_kept(self):
        """The server was sent the installer in the temporary folder, and that folder is
        still there with every member."""
        kept = os.listdir(self.temporary)
        self.assertEqual(len(kept), 1, kept)
        self.assertRegex(kept[0], r"^KVB\d+$")
        folder = os.path.join(self.temporary, kept[0])
        self.assertEqual(sorted(os.listdir(folder)), ["readme.txt", DDE_INSTALLER])
        self.assertEqual(self.server_lines(), [
            "ready", 'execute [open("%s\\%s")]' % (self.windows(folder), DDE_INSTALLER)])

    def test_install_button_reports_no_process_and_keeps_the_folder(self):
        run = self.drive(self.exe, ["wait:" + MAIN, "press:1022", "wait:" + MESSAGE, "text:-1",
                                    "icon", "press:1"], windows_env=self.settings).check()
        self.assertRegex(run.value("text:-1"), r"^Failed in starting the installer\.\(%d\)\n"
                         r".+\r\n%s$" % (NO_PROCESS_CODE, re.escape(DDE_INSTALLER)))
        self.assertEqual(run.value("icon"), "1")
        self.assertEqual(run.exit_code, 4)
        self.assert_handed_over_and_kept()

    def test_install_run_ends_with_4_and_keeps_the_folder(self):
        run = self.drive(self.exe, ["ended", "appeared"], arguments="-I",
                         windows_env=self.settings).check()
        self.assertEqual(run.value("appeared"), "", run.describe())
        self.assertEqual(run.exit_code, 4)
        self.assert_handed_over_and_kept()


if __name__ == "__main__":
    unittest.main()
