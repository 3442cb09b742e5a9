"""Silent (-D) and install (-I) runs under a display: whatever their outcome after the options
are read, they show no window at all, not even for a moment; the driver's hook logs every
window the stub's main thread shows, and the interactive run and the broken archive show that
it sees dialogs and message boxes."""
import os
import shutil
import unittest

import gui_driver
from gui_driver import setUpModule, tearDownModule  # noqa: F401

MAIN = "Oxbelt2 03-00"
MESSAGE = "Oxbelt 2"
PASSWORD = "OpenSesame"


class WindowlessRunTest(gui_driver.GuiTestCase):
    def run_logged(self, exe, arguments, steps=(), settings=None):
        """The run with every window it shows logged; returns it and the logged lines."""
        self.runs = getattr(self, "runs", 0) + 1
        log = self.path("shown-%d.log" % self.runs)
        # A window that should not be there keeps the run waiting until the driver's
        # time-out, and the driver reports it.
        run = self.drive(exe, list(steps), arguments=arguments, windows_env=settings,
                         shown_log=self.windows(log)).check()
        shown = []
        if os.path.exists(log):
            with open(log, encoding="utf-8") as f:
                shown = f.read().splitlines()
        return run, shown

    def make_archive(self, *options, installer=False):
        source = self.folder("source")
        self.write("source/a.txt", b"alpha")
        self.write("source/sub/b.txt", b"beta" * 100)
        if installer:
            shutil.copyfile(gui_driver.INSTALL_PROBE, self.path("source", "setup.exe"))
            options += ("--installer", "setup.exe")
        return self.pack([source], *options)

    def test_the_hook_sees_the_dialogs_and_message_boxes(self):
        exe = self.make_archive()
        run, shown = self.run_logged(exe, "", ["wait:" + MAIN, "press:2"])
        self.assertEqual(run.exit_code, -1)
        self.assertEqual(shown, ["#32770|" + MAIN])
        # A broken archive is reported in every mode.
        shutil.copyfile(gui_driver.STUB, self.path("alone.exe"))
        run, shown = self.run_logged(self.path("alone.exe"), "-D" + self.windows(self.path("x")),
                                     ["wait:" + MESSAGE, "press:1"])
        self.assertEqual(run.exit_code, 1)
        self.assertEqual(shown, ["#32770|" + MESSAGE])

    def test_silent_runs(self):
        target = self.path("out")
        exe = self.make_archive()
        protected = self.pack([self.path("source")], "--password", PASSWORD,
                              name="protected.exe")
        self.write("in-the-way/a.txt/keep.txt", b"a folder where a file member goes")
        cases = [
            # Existing files are replaced without the question.
            ("success", exe, "-D" + self.windows(target), 0),
            ("replacing", exe, "-D" + self.windows(target), 0),
            ("failed extraction", exe, "-D" + self.windows(self.path("in-the-way")), 3),
            ("no password", protected, "-D" + self.windows(target), 6),
            ("wrong password", protected, "-D" + self.windows(target) + " -Pwrong", 6),
        ]
        for label, program, arguments, expected in cases:
            with self.subTest(label):
                run, shown = self.run_logged(program, arguments)
                self.assertEqual(shown, [])
                self.assertEqual(run.exit_code, expected)
        with open(os.path.join(target, "sub", "b.txt"), "rb") as f:
            self.assertEqual(f.read(), b"beta" * 100)

    def test_install_runs(self):
        exe = self.make_archive(installer=True)
        temporary = self.folder("tmp")
        report = self.path("report.txt")
        settings = {"TMP": self.windows(temporary), "TEMP": self.windows(temporary),
                    "DROVEX_PROBE_REPORT": self.windows(report)}
        run, shown = self.run_logged(exe, "-I", settings=settings)
        self.assertEqual(shown, [])
        self.assertEqual(run.exit_code, 0)
        self.assertTrue(os.path.exists(report), "the installer did not run")
        self.assertEqual(os.listdir(temporary), [])
        # A temporary folder that cannot be made fails without a message.
        missing = self.windows(self.path("missing", "tmp"))
        run, shown = self.run_logged(exe, "-I", settings={"TMP": missing, "TEMP": missing})
        self.assertEqual(shown, [])
        self.assertEqual(run.exit_code, 3)


if __name__ == "__main__":
    unittest.main()
