"""A CMake project that uses the installed drovex package (tests/packaging/consumer):
find_package(drovex CONFIG) through CMAKE_PREFIX_PATH from a prefix that was moved after the
install, drovex_add_self_extractor with every option, under Ninja and Unix Makefiles. The
first build packs, a second does nothing, a changed file inside an input folder and a file
added to it pack again, and the result extracts under Wine. drovex.pc gives the same
program and stub from the moved prefix."""

import json
import os
import shutil
import unittest

import packaging_support as support

CONSUMER = os.path.join(support.HERE, "consumer")
GENERATORS = ["Ninja", "Unix Makefiles"]


class ConsumerProjectTest(support.PackagingTestCase):
    def setUp(self):
        super().setUp()
        installed = os.path.join(self.scratch, "installed")
        support.install_host_tree(installed)
        self.prefix = os.path.join(self.scratch, "moved", "prefix")
        os.makedirs(os.path.dirname(self.prefix))
        os.rename(installed, self.prefix)
        self.payload = os.path.join(self.scratch, "payload")
        for name, data in [("tree/bin/tool.exe", b"MZ tool\n" * 100),
                           ("tree/docs/read me #1.txt", b"first text\n"),
                           ("notes.txt", b"Notes for the reader.\n")]:
            support.drovex_e2e.write_file(os.path.join(self.payload, name), data)
        shutil.copyfile(support.ICON, os.path.join(self.payload, "product.ico"))

    def configure(self, generator, build, *definitions):
        return support.run(["cmake", "-G", generator, "-S", CONSUMER, "-B", build,
                            "-DCMAKE_PREFIX_PATH=" + self.prefix,
                            "-DPAYLOAD_DIR=" + self.payload, *definitions], check=False)

    def build(self, build):
        support.run(["cmake", "--build", build])

    def identity(self, path):
        status = os.stat(path)
        return status.st_ino, status.st_mtime_ns

    def age(self, packed, changed):
        """Dates the packed file a second before the change, so that the change is newer
        however coarse the file system's times are; no time lies in the future."""
        earlier = os.stat(changed).st_mtime_ns - 1_000_000_000
        os.utime(packed, ns=(earlier, earlier))

    def listing(self, packed):
        return json.loads(support.run([support.PACK, "list", "--json", packed]).stdout)

    def test_the_packed_file_follows_its_inputs_under_each_generator(self):
        for generator in GENERATORS:
            with self.subTest(generator):
                build = os.path.join(self.scratch, "build-" + generator.replace(" ", "-"))
                configured = self.configure(generator, build)
                self.assertEqual(configured.returncode, 0, configured.stderr)
                self.build(build)
                packed = os.path.join(build, "setup.exe")
                listing = self.listing(packed)
                self.assertEqual(
                    (listing["product"], listing["version"], listing["installer"],
                     listing["parameters"], listing["info"]["default"]),
                    ("Consumer product", "Version 1.2", "bin\\tool.exe", "/quiet /log=a b",
                     "notes.txt"))
                self.assertEqual((listing["title"], listing["notice"],
                                  listing["installerExitCode"]),
                                 ("Consumer setup", "(c) 2026 Consumer", True))
                self.assertIn("docs\\read me #1.txt", [m["name"] for m in listing["members"]])
                self.assertTrue(any(m["compressed"] for m in listing["members"]))

                before = self.identity(packed)
                self.build(build)
                self.assertEqual(self.identity(packed), before, "a second build packed again")

                # A member inside an input folder, with a name that the dependency file
                # escapes, changes.
                changed = os.path.join(self.payload, "tree", "docs", "read me #1.txt")
                with open(changed, "wb") as f:
                    f.write(b"second text, longer\n")
                self.age(packed, changed)
                self.build(build)
                self.assertNotEqual(self.identity(packed), before, "a changed member")
                extracted = self.extract(packed)
                self.assertEqual(extracted[os.path.join("docs", "read me #1.txt")],
                                 b"second text, longer\n")
                self.assertEqual(extracted[os.path.join("bin", "tool.exe")], b"MZ tool\n" * 100)

                # A file added to an input folder.
                before = self.identity(packed)
                added = os.path.join(self.payload, "tree", "docs", "added.txt")
                support.drovex_e2e.write_file(added, b"added\n")
                self.age(packed, os.path.dirname(added))
                self.build(build)
                self.assertNotEqual(self.identity(packed), before, "an added member")
                self.assertIn("docs\\" + os.path.basename(added),
                              [m["name"] for m in self.listing(packed)["members"]])
                # And taken away again: the file once read no longer counts.
                before = self.identity(packed)
                os.remove(added)
                self.age(packed, os.path.dirname(added))
                self.build(build)
                self.assertNotEqual(self.identity(packed), before, "a removed member")
                before = self.identity(packed)
                self.build(build)
                self.assertEqual(self.identity(packed), before)

    def test_the_version_file_refuses_a_newer_major_version(self):
        build = os.path.join(self.scratch, "build-version")
        refused = self.configure("Ninja", build, "-DDROVEX_WANTED=4")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("3.0.0.1", refused.stderr)

    def test_pkg_config_names_the_program_and_the_stub_of_the_moved_prefix(self):
        env = {"PKG_CONFIG_PATH": os.path.join(self.prefix, "share", "pkgconfig")}
        for variable, expected in [("pack", os.path.join(self.prefix, "bin", "drovex-pack")),
                                   ("stub", os.path.join(self.prefix, "share", "drovex",
                                                         "Drovex.exe"))]:
            with self.subTest(variable):
                named = support.run(["pkg-config", "--variable=" + variable, "drovex"],
                                    env=env).stdout.strip()
                self.assertEqual(os.path.realpath(named), os.path.realpath(expected))
        self.assertEqual(support.run(["pkg-config", "--modversion", "drovex"],
                                     env=env).stdout.strip(), "3.0.0.1")


if __name__ == "__main__":
    unittest.main()
