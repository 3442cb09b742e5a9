"""scripts/setup run by a user who is not root on a machine that lacks everything: every step
that changes the system (apt-get, dpkg --add-architecture, the locale, the cross compiler's
alternatives) goes through sudo, and none is started without it. Stand-ins first on the PATH
play the system's tools: they report nothing installed and record each call, and sudo
records what it was asked to run instead of running it."""

import os
import pwd
import shutil
import stat
import subprocess
import tempfile
import unittest

import packaging_support as support

USER = "nobody"
SETUP = os.path.join(support.ROOT, "scripts", "setup")
# Each stand-in records its call, then answers as a machine that lacks everything would.
STAND_INS = {
    "sudo": "",
    "apt-get": "",
    "locale-gen": "",
    "dpkg-query": "exit 1",
    "dpkg": "",
    "locale": "",
    "update-alternatives": 'case "$1" in\n'
                           '  --list) echo "/usr/bin/$2-posix" ;;\n'
                           '  --query) echo "Value: /usr/bin/$2-win32" ;;\n'
                           'esac',
}
PRIVILEGED = ["apt-get", "locale-gen", "dpkg --add-architecture", "update-alternatives --set",
              "sed -i", "tee -a"]


class SetupPrivilegesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="drovex-setup-")
        os.chmod(self.scratch, 0o755)
        self.calls = os.path.join(self.scratch, "calls")
        self.bin = os.path.join(self.scratch, "bin")
        os.makedirs(self.bin)
        for tool, answer in STAND_INS.items():
            path = os.path.join(self.bin, tool)
            with open(path, "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >> "%s"\n%s\n' % (tool, self.calls, answer))
            os.chmod(path, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH |
                     stat.S_IXOTH)
        open(self.calls, "w").close()
        os.chmod(self.calls, 0o666)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def test_every_change_to_the_system_goes_through_sudo(self):
        switch = ["runuser", "-u", USER, "--"] if os.geteuid() == 0 else []
        done = subprocess.run([*switch, "env", "-i", "PATH=%s:/usr/bin:/bin" % self.bin,
                               "bash", SETUP], capture_output=True, text=True,
                              cwd=self.scratch)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.calls) as f:
            calls = f.read().splitlines()
        through_sudo = [call[len("sudo "):] for call in calls if call.startswith("sudo ")]
        # (The line that adds the locale to /etc/locale.gen runs only where the file lacks it.)
        for step in ["apt-get update", "apt-get install", "dpkg --add-architecture i386",
                     "sed -i s/^# *ja_JP.UTF-8/ja_JP.UTF-8/ /etc/locale.gen", "locale-gen",
                     "update-alternatives --set i686-w64-mingw32-g++"]:
            with self.subTest(step):
                self.assertTrue(any(step in call for call in through_sudo), calls)
        # The stand-ins record only what runs without sudo: none of it changes the system.
        direct = [call for call in calls if not call.startswith("sudo ")]
        for call in direct:
            self.assertFalse(any(call.startswith(step) for step in PRIVILEGED), call)
        self.assertTrue(all(call.split()[0] in ["dpkg-query", "dpkg", "locale",
                                                "update-alternatives"] for call in direct),
                        direct)


if __name__ == "__main__":
    unittest.main()
