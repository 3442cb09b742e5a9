"""drovex-pack list, verify and extract: create -> verify -> extract gives the tree back byte
for byte with times and read-only; verify refuses every one-byte change inside the archive and
a compressed stream cut short (an archive written here, past the builder's own check); list
--json matches the tree; extract follows no symbolic link and settles the password as -P;
extract leaves no cut file under a member's name when a signal ends it or when the archive
changes after the check; control bytes in names and texts reach no terminal."""

import json
import os
import random
import signal
import struct
import subprocess
import time

import packtest
from packtest import (ENTRY_COMPRESSED, ENTRY_DIRECTORY, ENTRY_READONLY, FAKE_STUB,
                      round_up8, sum64)

# A zone without daylight saving: Windows converts with the offset of the present moment,
# which in such a zone is the offset of every moment.
STEADY_ZONE = "Asia/Tokyo"
TICKS = 100


def run_verb(*arguments, env=None, stdin=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([packtest.PACK, *arguments], capture_output=True, env=full_env,
                          input=stdin)


def snapshot(root):
    """Every file and folder below root: data, modification time to 100 ns, write bit."""
    tree = {}
    for directory, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(directory, name)
            status = os.lstat(path)
            relative = os.path.relpath(path, root)
            if os.path.isdir(path):
                tree[relative] = ("folder", None, None)
                continue
            with open(path, "rb") as f:
                data = f.read()
            tree[relative] = (data, status.st_mtime_ns // TICKS, bool(status.st_mode & 0o200))
    return tree


def record_bytes(time_stamp, packed, expanded, flags, name, data):
    """One member record with a correct checksum, written from the format description."""
    body = struct.pack("<QIIIB", time_stamp, packed, expanded, flags, len(name)) + name + data
    body += bytes(round_up8(len(body)) - len(body))
    return struct.pack("<QQ", len(body), sum64(body)) + body


class VerbTestCase(packtest.PackTestCase):
    def make_tree(self):
        rng = random.Random(9)
        tree = self.path("tree")
        files = {
            "empty.txt": b"",
            "readme.txt": b"read me\r\n" * 40,
            "noise.bin": rng.randbytes(70000),
            os.path.join("docs", "guide.txt"): b"the guide says the same again " * 900,
            os.path.join("docs", "deep", "caf\u00e9.txt"): b"accented name",
            "locked.txt": b"read-only",
        }
        stamps = [946684800_123456700, 1262304000_000000000, 1700000000_999999900]
        for number, (name, data) in enumerate(sorted(files.items())):
            packtest.write_file(os.path.join(tree, name), data,
                                mtime_ns=stamps[number % len(stamps)])
        os.makedirs(os.path.join(tree, "empty folder"))
        os.chmod(os.path.join(tree, "locked.txt"), 0o444)
        return tree

    def verb(self, *arguments, env=None, stdin=None):
        return run_verb(*arguments, env=env, stdin=stdin)

    def assert_ok(self, result):
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def assert_refused(self, result, message_part, status=packtest.REFUSED):
        stderr = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, status, stderr)
        self.assertTrue(stderr.startswith("drovex-pack: "), stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        self.assertIn(message_part, stderr)


class RoundTripTest(VerbTestCase):
    def test_create_verify_extract_gives_the_tree_back(self):
        tree = self.make_tree()
        env = {"TZ": STEADY_ZONE}
        for label, options in [("stored", []), ("compressed", ["--compress"])]:
            with self.subTest(label):
                self.assert_ok(self.run_pack([tree], *options, env=env))
                verified = self.verb("verify", self.output, env=env)
                self.assert_ok(verified)
                self.assertIn(b"whole, 9 members", verified.stdout)
                target = self.path("extracted-" + label)
                self.assert_ok(self.verb("extract", "-C", target, self.output, env=env))
                self.assertEqual(snapshot(target), snapshot(tree))

    def test_extract_turns_local_time_back_in_the_zone_given(self):
        tree = self.make_tree()
        self.assert_ok(self.run_pack([tree], "--timezone", "Asia/Kolkata",
                                     env={"TZ": "UTC"}))
        target = self.path("extracted")
        self.assert_ok(self.verb("extract", "--timezone", "Asia/Kolkata", "-C", target,
                                 self.output, env={"TZ": "America/New_York"}))
        self.assertEqual(snapshot(target), snapshot(tree))
        # In another zone every file is off by the difference of the two offsets.
        shifted = self.path("shifted")
        self.assert_ok(self.verb("extract", "-C", shifted, self.output, env={"TZ": "UTC"}))
        original = os.stat(os.path.join(tree, "readme.txt")).st_mtime_ns
        moved = os.stat(os.path.join(shifted, "readme.txt")).st_mtime_ns
        self.assertEqual(moved - original // TICKS * TICKS, 5 * 3600 * 10**9 + 1800 * 10**9)

    def test_extract_replaces_files_and_keeps_folders(self):
        tree = self.make_tree()
        self.assert_ok(self.run_pack([tree], env={"TZ": STEADY_ZONE}))
        target = self.path("extracted")
        packtest.write_file(os.path.join(target, "readme.txt"), b"old and longer " * 100)
        os.chmod(os.path.join(target, "readme.txt"), 0o444)
        packtest.write_file(os.path.join(target, "docs", "other.txt"), b"stays")
        self.assert_ok(self.verb("extract", "-C", target, self.output, env={"TZ": STEADY_ZONE}))
        extracted = snapshot(target)
        self.assertEqual(extracted.pop(os.path.join("docs", "other.txt"))[0], b"stays")
        self.assertEqual(extracted, snapshot(tree))

    def test_double_byte_names_keep_their_trail_bytes(self):
        # In code page 932 the second byte of \u8868 is a backslash.
        tree = self.path("ja")
        packtest.write_file(os.path.join(tree, "\u8868", "\u8868\u793a.txt"), b"shown")
        archive = self.pack([tree], "--codepage", "932")
        self.assertEqual(archive.records[1].name, "\u8868\\\u8868\u793a.txt".encode("cp932"))
        target = self.path("extracted")
        self.assert_ok(self.verb("extract", "--codepage", "932", "-C", target, self.output))
        self.assertEqual(snapshot(target), snapshot(tree))
        listing = json.loads(self.verb("list", "--json", "--codepage=932", self.output).stdout)
        self.assertEqual([m["name"] for m in listing["members"]],
                         ["\u8868", "\u8868\\\u8868\u793a.txt"])

    def test_verbose_extract_names_each_member(self):
        tree = self.make_tree()
        self.assert_ok(self.run_pack([tree]))
        result = self.verb("extract", "-v", "-C", self.path("x"), self.output)
        self.assert_ok(result)
        with open(self.output, "rb") as f:
            archive = packtest.read_archive(f.read(), len(FAKE_STUB))
        self.assertEqual(result.stdout.decode().splitlines(),
                         [r.name.decode("cp1252") for r in archive.records])


class ListTest(VerbTestCase):
    def test_json_matches_the_tree_and_the_header(self):
        tree = self.make_tree()
        archive = self.pack([tree], "--compress", "--product", "Produkt \u00e4", "--version-line",
                            "2.0", "--info", "readme.txt", "--installer", "docs\\guide.txt",
                            "--parameters", "/quiet", "--password", "secret", "--language", "7")
        result = self.verb("list", "--json", self.output)
        self.assert_ok(result)
        listing = json.loads(result.stdout)
        self.assertEqual(listing["product"], "Produkt \u00e4")
        self.assertEqual(listing["version"], "2.0")
        self.assertEqual(listing["parameters"], "/quiet")
        self.assertEqual(listing["installer"], "docs\\guide.txt")
        self.assertEqual(listing["info"], {"default": "readme.txt", "japanese": None})
        self.assertNotIn("otherInfo", listing)
        self.assertEqual(listing["language"], 7)
        self.assertIs(listing["password"], True)
        members = listing["members"]
        self.assertEqual([m["name"] for m in members],
                         [r.name.decode("cp1252") for r in archive.records])
        for member, record in zip(members, archive.records):
            with self.subTest(member=member["name"]):
                relative = member["name"].replace("\\", os.sep)
                path = os.path.join(tree, relative)
                self.assertEqual(member["directory"], os.path.isdir(path))
                self.assertEqual(member["timeStamp"], record.time_stamp)
                self.assertEqual(member["flags"], record.flags)
                self.assertEqual(member["compressed"], bool(record.flags & ENTRY_COMPRESSED))
                self.assertEqual(member["readOnly"], not os.access(path, os.W_OK)
                                 if os.geteuid() != 0 else
                                 not os.stat(path).st_mode & 0o200)
                if not member["directory"]:
                    self.assertEqual(member["size"], os.path.getsize(path))
                    self.assertEqual(member["storedSize"], len(record.data))

    def test_json_schema_of_a_932_archive(self):
        tree = self.path("ja")
        stamp = 1593604800_000000000
        packtest.write_file(os.path.join(tree, "\u8aac\u660e", "\u8868\u793a.txt"),
                            "\u65e5\u672c".encode() * 10, mtime_ns=stamp)
        packtest.write_file(os.path.join(tree, "readme.txt"), b"r", mtime_ns=stamp)
        os.utime(os.path.join(tree, "\u8aac\u660e"), ns=(stamp, stamp))
        # Packed in New York (summer, UTC-4), listed in Tokyo (UTC+9) and in New York.
        self.assert_ok(self.run_pack([tree], "--codepage", "932", "--timezone",
                                     "America/New_York", "--info-ja", "readme.txt",
                                     "--compress"))
        with open(self.output, "rb") as f:
            data = f.read()
        archive = packtest.read_archive(data, len(FAKE_STUB))
        top_fields = {"schema": int, "codePage": int, "fileSize": int, "archiveOffset": int,
                      "stubSize": int, "timeZone": str, "product": str, "version": str,
                      "parameters": str, "installer": type(None), "installerIndex": int,
                      "info": dict, "language": int, "password": bool,
                      # The test stub has no main dialog, so its texts are unknown.
                      "signature": type(None), "title": type(None), "notice": type(None),
                      "installerExitCode": bool, "memberCount": int,
                      "totalSize": int, "totalStoredSize": int, "members": list}
        member_fields = {"name": str, "path": str, "size": int, "storedSize": int, "time": str,
                         "utcTime": str, "unixTime": int, "fileTime": int, "timeStamp": int,
                         "flags": int, "readOnly": bool, "hidden": bool, "system": bool,
                         "archive": bool, "directory": bool, "compressed": bool}
        for zone in ["America/New_York", "Asia/Tokyo"]:
            with self.subTest(zone=zone):
                result = self.verb("list", "--json", "--codepage", "932", "--timezone", zone,
                                   self.output)
                self.assert_ok(result)
                listing = json.loads(result.stdout)
                for field, kind in top_fields.items():
                    self.assertIsInstance(listing[field], kind, field)
                self.assertEqual(sorted(listing), sorted(top_fields))
                self.assertEqual(listing["schema"], 1)
                self.assertEqual(listing["codePage"], 932)
                self.assertEqual(listing["timeZone"], zone)
                self.assertEqual(listing["fileSize"], len(data))
                self.assertEqual(listing["archiveOffset"], len(FAKE_STUB))
                self.assertEqual(listing["stubSize"], len(FAKE_STUB))
                self.assertEqual(listing["info"], {"default": None, "japanese": "readme.txt"})
                self.assertEqual(listing["memberCount"], 3)
                self.assertEqual(listing["totalSize"], 61)
                self.assertEqual(listing["totalStoredSize"],
                                 sum(len(r.data) for r in archive.records))
                for member, record in zip(listing["members"], archive.records):
                    for field, kind in member_fields.items():
                        self.assertIsInstance(member[field], kind, field)
                    self.assertEqual(sorted(member), sorted(member_fields))
                    self.assertEqual(member["name"], record.name.decode("cp932"))
                    self.assertEqual(member["path"], member["name"].replace("\\", "/"))
                    self.assertEqual(member["fileTime"], record.time_stamp)
                    # Stored in New York's local time, 2020-07-01 08:00 EDT.
                    self.assertEqual(member["time"], "2020-07-01T08:00:00")
                    if zone == "America/New_York":
                        self.assertEqual(member["unixTime"], stamp // 10**9)
                        self.assertEqual(member["utcTime"], "2020-07-01T12:00:00Z")
                    else:
                        self.assertEqual(member["unixTime"], stamp // 10**9 - 13 * 3600)
                        self.assertEqual(member["utcTime"], "2020-06-30T23:00:00Z")
                self.assertEqual([m["path"] for m in listing["members"]],
                                 ["readme.txt", "\u8aac\u660e", "\u8aac\u660e/\u8868\u793a.txt"])
        # Without a zone the stored time names no moment.
        env = dict(os.environ)
        env.pop("TZ", None)
        result = subprocess.run([packtest.PACK, "list", "--json", "--codepage", "932",
                                 self.output], capture_output=True, env=env)
        listing = json.loads(result.stdout)
        self.assertIsNone(listing["timeZone"])
        self.assertEqual({(m["utcTime"], m["unixTime"]) for m in listing["members"]},
                         {(None, None)})

    def test_json_names_the_other_information_slots_only_when_used(self):
        header = bytearray(header_bytes(1))
        # Slot 4 names member 0; the checksum is made again over the changed body.
        struct.pack_into("<i", header, 16 + 8 + 4 * 4, 0)
        struct.pack_into("<Q", header, 8, sum64(bytes(header[16:])))
        archive = packtest.write_file(self.path("slots.exe"), FAKE_STUB + bytes(header) +
                                      record_bytes(0x01D0000000000000, 1, 0, 0x20, b"t.txt",
                                                   b"t"))
        result = self.verb("list", "--json", archive)
        self.assert_ok(result)
        listing = json.loads(result.stdout)
        self.assertEqual(listing["info"], {"default": None, "japanese": None})
        self.assertEqual(listing["otherInfo"], {"4": "t.txt"})

    def test_text_lists_one_line_per_member(self):
        tree = self.make_tree()
        self.pack([tree], "--compress")
        result = self.verb("list", self.output)
        self.assert_ok(result)
        lines = result.stdout.decode().splitlines()
        self.assertIn("password: no", lines)
        self.assertIn("members: 9", lines)
        members = [line.split() for line in lines[lines.index("members: 9") + 1:]]
        by_name = {fields[-1]: fields for fields in members}
        self.assertEqual(by_name["locked.txt"][0], "9")
        self.assertTrue(by_name["locked.txt"][3].startswith("R"))
        self.assertEqual(by_name["docs"][3][4], "D")
        self.assertEqual(by_name["docs\\guide.txt"][3][5], "C")
        self.assertEqual(len(members), 9)


class VerifyTest(VerbTestCase):
    def test_every_one_byte_change_inside_the_archive_fails(self):
        tree = self.path("small")
        packtest.write_file(os.path.join(tree, "a.txt"), b"alpha")
        packtest.write_file(os.path.join(tree, "sub", "b.txt"), b"beta" * 30)
        self.pack([tree], "--product", "p")
        with open(self.output, "rb") as f:
            data = f.read()
        self.assert_ok(self.verb("verify", self.output))
        broken = self.path("broken.exe")
        passed = []
        for offset in range(len(FAKE_STUB), len(data)):
            changed = bytearray(data)
            changed[offset] ^= 0x01
            with open(broken, "wb") as f:
                f.write(changed)
            result = self.verb("verify", "-q", broken)
            if result.returncode != 1 or not result.stderr.startswith(b"drovex-pack: "):
                passed.append(offset)
        self.assertEqual(passed, [])
        # Bytes behind the last record are not part of the archive.
        with open(broken, "wb") as f:
            f.write(data + b"trailing")
        self.assert_ok(self.verb("verify", broken))

    def test_failure_names_the_first_failing_record(self):
        tree = self.path("small")
        packtest.write_file(os.path.join(tree, "a.txt"), b"alpha")
        packtest.write_file(os.path.join(tree, "b.txt"), b"beta")
        archive = self.pack([tree])
        with open(self.output, "rb") as f:
            data = bytearray(f.read())
        second = archive.records[1]
        data[second.data_offset] ^= 0x20
        cut = bytes(data[:second.data_offset])
        cases = [
            ("checksum", bytes(data), "member record 2 of 2 at byte %d ('b.txt')" %
             second.position, "checksum does not match"),
            ("cut", cut, "member record 2 of 2", "file ends inside the record"),
            ("header", b"MZ" + bytes(data[2:len(FAKE_STUB)]) + b"AFI4" +
             bytes(data[len(FAKE_STUB) + 4:]), "archive header", "header is invalid"),
        ]
        for label, content, place, cause in cases:
            with self.subTest(label):
                broken = packtest.write_file(self.path(label + ".exe"), content)
                result = self.verb("verify", broken)
                self.assert_refused(result, place)
                self.assertIn(cause, result.stderr.decode())

    def test_compressed_stream_cut_short(self):
        source = packtest.write_file(self.path("szdd", "plain.txt"), b"some text " * 800)
        encoded = self.path("szdd", "plain.tx_")
        self.assertEqual(packtest.run([packtest.SZDD_ENCODE, source, encoded]).returncode, 0)
        with open(encoded, "rb") as f:
            stream = f.read()
        archive = self.pack([encoded], "--precompressed")
        with open(self.output, "rb") as f:
            data = f.read()
        record = archive.records[0]
        self.assertEqual(record.expanded_size, 8000)
        for label, cut in [("last byte", stream[:-1]), ("half", stream[:len(stream) // 2])]:
            with self.subTest(label):
                rewritten = data[:record.position] + record_bytes(
                    record.time_stamp, len(cut), record.expanded_size, record.flags,
                    record.name, cut)
                broken = packtest.write_file(self.path("cut-" + label.replace(" ", "-") +
                                                       ".exe"), rewritten)
                self.assertEqual(packtest.run([packtest.ARCHIVE_DUMP, broken,
                                               str(len(FAKE_STUB))]).returncode, 0)
                result = self.verb("verify", broken)
                self.assert_refused(result, "'plain.tx_'")
                self.assertIn("not the 8000 its record states", result.stderr.decode())
                target = self.path("target-" + label.replace(" ", "-"))
                self.assert_refused(self.verb("extract", "-C", target, broken), "plain.tx_")
                self.assertFalse(os.path.exists(os.path.join(target, "plain.tx_")))

    def test_member_below_a_file_member(self):
        with open(self.stub, "rb") as f:
            stub = f.read()
        header = bytearray(self.pack([packtest.write_file(self.path("in", "a"), b"1"),
                                      packtest.write_file(self.path("in2", "b"), b"2")]
                                     ).header.body)
        body = bytes(header)
        archive_header = b"AFI3" + struct.pack("<IQ", len(body), sum64(body)) + body
        records = (record_bytes(0x01D0000000000000, 1, 0, 0x20, b"a", b"1") +
                   record_bytes(0x01D0000000000000, 1, 0, 0x20, b"a\\b", b"2"))
        broken = packtest.write_file(self.path("nested.exe"), stub + archive_header + records)
        self.assert_refused(self.verb("verify", broken), "its folder 'a' is a file member")


class ExtractSafetyTest(VerbTestCase):
    def test_no_symbolic_link_is_followed(self):
        tree = self.path("tree")
        packtest.write_file(os.path.join(tree, "sub", "file.txt"), b"inside")
        packtest.write_file(os.path.join(tree, "top.txt"), b"top")
        self.pack([tree])
        outside = self.path("outside")
        victim = packtest.write_file(os.path.join(outside, "file.txt"), b"untouched")
        packtest.write_file(os.path.join(outside, "top.txt"), b"untouched too")
        cases = [
            ("link as a folder", "sub", outside, "'%s/sub' is a symbolic link"),
            ("link at a file's path", "top.txt", os.path.join(outside, "top.txt"),
             "'%s/top.txt' is a symbolic link"),
            ("link to a folder above the target", "sub", "..", "'%s/sub' is a symbolic link"),
        ]
        for number, (label, name, points_to, message) in enumerate(cases):
            with self.subTest(label):
                target = self.path("target-%d" % number)
                os.makedirs(target)
                os.symlink(points_to, os.path.join(target, name))
                self.assert_refused(self.verb("extract", "-C", target, self.output),
                                    message % target)
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"untouched")
                with open(os.path.join(outside, "top.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"untouched too")
                self.assertTrue(os.path.islink(os.path.join(target, name)))
        self.assertFalse(os.path.exists(self.path("file.txt")))

    def test_password(self):
        packtest.write_file(self.path("in", "a.txt"), b"a")
        self.pack([self.path("in", "a.txt")], "--password", "Secret")
        cases = [("none", [], "give it with --password, --password-file or DROVEX_PASSWORD"),
                 ("wrong case", ["--password", "secret"], "not the password"),
                 ("longer", ["--password", "Secret1"], "not the password")]
        for label, options, message in cases:
            with self.subTest(label):
                target = self.path("t-" + label)
                self.assert_refused(self.verb("extract", *options, "-C", target, self.output),
                                    message)
                self.assertFalse(os.path.exists(os.path.join(target, "a.txt")))
        self.assert_ok(self.verb("extract", "--password=Secret", "-C", self.path("t"),
                                 self.output))
        self.assertTrue(os.path.isfile(self.path("t", "a.txt")))

    def test_password_from_a_file_or_the_environment(self):
        member = packtest.write_file(self.path("in", "a.txt"), b"a")
        secret_file = packtest.write_file(self.path("secret.txt"), b"Secret\r\nsecond line\n")
        other_file = packtest.write_file(self.path("other.txt"), b"Other")
        environment = {"DROVEX_PASSWORD": "Secret"}
        # Packing: from the file's first line, or from the environment with a note; the
        # command line counts before the environment.
        for label, options, env, note in [
                ("file", ["--password-file", secret_file], None, b""),
                ("standard input", ["--password-file=-"], None, b""),
                ("environment", [], environment, b"drovex-pack: protecting the archive with "
                                                 b"the password in DROVEX_PASSWORD\n"),
                ("command line before the environment", ["--password", "Secret"],
                 {"DROVEX_PASSWORD": "Other"}, b"")]:
            with self.subTest(pack=label):
                full_env = dict(os.environ, **(env or {}))
                result = subprocess.run([packtest.PACK, "--stub", self.stub, "-o", self.output,
                                         *options, member], capture_output=True, env=full_env,
                                        input=b"Secret\n")
                self.assert_ok(result)
                self.assertEqual(result.stderr, note)
                with open(self.output, "rb") as f:
                    header = packtest.read_archive(f.read(), len(FAKE_STUB)).header
                self.assertEqual(packtest.unscramble(header.password_block), b"Secret")
        # Extracting: each source in turn, a wrong one named in the refusal.
        for label, options, env in [("file", ["--password-file", secret_file], None),
                                    ("environment", [], environment)]:
            with self.subTest(extract=label):
                target = self.path("t-" + label)
                self.assert_ok(self.verb("extract", *options, "-C", target, self.output,
                                         env=env))
                self.assertTrue(os.path.isfile(os.path.join(target, "a.txt")))
        cases = [
            (["--password-file", other_file], None, packtest.REFUSED,
             "the password of --password-file '%s' is not the password of" % other_file),
            ([], {"DROVEX_PASSWORD": "Other"}, packtest.REFUSED,
             "the password of DROVEX_PASSWORD is not the password of"),
            ([], None, packtest.REFUSED,
             "give it with --password, --password-file or DROVEX_PASSWORD"),
            (["--password", "Secret", "--password-file", secret_file], None, packtest.USAGE,
             "give the password once, with --password or --password-file"),
            (["--password-file", self.path("absent")], None, packtest.INPUT_OUTPUT,
             "cannot open the password file"),
        ]
        for options, env, status, message in cases:
            with self.subTest(refused=options, env=env):
                result = self.verb("extract", *options, "-C", self.path("refused"),
                                   self.output, env=env)
                self.assert_refused(result, message, status)
        both = packtest.run([packtest.PACK, "--stub", self.stub, "-o", self.output,
                             "--password-file", secret_file, "--password", "x", member])
        self.assertEqual(both.returncode, packtest.USAGE, both.stderr)

    def test_command_lines_refused(self):
        packtest.write_file(self.path("in", "a.txt"), b"a")
        self.pack([self.path("in", "a.txt")])
        usage, refused, unreadable = packtest.USAGE, packtest.REFUSED, packtest.INPUT_OUTPUT
        cases = [
            (["extract", self.output], "needs -C DIR", usage),
            (["verify"], "exactly one ARCHIVE", usage),
            (["list", self.output, self.output], "exactly one ARCHIVE", usage),
            (["list", "-C", "x", self.output], "list takes no -C", usage),
            (["verify", "--json", self.output], "verify takes no --json", usage),
            (["list", "--frobnicate", self.output], "'--frobnicate'", usage),
            (["extract", self.output, "-C"], "option -C needs a value", usage),
            (["list", self.stub], "16 bytes or fewer behind the stub", refused),
            (["list", self.path("in", "a.txt")], "is no packed file", refused),
            (["verify", self.path("missing.exe")], "cannot read", unreadable),
        ]
        for arguments, message, status in cases:
            with self.subTest(arguments=arguments):
                result = self.verb(*arguments)
                self.assert_refused(result, message, status)
                self.assertEqual(result.stdout, b"")


# A stored member this large cannot be written before the test has stopped the run.
LARGE_MEMBER_SIZE = 1 << 30
# How long a run may take to reach the state a test waits for.
STATE_LIMIT_SECONDS = 60
GUARDED_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def header_bytes(entry_count, product=b"", version=b"", parameters=b""):
    """An archive header without password, written from the format description."""
    body = struct.pack("<Ii10iHHi", 0, entry_count, *[-1] * 10, 0, 0, -1)
    for text in (parameters, product, version):
        body += struct.pack("<H", len(text)) + text
    body += b"\0"
    body += bytes(round_up8(len(body)) - len(body))
    return b"AFI3" + struct.pack("<IQ", len(body), sum64(body)) + body


def default_signals():
    """The run is started as from a shell in the foreground, whatever this test inherited."""
    for number in GUARDED_SIGNALS:
        signal.signal(number, signal.SIG_DFL)


def wait_for(condition, what):
    deadline = time.monotonic() + STATE_LIMIT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("never reached: " + what)
        time.sleep(0.001)


def is_stopped(process):
    with open("/proc/%d/stat" % process.pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


class ExtractInterruptionTest(VerbTestCase):
    """A member of 1 GiB of zeros, held sparse in the archive: the run is stopped while the
    member is being written, and the test then acts on the stopped run."""

    def large_archive(self):
        name = b"large.bin"
        head = struct.pack("<QIIIB", 0x01D0000000000000, LARGE_MEMBER_SIZE, 0, 0x20,
                           len(name)) + name
        body_length = round_up8(len(head) + LARGE_MEMBER_SIZE)
        # The zeros add nothing to the sum.
        summed = head + bytes(round_up8(len(head)) - len(head))
        path = self.path("large.exe")
        with open(path, "wb") as f:
            f.write(FAKE_STUB + header_bytes(1) +
                    struct.pack("<QQ", body_length, sum64(summed)) + head)
            data_offset = f.tell()
            f.truncate(data_offset + body_length - len(head))
        return path, data_offset

    def start_and_stop_in_the_member(self, archive, target):
        """Extract started and stopped while its temporary file is there and not yet whole;
        the process and that file's path."""
        process = subprocess.Popen([packtest.PACK, "extract", "-C", target, archive],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=default_signals)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        wait_for(lambda: os.path.isdir(target) and any(
            os.path.getsize(os.path.join(target, n)) > 0 for n in os.listdir(target)),
            "a temporary file with data in it")
        process.send_signal(signal.SIGSTOP)
        wait_for(lambda: is_stopped(process), "the run stopped")
        entries = os.listdir(target)
        self.assertEqual(len(entries), 1, entries)
        self.assertNotEqual(entries[0], "large.bin")
        pending = os.path.join(target, entries[0])
        self.assertLess(os.path.getsize(pending), LARGE_MEMBER_SIZE // 2,
                        "the member was almost written before the run was stopped")
        return process, pending

    def test_a_signal_leaves_no_file(self):
        archive, _ = self.large_archive()
        for number in GUARDED_SIGNALS:
            with self.subTest(signal=number.name):
                target = self.path("target-" + number.name)
                process, pending = self.start_and_stop_in_the_member(archive, target)
                process.send_signal(number)
                process.send_signal(signal.SIGCONT)
                self.assertEqual(process.wait(timeout=STATE_LIMIT_SECONDS), -number)
                self.assertEqual(os.listdir(target), [])

    def test_bytes_changed_after_the_check_are_not_placed(self):
        archive, data_offset = self.large_archive()
        self.assert_ok(self.verb("verify", archive))
        target = self.path("target")
        process, pending = self.start_and_stop_in_the_member(archive, target)
        # The last word of the member, which the stopped run has not read yet: the archive
        # now fails its checksum, and only the reading that writes can see it.
        with open(archive, "r+b") as f:
            f.seek(data_offset + LARGE_MEMBER_SIZE - 8)
            f.write(b"changed!")
        process.send_signal(signal.SIGCONT)
        _, stderr = process.communicate(timeout=STATE_LIMIT_SECONDS)
        self.assertEqual(process.returncode, 1, stderr)
        self.assertIn(b"changed after it was checked: member record 1 ('", stderr)
        self.assertIn(b"no longer matches its checksum", stderr)
        self.assertEqual(os.listdir(target), [])


class ControlBytesTest(VerbTestCase):
    def test_names_and_texts_are_escaped(self):
        # A carriage return that would move back over the line, a sequence that would clear
        # the screen, and DEL; the listing shows each as '?'.
        name = b"a\rb\x1b[2Jc\x7f.txt"
        shown = "a?b?[2Jc?.txt"
        archive = packtest.write_file(self.path("control.exe"), FAKE_STUB + header_bytes(
            1, product=b"P\x1b]0;title\x07", version=b"1\r2") +
            record_bytes(0x01D0000000000000, 4, 0, 0x20, name, b"data"))
        target = self.path("target")
        for arguments in [["list", archive], ["verify", "-v", archive],
                          ["extract", "-v", "-C", target, archive]]:
            with self.subTest(verb=arguments[0]):
                result = self.verb(*arguments)
                printed = result.stdout + result.stderr
                for byte in b"\r\x1b\x07\x7f":
                    self.assertNotIn(byte, printed)
                self.assertIn(shown, printed.decode())
                if arguments[0] == "list" and result.returncode == 0:
                    self.assertIn("product: P?]0;title?\n", result.stdout.decode())
                    self.assertIn("version: 1?2\n", result.stdout.decode())

    def test_c1_controls_of_a_code_page_are_escaped(self):
        # In code page 950 the byte 0x80 is U+0080, a C1 control like U+009B, which some
        # terminals take as ESC [.
        archive = packtest.write_file(self.path("c1.exe"), FAKE_STUB + header_bytes(1) +
                                      record_bytes(0x01D0000000000000, 1, 0, 0x20,
                                                   b"x\x80y", b"d"))
        result = self.verb("list", "--codepage", "950", archive)
        self.assert_ok(result)
        self.assertIn("x?y", result.stdout.decode())
        self.assertNotIn("\u0080", result.stdout.decode())
        result = self.verb("list", "--json", "--codepage", "950", archive)
        self.assertIn(b'"x\\u0080y"', result.stdout)
        self.assertEqual(json.loads(result.stdout)["members"][0]["name"], "x\u0080y")


if __name__ == "__main__":
    import unittest
    unittest.main()
