"""CPack's External generator with DrovexCPack on a small project (tests/packaging/
cpack_project): cpack -G External packs the project's install tree into NAME-VERSION-win32.exe
with the product and version lines, the icon and version information, the installer and its
parameters, the information text and the code page; verify passes it and the stub extracts
the install tree."""

import json
import os
import shutil
import unittest

import packaging_support as support

PROJECT = os.path.join(support.HERE, "cpack_project")


class CPackExternalTest(support.PackagingTestCase):
    def test_cpack_packs_the_install_tree(self):
        prefix = os.path.join(self.scratch, "prefix")
        support.install_host_tree(prefix)
        source = os.path.join(self.scratch, "project")
        shutil.copytree(PROJECT, source)
        build = os.path.join(self.scratch, "build")
        support.run(["cmake", "-S", source, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix,
                     "-DPRODUCT_ICON=" + support.ICON])
        support.run(["cpack", "-G", "External"], cwd=build)
        packed = os.path.join(build, "CPack product-2.1.0-win32.exe")
        self.assertTrue(os.path.isfile(packed), os.listdir(build))

        verified = support.run([support.PACK, "verify", packed])
        self.assertIn("whole, 9 members", verified.stdout)
        listing = json.loads(support.run([support.PACK, "list", "--json", packed]).stdout)
        self.assertEqual(
            (listing["product"], listing["version"], listing["installer"],
             listing["parameters"], listing["info"]["default"]),
            ("CPack product", "Version 2.1.0", "bin\\setup.exe", "/S /D=here",
             "share\\doc\\readme.txt"))
        self.assertEqual((listing["title"], listing["notice"], listing["installerExitCode"]),
                         ("CPack setup", "(c) 2026 CPack product makers", True))
        # The version information and the icon came from CPack's variables.
        with open(packed, "rb") as f:
            image = f.read()
        self.assertIn("2.1.0".encode("utf-16-le"), image)
        with open(support.ICON, "rb") as f:
            icon = f.read()
        # An icon file's images follow its 6-byte header and 16-byte directory entries.
        first_image = icon[6 + 16 * int.from_bytes(icon[4:6], "little"):][:64]
        self.assertIn(first_image, image)

        extracted = self.extract(packed)
        payload = os.path.join(source, "payload")
        self.assertEqual(extracted, {
            os.path.join("bin", "setup.exe"): support.read_tree(payload)["setup.exe"],
            os.path.join("share", "doc", "readme.txt"): b"Read me first.\r\n",
            os.path.join("share", "data", "one.txt"): b"one\n",
            os.path.join("share", "data", "sub", "two.txt"): b"two\n"})


if __name__ == "__main__":
    unittest.main()
