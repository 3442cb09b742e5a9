"""Runs under a display whose shell library Wine disables for the packed file's name alone:
the window library could still show a box, but the run has not all it binds, so it shows no
window at all, not even for a moment, and ends with its outcome's exit code; an install run
removes its temporary folder."""
import os
import shutil
import subprocess
import unittest
import uuid

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

LIBRARY = "shell32"


class ShellLibraryMissingTest(gui_driver.GuiTestCase):
    def tearDown(self):
        # The setting goes before the scratch folder, which holds the file that removes it.
        self.doCleanups()
        super().tearDown()

    def import_registry(self, sections):
        path = self.path("settings-%s.reg" % uuid.uuid4().hex[:8])
        with open(path, "w", encoding="ascii", newline="\r\n") as f:
            f.write("REGEDIT4\n\n" + "\n\n".join(sections) + "\n")
        subprocess.run([gui_driver.WINE_RUN, "reg", "import", self.windows(path)], check=True,
                       capture_output=True, env=gui_driver.wine_environment())

    def without_library(self, *programs):
        """Copies of the programs under names for which Wine disables the library."""
        copies, added, removed = [], [], []
        for program in programs:
            name = "no-%s-%s.exe" % (LIBRARY, uuid.uuid4().hex[:12])
            key = "HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\" + name
            added.append('[%s\\DllOverrides]\n"%s"=""' % (key, LIBRARY))
            removed.append("[-%s]" % key)
            copies.append(self.path(name))
            shutil.copyfile(program, copies[-1])
        self.import_registry(added)
        self.addCleanup(self.import_registry, removed)
        return copies

    def test_no_window_appears_and_the_outcome_stays(self):
        self.write("source/a.txt", b"alpha")
        shutil.copyfile(gui_driver.INSTALL_PROBE, self.path("source", "setup.exe"))
        packed = self.pack([self.path("source")], "--installer", "setup.exe")
        exe, broken = self.without_library(packed, gui_driver.STUB)
        temporary = self.folder("tmp")
        report = self.path("report.txt")
        install_settings = {"TMP": self.windows(temporary), "TEMP": self.windows(temporary),
                            "DROVEX_PROBE_REPORT": self.windows(report)}
        cases = [
            ("broken archive under -D", broken, "-D" + self.windows(self.path("out")), None, 1),
            ("invalid option", exe, "-Q", None, 2),
            ("interactive run", exe, "", None, -2),
            ("install run", exe, "-I", install_settings, 4),
        ]
        for number, (label, program, arguments, settings, expected) in enumerate(cases):
            with self.subTest(label):
                log = self.path("shown-%d.log" % number)
                run = self.drive(program, ["ended", "appeared"], arguments=arguments,
                                 windows_env=settings, shown_log=self.windows(log)).check()
                self.assertEqual(run.value("appeared"), "", run.describe())
                self.assertFalse(os.path.exists(log) and os.path.getsize(log) > 0)
                self.assertEqual(run.exit_code, expected)
        self.assertFalse(os.path.exists(report), "the installer ran")
        self.assertEqual(os.listdir(temporary), [])


if __name__ == "__main__":
    unittest.main()
