"""Silent extraction into target folders that fight back: a disk that fills up, and links
that already stand in the target. Nothing is left cut short, and nothing is written through
a link that stands at a file member's own path; links above a member are followed, and so is
a directory link at a directory member's path, which stays.

Wine 8 reports a symbolic link to a directory as a directory that is a reparse point, but a
link to a file as the file itself. It also carries out the removal of a directory link on
what the link points to (an empty folder goes, a full one refuses), so a link the stub
removes can be left standing, dangling. The stub never creates a member through such a link;
these tests check that, and, where Wine lets the link go, that the member took its place."""
import os
import subprocess
import unittest

from drovex_e2e import StubTestCase, probe, windows_path, write_file

REPARSE_POINT, DIRECTORY = 0x400, 0x10
DISK_SIZE = "1m"
MEMBER_SIZE = 400 * 1024


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(top):
    """Every file and folder below top, with the files' contents."""
    found = {}
    for folder, folders, files in os.walk(top):
        for name in folders:
            found[os.path.relpath(os.path.join(folder, name), top)] = None
        for name in files:
            found[os.path.relpath(os.path.join(folder, name), top)] = read(
                os.path.join(folder, name))
    return found


class FullDiskTest(StubTestCase):
    def test_a_full_disk_fails_with_3_and_leaves_no_member_cut_short(self):
        for options in ([], ["--compress"]):
            with self.subTest(options=options):
                def data(seed):
                    if options:
                        return (b"line %d of a member\r\n" % seed) * (MEMBER_SIZE // 20)
                    return os.urandom(MEMBER_SIZE)
                members = {"a.bin": data(1), "b.bin": data(2), "c.bin": data(3)}
                source = os.path.join(self.scratch, "source%d" % len(options))
                for name, content in members.items():
                    write_file(os.path.join(source, name), content)
                exe = self.pack([source], *options, name="full%d.exe" % len(options))
                disk = os.path.join(self.scratch, "disk%d" % len(options))
                os.makedirs(disk)
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + DISK_SIZE, "tmpfs", disk],
                               check=True, capture_output=True)
                self.addCleanup(subprocess.run, ["umount", disk], check=True,
                                capture_output=True)
                target = os.path.join(disk, "out")
                self.assertEqual(self.run_stub(exe, "-D" + windows_path(target)), 3)
                self.assertEqual(tree(target), {"a.bin": members["a.bin"],
                                                "b.bin": members["b.bin"]})


class LinksInTheTargetTest(StubTestCase):
    def setUp(self):
        super().setUp()
        self.source = os.path.join(self.scratch, "source")
        write_file(os.path.join(self.source, "a.txt"), b"member a")
        write_file(os.path.join(self.source, "folder", "inner.txt"), b"member inner")
        self.exe = self.pack([self.source])
        self.target = os.path.join(self.scratch, "out")
        os.makedirs(self.target)
        # What the links point to, outside the target.
        self.outside = os.path.join(self.scratch, "outside")
        os.makedirs(self.outside)

    def link(self, name, points_to):
        path = os.path.join(self.target, name)
        os.symlink(points_to, path)
        return path

    def extract(self):
        return self.run_stub(self.exe, "-D" + windows_path(self.target))

    def assert_member_took_the_links_place_or_failed(self, link, code):
        """Where the link went, the run wrote the member in its place; where Wine kept it,
        the run failed there."""
        if os.path.islink(link):
            self.assertEqual(code, 3)
        else:
            self.assertEqual(code, 0)

    def test_a_directory_link_at_a_directory_members_path_stays_and_is_followed(self):
        # A folder moved elsewhere and linked back, as a user does to free a disk: an update
        # writes into it and leaves the link and what else the folder holds.
        write_file(os.path.join(self.outside, "keep.txt"), b"outside")
        write_file(os.path.join(self.outside, "inner.txt"), b"older inner")
        link = self.link("folder", self.outside)
        self.assertEqual(probe([link])[0]["attributes"] & (REPARSE_POINT | DIRECTORY),
                         REPARSE_POINT | DIRECTORY)
        self.assertEqual(self.extract(), 0)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(tree(self.outside), {"keep.txt": b"outside",
                                              "inner.txt": b"member inner"})
        self.assertEqual(read(os.path.join(self.target, "a.txt")), b"member a")

    def test_a_directory_link_at_a_file_members_path_is_not_written_through(self):
        for contents in ({"keep.txt": b"outside"}, {}):
            with self.subTest(empty=not contents):
                pointed = os.path.join(self.outside, "full" if contents else "empty")
                os.makedirs(pointed)
                for name, data in contents.items():
                    write_file(os.path.join(pointed, name), data)
                link = self.link("a.txt", pointed)
                code = self.extract()
                self.assert_member_took_the_links_place_or_failed(link, code)
                if contents or not os.path.islink(link):
                    self.assertEqual(tree(pointed), contents)
                # Wine removes the empty folder in the link's stead; no member is created
                # at its place through the link that is left.
                self.assertFalse(os.path.isfile(pointed))
                if code == 0:
                    self.assertEqual(read(os.path.join(self.target, "a.txt")), b"member a")
                if os.path.islink(link):
                    os.unlink(link)

    def test_a_link_wine_shows_as_a_file_or_not_at_all_is_not_written_through(self):
        # A link to a file (Wine shows the file it points to) and a link to nothing (Wine
        # shows nothing): the replacement cannot tell them from what they show, and the
        # member's file is created only where nothing stands.
        pointed = os.path.join(self.outside, "file.txt")
        for kind in ["file", "dangling"]:
            with self.subTest(kind=kind):
                if kind == "file":
                    write_file(pointed, b"outside file")
                link = self.link("a.txt", pointed)
                self.assertEqual(self.extract(), 3)
                self.assertTrue(os.path.islink(link))
                self.assertNotEqual(read(pointed) if os.path.exists(pointed) else None,
                                    b"member a")
                os.unlink(link)
                if os.path.exists(pointed):
                    os.unlink(pointed)

    def test_a_directory_link_above_a_member_is_followed(self):
        linked_target = os.path.join(self.scratch, "linked-out")
        os.symlink(self.outside, linked_target)
        self.assertEqual(self.run_stub(self.exe, "-D" + windows_path(linked_target)), 0)
        self.assertEqual(tree(self.outside), {"a.txt": b"member a", "folder": None,
                                              os.path.join("folder", "inner.txt"):
                                              b"member inner"})


if __name__ == "__main__":
    unittest.main()
