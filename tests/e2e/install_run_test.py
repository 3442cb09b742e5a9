"""Install runs (-I): extraction into a fresh temporary folder, the installer started there
with the archive's parameters after every member is written, the wait, and the removal of
the folder; through the shell on the default system and as a plain process on an older one."""
import os
import shutil
import subprocess
import unittest
import uuid

from drovex_e2e import (INSTALL_PROBE, PREFIX, WINE_RUN, StubTestCase, linux_path, probe,
                        read_report, temporary_folder, windows_path, write_file)

# The holder of a locked file lets go when the stub ends, or after this long, which only a hang
# reaches: it outlives the two deletion tries with their pause however slow the machine.
HOLD_SECONDS = 60
# What a 32-bit program sees of the system, by the architecture of the prefix: on 64-bit
# Windows it runs under WoW64, its system libraries are the 32-bit ones of the WoW64 system
# folder, and ProgramFiles names the folder of 32-bit programs.
SYSTEM_VIEWS = {
    "win32": {"wow64": "0", "wow64system": "-", "programfiles": "C:\\Program Files",
              "libraries": "C:\\windows\\system32"},
    "win64": {"wow64": "1", "wow64system": "C:\\windows\\syswow64",
              "programfiles": "C:\\Program Files (x86)", "libraries": "C:\\windows\\syswow64"},
}
PE_MACHINE_I386 = 0x14C


def prefix_architecture():
    """The architecture the test prefix was made for, as its system registry records it."""
    with open(os.path.join(PREFIX, "system.reg"), encoding="latin-1") as f:
        for line in f:
            if line.startswith("#arch="):
                return line.strip()[len("#arch="):]
    raise AssertionError("the prefix records no architecture: " + PREFIX)


def pe_machine(path):
    """The machine field of a PE file's header."""
    with open(path, "rb") as f:
        data = f.read(4096)
    header = int.from_bytes(data[0x3C:0x40], "little")
    return int.from_bytes(data[header + 4:header + 6], "little")


class InstallTestCase(StubTestCase):
    """Packs with an installer and install runs of them."""

    def make_source(self, installer_name="setup.exe", installer=None):
        source = os.path.join(self.scratch, "source")
        write_file(os.path.join(source, "data", "payload.bin"), bytes(range(256)) * 100)
        write_file(os.path.join(source, "z-last.txt"), b"the last member in catalogue order")
        target = os.path.join(source, installer_name.replace("\\", "/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if installer is None:
            shutil.copyfile(INSTALL_PROBE, target)
        else:
            write_file(target, installer)
        return source

    def run_install(self, exe, *extra, temporary=None):
        """An install run; with temporary set, that folder is the system temporary folder."""
        report = os.path.join(self.scratch, "report.txt")
        env = {"DROVEX_PROBE_REPORT": windows_path(report)}
        settings = None
        if temporary is not None:
            settings = {"TMP": windows_path(temporary), "TEMP": windows_path(temporary)}
        code = self.run_stub(exe, "-I", *extra, env_extra=env, windows_env=settings)
        return code, (read_report(report) if os.path.exists(report) else None)

    def own_temporary_folder(self):
        """A temporary folder for this test alone: other tests' runs in the same prefix make
        install folders of the same names (KVB0 and on) in the prefix's own."""
        folder = os.path.join(self.scratch, "temporary")
        os.makedirs(folder, exist_ok=True)
        return folder

    def assert_folder_gone(self, windows_directory):
        self.assertIsNone(probe([windows_directory])[0], windows_directory)


class InstallRunTest(InstallTestCase):
    def test_shell_launch_on_the_default_system(self):
        source = self.make_source()
        exe = self.pack([source], "--installer", "setup.exe", "--parameters", "/quiet -x",
                        "--compress")
        code, report = self.run_install(exe, temporary=self.own_temporary_folder())
        self.assertEqual(code, 0)
        self.assertIsNotNone(report, "the installer did not run")
        self.assertGreaterEqual(int(report["version"].split(".")[0]), 6)
        # The shell passes its show command on: STARTF_USESHOWWINDOW with SW_SHOW.
        self.assertEqual(report["startup"], "flags=0x1 show=5")
        directory = report["directory"]
        self.assertRegex(directory, r"\\KVB\d+$")
        self.assertTrue(directory.lower().startswith(report["temp"].rstrip("\\").lower()))
        # Every member was written before the installer started.
        self.assertIn("data\\payload.bin 25600", report["files"])
        self.assertIn("z-last.txt 34", report["files"])
        self.assertIn("/quiet -x", report["commandline"])
        self.assert_folder_gone(directory)
        self.assert_system_of_the_prefix(report)

    def assert_system_of_the_prefix(self, report):
        """The installer, started by the stub, sees the system of the prefix's architecture,
        and the folder named as the home of its system libraries holds the 32-bit ones."""
        view = SYSTEM_VIEWS[prefix_architecture()]
        for key in ["wow64", "wow64system", "programfiles"]:
            self.assertEqual(report[key].lower(), view[key].lower(), key)
        kernel = linux_path(view["libraries"] + "\\kernel32.dll")
        self.assertEqual(pe_machine(kernel), PE_MACHINE_I386, kernel)

    def test_process_launch_on_an_older_system(self):
        # Wine reports Windows XP to a program whose file name has that application default;
        # the name is this test's own, so no other run in the shared prefix is affected.
        source = self.make_source()
        name = "xp-launch-" + uuid.uuid4().hex[:12] + ".exe"
        key = "HKCU\\Software\\Wine\\AppDefaults\\" + name
        subprocess.run([WINE_RUN, "reg", "add", key, "/v", "Version", "/d", "winxp", "/f"],
                       check=True, capture_output=True)
        self.addCleanup(subprocess.run, [WINE_RUN, "reg", "delete", key, "/f"],
                        capture_output=True)
        for parameters in ["/quiet -x", ""]:
            with self.subTest(parameters=parameters):
                exe = self.pack([source], "--installer", "setup.exe", "--parameters",
                                parameters, name=name)
                code, report = self.run_install(exe, temporary=self.own_temporary_folder())
                self.assertEqual(code, 0)
                self.assertIsNotNone(report, "the installer did not run")
                # A plain process start passes no show command; the shell passes SW_SHOW.
                self.assertEqual(report["startup"], "flags=0x0 show=0")
                directory = report["directory"]
                # The quoted path, one blank and the parameters, even when they are empty.
                self.assertEqual(report["commandline"],
                                 f'"{directory}\\setup.exe" {parameters}')
                self.assertIn("z-last.txt 34", report["files"])
                self.assert_folder_gone(directory)

    def test_installer_in_a_subfolder_runs_in_the_temporary_folder(self):
        source = self.make_source(installer_name="bin\\setup.exe")
        exe = self.pack([source], "--installer", "bin\\setup.exe")
        code, report = self.run_install(exe, temporary=self.own_temporary_folder())
        self.assertEqual(code, 0)
        self.assertIsNotNone(report)
        self.assertRegex(report["directory"], r"\\KVB\d+$")
        self.assertIn("bin\\setup.exe", report["commandline"])
        self.assert_folder_gone(report["directory"])

    def test_installer_that_cannot_start_gives_4_and_the_folder_is_removed(self):
        marker = "marker-" + uuid.uuid4().hex + ".txt"
        source = self.make_source(installer=b"this is no program")
        write_file(os.path.join(source, marker), b"find me")
        exe = self.pack([source], "--installer", "setup.exe")
        code, report = self.run_install(exe)
        self.assertEqual(code, 4)
        self.assertIsNone(report)
        temp = temporary_folder(self.scratch)
        if os.path.isdir(temp):
            for name in os.listdir(temp):
                self.assertFalse(os.path.exists(os.path.join(temp, name, marker)),
                                 "the temporary folder was left behind")

    def test_a_file_still_in_use_gives_5(self):
        source = self.make_source()
        exe = self.pack([source], "--installer", "setup.exe", "--parameters",
                        f"hold {HOLD_SECONDS}")
        code, report = self.run_install(exe)
        self.assertEqual(code, 5)
        self.assertIsNotNone(report)
        # The holder lets go as the stub ends (and Linux removes files held open anyway): do
        # not leave the folder behind.
        shutil.rmtree(linux_path(report["directory"]), ignore_errors=True)

    def test_a_failed_deletion_replaces_a_failed_launch(self):
        # The deletion cannot empty a folder whose path leaves no room for the "*.*" of its
        # listing, though the extraction could write it: with a temporary folder of the test's
        # own the installer's folder is KVB0, and the deep folder's path with its backslash is
        # made exactly 257 bytes long.
        temporary = os.path.join(self.scratch, "tmp")
        os.makedirs(temporary)
        folder = windows_path(temporary) + "\\KVB0\\"
        deep = "d" * (257 - len(folder) - 1)
        source = self.make_source(installer=b"this is no program")
        write_file(os.path.join(source, deep, "x"), b"deep")
        exe = self.pack([source], "--installer", "setup.exe")
        code, report = self.run_install(exe, temporary=temporary)
        self.assertIsNone(report)
        self.assertEqual(code, 5)
        self.assertEqual(os.listdir(temporary), ["KVB0"])
        self.assertTrue(os.path.isfile(os.path.join(temporary, "KVB0", deep, "x")))
        # The same deep folder with a working installer: only the deletion fails.
        shutil.rmtree(os.path.join(temporary, "KVB0"))
        source = self.make_source()
        exe = self.pack([source], "--installer", "setup.exe", name="working.exe")
        code, report = self.run_install(exe, temporary=temporary)
        self.assertIsNotNone(report)
        self.assertEqual(report["directory"], folder.rstrip("\\"))
        self.assertEqual(code, 5)

    def test_a_temporary_folder_that_cannot_be_made_gives_3(self):
        source = self.make_source()
        exe = self.pack([source], "--installer", "setup.exe")
        missing = os.path.join(self.scratch, "missing", "tmp")
        a_file = os.path.join(self.scratch, "a-file")
        write_file(a_file, b"no folder")
        read_only = os.path.join(self.scratch, "read-only")
        os.makedirs(read_only)
        # Root writes into any folder whatever its mode; a read-only mount stops it too.
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs",
                                  read_only], capture_output=True).returncode == 0
        try:
            for label, temporary in [("missing folder", missing), ("a file", a_file),
                                     ("read-only folder", read_only)]:
                with self.subTest(label):
                    if label == "read-only folder" and not mounted:
                        self.skipTest("cannot mount a read-only tmpfs here (needs root)")
                    code, report = self.run_install(exe, temporary=temporary)
                    self.assertEqual(code, 3)
                    self.assertIsNone(report, "the installer ran")
            if mounted:
                self.assertEqual(os.listdir(read_only), [])
        finally:
            if mounted:
                subprocess.run(["umount", read_only], check=True)
        self.assertFalse(os.path.exists(os.path.dirname(missing)))
        with open(a_file, "rb") as f:
            self.assertEqual(f.read(), b"no folder")
        # The same setting reaches the stub when the folder is usable.
        usable = os.path.join(self.scratch, "usable")
        os.makedirs(usable)
        code, report = self.run_install(exe, temporary=usable)
        self.assertEqual(code, 0)
        self.assertEqual(report["directory"], windows_path(usable) + "\\KVB0")
        self.assertEqual(os.listdir(usable), [])

    def test_a_temporary_folder_without_room_for_its_backslash_gives_3_and_goes(self):
        # The system temporary folder's path is made so long that the new folder KVB0 in it
        # has a path of 259 characters: it can be made, but the backslash behind it would
        # not fit in a path, so the run cannot use it and must not leave it behind.
        source = self.make_source()
        exe = self.pack([source], "--installer", "setup.exe")
        stem = os.path.join(self.scratch, "t")
        temporary = stem + "x" * (259 - len(windows_path(stem) + "\\KVB0"))
        os.makedirs(temporary)
        self.assertEqual(len(windows_path(temporary) + "\\KVB0"), 259)
        code, report = self.run_install(exe, temporary=temporary)
        self.assertEqual(code, 3)
        self.assertIsNone(report, "the installer ran")
        self.assertEqual(os.listdir(temporary), [])

    def test_install_on_an_archive_without_installer_is_invalid(self):
        source = self.make_source()
        exe = self.pack([source])
        self.assertEqual(self.run_install(exe)[0], 2)
        self.assertEqual(self.run_stub(self.pack([source], "--installer", "setup.exe",
                                                 name="with.exe"), "-I", "-DC:\\x"), 2)

    def test_failed_extraction_keeps_the_temporary_folder(self):
        # A member name too long for the temporary folder's path makes the extraction fail.
        source = self.make_source()
        long_name = "n" * 240
        write_file(os.path.join(source, long_name), b"too long")
        marker = "marker-" + uuid.uuid4().hex + ".txt"
        write_file(os.path.join(source, "0-" + marker), b"written before the failure")
        exe = self.pack([source], "--installer", "setup.exe")
        code, report = self.run_install(exe)
        self.assertEqual(code, 3)
        self.assertIsNone(report)
        temp = temporary_folder(self.scratch)
        kept = [name for name in os.listdir(temp)
                if os.path.exists(os.path.join(temp, name, "0-" + marker))]
        self.assertEqual(len(kept), 1, "the temporary folder should stay after a failure")
        shutil.rmtree(os.path.join(temp, kept[0]), ignore_errors=True)


# Codes installers commonly end with: success, a Windows Installer failure, a restart needed,
# and one that fits the low 8 bits that a shell under Wine would see.
INSTALLER_CODES = [0, 7, 1603, 3010]


class InstallerExitCodeTest(InstallTestCase):
    """--installer-exit-code: the packed file's exit code is the installer's, read whole
    through the launcher; without the mark it is 0 as before."""

    def pack_installer(self, parameters, marked, installer=None):
        source = self.make_source(installer=installer)
        options = ["--installer", "setup.exe", "--parameters", parameters]
        if marked:
            options.append("--installer-exit-code")
        name = "%s-%s.exe" % ("marked" if marked else "plain", uuid.uuid4().hex[:8])
        return self.pack([source], *options, name=name)

    def test_the_installers_code_with_the_mark_and_0_without(self):
        for marked in [True, False]:
            for installer_code in INSTALLER_CODES:
                with self.subTest(marked=marked, installer=installer_code):
                    exe = self.pack_installer("exit %d" % installer_code, marked)
                    code, report = self.run_install(exe, temporary=self.own_temporary_folder())
                    self.assertIsNotNone(report, "the installer did not run")
                    self.assertEqual(code, installer_code if marked else 0)
                    self.assert_folder_gone(report["directory"])

    def test_a_folder_left_behind_gives_5_only_when_the_installer_gave_0(self):
        for marked, installer_code, expected in [(True, 7, 7), (True, 0, 5), (False, 7, 5)]:
            with self.subTest(marked=marked, installer=installer_code):
                exe = self.pack_installer("hold %d exit %d" % (HOLD_SECONDS, installer_code),
                                          marked)
                code, report = self.run_install(exe)
                self.assertIsNotNone(report, "the installer did not run")
                self.assertEqual(code, expected)
                shutil.rmtree(linux_path(report["directory"]), ignore_errors=True)

    def test_an_installer_that_cannot_start_keeps_4(self):
        exe = self.pack_installer("exit 7", True, installer=b"this is no program")
        code, report = self.run_install(exe, temporary=self.own_temporary_folder())
        self.assertIsNone(report)
        self.assertEqual(code, 4)


if __name__ == "__main__":
    unittest.main()
