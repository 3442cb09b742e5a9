"""Runs in which the window, graphics or shell library cannot be had: Wine is told, for the
packed file's name alone, that the library is disabled, so loading it fails in that program
and nowhere else. A run keeps the exit code of its outcome, and an install run removes its
temporary folder before it ends; only an interactive run, all windows, cannot begin. (That no
window appears instead is seen under a display, in the GUI test of the same name.)"""
import os
import shutil
import subprocess
import unittest
import uuid

from drovex_e2e import (INSTALL_PROBE, STUB, WINE_RUN, StubTestCase, read_report, windows_path,
                        write_file)

# The first library bound and the last: without the window library nothing is bound, without
# the shell library the window and graphics libraries are loaded and their slots filled first.
# A missing graphics library is a missing window library, which cannot load without it.
LIBRARIES = ["user32", "shell32"]


class WindowLibrariesMissingTest(StubTestCase):
    def setUp(self):
        super().setUp()
        self.source = os.path.join(self.scratch, "source")
        write_file(os.path.join(self.source, "a.txt"), b"alpha")
        write_file(os.path.join(self.source, "sub", "b.txt"), b"beta" * 100)
        shutil.copyfile(INSTALL_PROBE, os.path.join(self.source, "setup.exe"))

    def tearDown(self):
        # The settings go before the scratch folder, which holds the file that removes them.
        self.doCleanups()
        super().tearDown()

    def import_registry(self, sections):
        """Imports the registry sections (a header line and its values) in one Wine run."""
        path = os.path.join(self.scratch, "settings-%s.reg" % uuid.uuid4().hex[:8])
        with open(path, "w", encoding="ascii", newline="\r\n") as f:
            f.write("REGEDIT4\n\n" + "\n\n".join(sections) + "\n")
        subprocess.run([WINE_RUN, "reg", "import", windows_path(path)], check=True,
                       capture_output=True)

    def without_each_library(self, *programs):
        """For each library, copies of the programs under names of their own, for which Wine
        disables that library: {library: [copy, ...]}."""
        copies, added, removed = {}, [], []
        for library in LIBRARIES:
            copies[library] = []
            for program in programs:
                name = "no-%s-%s.exe" % (library, uuid.uuid4().hex[:12])
                key = "HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\" + name
                added.append('[%s\\DllOverrides]\n"%s"=""' % (key, library))
                removed.append("[-%s]" % key)
                copy = os.path.join(self.scratch, name)
                shutil.copyfile(program, copy)
                copies[library].append(copy)
        self.import_registry(added)
        self.addCleanup(self.import_registry, removed)
        return copies

    def test_each_run_keeps_its_outcome_without_the_library(self):
        packed = self.pack([self.source], "--installer", "setup.exe", "--compress")
        for library, (exe, broken) in self.without_each_library(packed, STUB).items():
            with self.subTest(library=library):
                target = os.path.join(self.scratch, "out-" + library)
                cases = [
                    # Reported in every mode: the box cannot be shown, the code stays.
                    ("broken archive under -D", broken, ["-D" + windows_path(target)], 1),
                    ("broken archive, interactive", broken, [], 1),
                    ("invalid option", exe, ["-Q"], 2),
                    # A silent extraction never needs the library.
                    ("silent extraction", exe, ["-D" + windows_path(target)], 0),
                    # An interactive run has nothing to show its first window with.
                    ("interactive run", exe, [], -2),
                ]
                for label, program, arguments, expected in cases:
                    with self.subTest(label):
                        self.assertEqual(self.run_stub(program, *arguments), expected)
                with open(os.path.join(target, "sub", "b.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"beta" * 100)

    def test_an_install_run_removes_its_folder_when_the_installer_cannot_be_started(self):
        packed = self.pack([self.source], "--installer", "setup.exe")
        for library, (exe,) in self.without_each_library(packed).items():
            with self.subTest(library=library):
                temporary = os.path.join(self.scratch, "tmp-" + library)
                os.makedirs(temporary)
                report = os.path.join(self.scratch, "report-%s.txt" % library)
                settings = {"TMP": windows_path(temporary), "TEMP": windows_path(temporary)}
                code = self.run_stub(exe, "-I", windows_env=settings,
                                     env_extra={"DROVEX_PROBE_REPORT": windows_path(report)})
                self.assertEqual(code, 4)
                self.assertFalse(os.path.exists(report), "the installer ran")
                self.assertEqual(os.listdir(temporary), [])
        # The same install with every library at hand starts the installer, so the failure
        # above is the library's.
        temporary = os.path.join(self.scratch, "tmp-all")
        os.makedirs(temporary)
        report = os.path.join(self.scratch, "report-all.txt")
        code = self.run_stub(packed, "-I",
                             windows_env={"TMP": windows_path(temporary),
                                          "TEMP": windows_path(temporary)},
                             env_extra={"DROVEX_PROBE_REPORT": windows_path(report)})
        self.assertEqual(code, 0)
        self.assertEqual(read_report(report)["directory"], windows_path(temporary) + "\\KVB0")
        self.assertEqual(os.listdir(temporary), [])


if __name__ == "__main__":
    unittest.main()
