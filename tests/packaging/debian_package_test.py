"""The Debian package, built as a distributor builds it: dpkg-buildpackage -b -us -uc in a
copy of the tree (with nocheck: the package's own test run would repeat the host tests).
It gives drovex (the builder, its compressed manual page, the CMake package, drovex.pc) and
the architecture-independent drovex-stub (the stub in /usr/share/drovex); lintian reports
no error. Unpacked into a scratch root, the packaged builder packs with the packaged stub by
default, and the CMake package there is found by a project."""

import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import packaging_support as support

BUILDER_FILES = ["usr/bin/drovex-pack", "usr/share/man/man1/drovex-pack.1.gz",
                 "usr/share/bash-completion/completions/drovex-pack",
                 "usr/lib/cmake/drovex/drovexConfig.cmake",
                 "usr/lib/cmake/drovex/drovexConfigVersion.cmake",
                 "usr/lib/cmake/drovex/DrovexSelfExtractor.cmake",
                 "usr/lib/cmake/drovex/DrovexCPack.cmake",
                 "usr/share/pkgconfig/drovex.pc", "usr/share/doc/drovex/copyright"]


class DebianPackageTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="drovex-debian-")
        self.source = os.path.join(self.scratch, "drovex")
        support.copy_source_tree(self.source)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def deb_field(self, deb, field):
        return support.run(["dpkg-deb", "--field", deb, field]).stdout.strip()

    def test_the_packages_build_pass_lintian_and_pack(self):
        support.run(["dpkg-buildpackage", "-b", "-us", "-uc"], cwd=self.source,
                    env={"DEB_BUILD_OPTIONS": "nocheck parallel=" + support.JOBS,
                         "DEB_BUILD_PROFILES": "nocheck"})
        builder, = glob.glob(os.path.join(self.scratch, "drovex_*_*.deb"))
        stub, = glob.glob(os.path.join(self.scratch, "drovex-stub_*_all.deb"))
        self.assertEqual(self.deb_field(stub, "Architecture"), "all")
        self.assertIn("drovex-stub (= ", self.deb_field(builder, "Depends"))

        changes, = glob.glob(os.path.join(self.scratch, "drovex_*.changes"))
        linted = subprocess.run(["lintian", "--fail-on", "error", changes],
                                capture_output=True, text=True)
        self.assertEqual(linted.returncode, 0, linted.stdout + linted.stderr)
        self.assertEqual([line for line in linted.stdout.splitlines()
                          if line.startswith("E:")], [])

        root = os.path.join(self.scratch, "root")
        for deb in [builder, stub]:
            support.run(["dpkg-deb", "-x", deb, root])
        for name in BUILDER_FILES + ["usr/share/drovex/Drovex.exe"]:
            self.assertTrue(os.path.isfile(os.path.join(root, name)), name)
        with open(os.path.join(root, "usr", "share", "drovex", "Drovex.exe"), "rb") as f:
            packaged_stub = f.read()
        with open(support.STUB, "rb") as f:
            self.assertEqual(packaged_stub, f.read(), "the packaged stub is the built one")

        # No --stub: the packaged builder takes the stub beside it.
        tree = os.path.join(self.scratch, "tree")
        support.drovex_e2e.write_file(os.path.join(tree, "a.txt"), b"packed by the package\n")
        packer = os.path.join(root, "usr", "bin", "drovex-pack")
        packed = os.path.join(self.scratch, "packed.exe")
        support.run([packer, "-o", packed, tree])
        with open(packed, "rb") as f:
            self.assertEqual(f.read(len(packaged_stub)), packaged_stub)
        support.run([packer, "verify", packed])

        # The CMake package from the unpacked root: the imported program is the packaged one.
        project = os.path.join(self.scratch, "project")
        support.drovex_e2e.write_file(os.path.join(project, "CMakeLists.txt"), (
            "cmake_minimum_required(VERSION 3.20)\nproject(p LANGUAGES NONE)\n"
            "find_package(drovex 3.0 CONFIG REQUIRED)\n"
            "get_target_property(pack drovex::pack IMPORTED_LOCATION)\n"
            "file(WRITE ${CMAKE_BINARY_DIR}/found.json "
            "\"{\\\"pack\\\": \\\"${pack}\\\", \\\"stub\\\": \\\"${DROVEX_STUB}\\\"}\")\n"
        ).encode())
        build = os.path.join(self.scratch, "project-build")
        support.run(["cmake", "-S", project, "-B", build,
                     "-DCMAKE_PREFIX_PATH=" + os.path.join(root, "usr")])
        with open(os.path.join(build, "found.json")) as f:
            found = json.load(f)
        self.assertEqual(os.path.realpath(found["pack"]), os.path.realpath(packer))
        self.assertEqual(os.path.realpath(found["stub"]),
                         os.path.realpath(os.path.join(root, "usr", "share", "drovex",
                                                       "Drovex.exe")))


if __name__ == "__main__":
    unittest.main()
