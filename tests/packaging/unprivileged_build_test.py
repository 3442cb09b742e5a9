"""Building and installing as a user who is not root (nobody, when the test runs as root; else
the user running it), in a copy of the tree that user owns:
`make install PREFIX=...` and a BUILD_TESTING=OFF configure, build and install of the top
level (which builds the stub in a cross tree of its own). Neither calls a package manager
or anything else that changes the system: stand-ins for those programs, first on the PATH,
record any call; the BUILD_TESTING=OFF build must not run Wine either. Both installs give
the builder, the stub the main build made (the stub is reproducible) and the packages for
other builds."""

import os
import pwd
import shutil
import stat
import tempfile
import unittest

import packaging_support as support

USER = "nobody"
# What a build may not start: the package managers and the tools that change the system.
SYSTEM_TOOLS = ["apt", "apt-get", "aptitude", "dpkg", "sudo", "su", "update-alternatives",
                "locale-gen"]
WINE_TOOLS = ["wine", "wine64", "wineserver", "wineboot"]
INSTALLED = [os.path.join("bin", "drovex-pack"), os.path.join("share", "drovex", "Drovex.exe"),
             os.path.join("share", "man", "man1", "drovex-pack.1"),
             os.path.join("lib", "cmake", "drovex", "drovexConfig.cmake"),
             os.path.join("lib", "cmake", "drovex", "drovexConfigVersion.cmake"),
             os.path.join("share", "pkgconfig", "drovex.pc")]


class UnprivilegedBuildTest(unittest.TestCase):
    def setUp(self):
        self.as_root = os.geteuid() == 0
        self.scratch = tempfile.mkdtemp(prefix="drovex-unprivileged-")
        os.chmod(self.scratch, 0o755)
        self.source = os.path.join(self.scratch, "drovex")
        support.copy_source_tree(self.source)
        self.home = os.path.join(self.scratch, "home")
        os.makedirs(self.home)
        self.stand_ins = os.path.join(self.scratch, "stand-ins")
        self.calls = os.path.join(self.scratch, "calls")
        self.write_stand_ins(SYSTEM_TOOLS + WINE_TOOLS)
        if self.as_root:
            user = pwd.getpwnam(USER)
            for directory, _, names in os.walk(self.scratch):
                os.chown(directory, user.pw_uid, user.pw_gid)
                for name in names:
                    os.lchown(os.path.join(directory, name), user.pw_uid, user.pw_gid)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def write_stand_ins(self, tools):
        os.makedirs(self.stand_ins)
        for tool in tools:
            path = os.path.join(self.stand_ins, tool)
            with open(path, "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >> "%s"\nexit 1\n' % (tool, self.calls))
            os.chmod(path, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH |
                     stat.S_IXOTH)

    def run_as_user(self, *command, cwd):
        environment = ["HOME=" + self.home, "PATH=%s:%s" % (self.stand_ins, os.environ["PATH"]),
                       "LC_ALL=C.UTF-8"]
        switch = ["runuser", "-u", USER, "--"] if self.as_root else []
        return support.run([*switch, "env", "-i", *environment, *command], cwd=cwd)

    def recorded_calls(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            return f.read().splitlines()

    def assert_installed(self, prefix):
        for name in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(prefix, name)), name)
        with open(os.path.join(prefix, "share", "drovex", "Drovex.exe"), "rb") as f:
            installed_stub = f.read()
        with open(support.STUB, "rb") as f:
            self.assertEqual(installed_stub, f.read())

    def test_make_install_and_a_top_level_build_without_tests(self):
        prefix = os.path.join(self.scratch, "make-prefix")
        self.run_as_user("make", "install", "PREFIX=" + prefix, "JOBS=" + support.JOBS,
                         cwd=self.source)
        self.assertEqual([call for call in self.recorded_calls()
                          if call.split()[0] in SYSTEM_TOOLS], [])
        self.assert_installed(prefix)
        if os.path.exists(self.calls):
            os.remove(self.calls)

        build = os.path.join(self.scratch, "top-level")
        prefix = os.path.join(self.scratch, "cmake-prefix")
        self.run_as_user("cmake", "-S", self.source, "-B", build, "-DBUILD_TESTING=OFF",
                         cwd=self.scratch)
        self.run_as_user("cmake", "--build", build, "-j", support.JOBS, cwd=self.scratch)
        self.run_as_user("cmake", "--install", build, "--prefix", prefix, cwd=self.scratch)
        self.assertEqual(self.recorded_calls(), [])
        self.assert_installed(prefix)
        # Without tests nothing of GoogleTest is configured, in either tree (each would build
        # it in its folder googletest), and no test is registered.
        for tree in [build, os.path.join(build, "win32")]:
            self.assertTrue(os.path.isfile(os.path.join(tree, "CMakeCache.txt")), tree)
            self.assertFalse(os.path.exists(os.path.join(tree, "googletest")), tree)
            self.assertFalse(os.path.exists(os.path.join(tree, "CTestTestfile.cmake")), tree)


if __name__ == "__main__":
    unittest.main()
