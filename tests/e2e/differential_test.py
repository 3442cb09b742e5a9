"""verify, extract and the stub agree on every archive: each seeded case (archive_mutants) goes
through `drovex-pack verify`, `drovex-pack extract -C` and the stub's -D under Wine. A case
fails when verify passes and the stub does not exit 0, when the stub exits 0 and verify fails,
when verify passes and extract fails, when the two trees differ as Windows shows them, or
when the stub calls an archive broken and still wrote something. Where verify refuses an
archive that the silent run extracts, the stub gets a second look under -I: an installer
choice that verify refuses must be one that -I calls invalid.
Replay one case:   python3 tests/e2e/differential_test.py --seed SEED --case N
More cases:        python3 tests/e2e/differential_test.py --seed SEED --cases COUNT
The stub's runs are batched in one Windows process (differential_runner), which also reads
both trees through the wide Windows calls: names as Windows lists them, attributes as Wine
derives them (permissions, dot names, its extended attribute), the three file times."""
import argparse
import concurrent.futures
import os
import shutil
import stat
import struct
import subprocess
import sys
import threading
import time
import unittest

from archive_mutants import INSTALLER_INDEX, make_case
from drovex_e2e import PACK, ROOT, STUB, WINE_RUN

RUNNER = os.environ.get("DROVEX_DIFFERENTIAL_RUNNER", os.path.join(
    os.path.dirname(STUB), "tests", "win32", "differential_runner", "differential_runner.exe"))
WINE_PREFIX_SETUP = os.path.join(ROOT, "tests", "wine-prefix")
# A prefix of its own, so that its wineserver, busy with a case after the other, does not
# slow the other tests' runs that share the build tree's prefix.
PREFIX = os.environ.get("DROVEX_DIFFERENTIAL_PREFIX",
                        os.path.join(os.path.dirname(STUB), "differential-prefix"))
FAILURES = os.path.join(os.path.dirname(STUB), "differential-failures")
# A zone without daylight saving, now or at any stored time, whose offset still moves every
# stamp: the stub and extract must both turn stored local times into UTC.
ZONE = "Asia/Tokyo"
DEFAULT_SEED = 16
DEFAULT_CASES = 300
# The builder, verify and extract run beside each other; the stub's runs are one process.
HOST_WORKERS = min(4, os.cpu_count() or 1)
HOST_LIMIT_SECONDS = 120
BROKEN = 1
INVALID_OPTION = 2
NO_INSTALLER = -1
# Folders get no time stamp from either writer, so only a file's times are compared.
FILE_FIELDS = ("attributes", "created", "accessed", "written", "size", "digest")
FOLDER_FIELDS = ("attributes",)
DIRECTORY_ATTRIBUTE = 0x10
SHOWN_DIFFERENCES = 8
FILETIME_UNIX_EPOCH = 116444736000000000
TICKS_PER_SECOND = 10000000
# A stamp that leaves a file's time as it is (0 and all ones to SetFileTime) gives each
# writer the moment it wrote, which differs between the two: any time inside the run,
# widened by this much, compares as "written during the run".
RUN_WINDOW_SLACK_SECONDS = 60
TIME_FIELDS = ("created", "accessed", "written")


def case_seed(seed, index):
    return "%s-%d" % (seed, index)


def host_env():
    return dict(os.environ, TZ=ZONE, LC_ALL="C.UTF-8")


def remove_tree(path):
    def writable_again(function, failed, _):
        os.chmod(os.path.dirname(failed), 0o755)
        os.chmod(failed, stat.S_IWUSR | stat.S_IRUSR | stat.S_IXUSR)
        function(failed)
    shutil.rmtree(path, onerror=writable_again)


class Case:
    def __init__(self, seed, index, folder, windows_folder):
        self.seed, self.index = seed, index
        self.folder, self.windows_folder = folder, windows_folder
        self.exe = os.path.join(folder, "case.exe")
        self.stub_tree = windows_folder + "\\s"
        self.extract_tree = windows_folder + "\\e"
        self.steps = []
        self.password = None
        self.verify = self.extract = self.stub = None
        self.verify_text = self.extract_text = ""
        self.trees = []
        self.milliseconds = 0
        self.install = None

    def prepare(self, code_page):
        """Makes the case's archive and runs verify and extract on it."""
        os.makedirs(self.folder)
        data, self.password, self.steps = make_case(case_seed(self.seed, self.index),
                                                    self.folder, host_env())
        with open(self.exe, "wb") as f:
            f.write(data)
        codepage = ["--codepage", str(code_page)]
        done = subprocess.run([PACK, "verify", *codepage, self.exe], capture_output=True,
                              text=True, errors="replace", env=host_env(),
                              timeout=HOST_LIMIT_SECONDS)
        self.verify, self.verify_text = done.returncode, done.stderr.strip()
        password = ["--password", self.password] if self.password else []
        done = subprocess.run([PACK, "extract", *codepage, *password, "-C",
                               os.path.join(self.folder, "e"), self.exe], capture_output=True,
                              text=True, errors="replace", env=host_env(),
                              timeout=HOST_LIMIT_SECONDS)
        self.extract, self.extract_text = done.returncode, done.stderr.strip()

    def command(self, option):
        command = '"%s\\case.exe" %s' % (self.windows_folder, option)
        return command + (" -P" + self.password if self.password else "")

    def plan_line(self):
        return "\t".join([str(self.index), self.command("-D" + self.stub_tree), self.stub_tree,
                          self.extract_tree])

    def needs_install_look(self):
        """verify refuses, the silent run extracts: what verify judges beyond the members is
        the installer choice, which only -I reads; there the stub must call it invalid. An
        archive that names no installer gives an invalid -I whatever else it holds, so it
        gets no second look."""
        return self.verify != 0 and self.stub == 0 and self.names_an_installer()

    def names_an_installer(self):
        with open(self.exe, "rb") as f:
            f.seek(os.path.getsize(STUB) + INSTALLER_INDEX)
            field = f.read(4)
        return len(field) == 4 and struct.unpack("<i", field)[0] != NO_INSTALLER

    def install_line(self):
        return "\t".join(["I%d" % self.index, self.command("-I")])

    def disagreements(self, window):
        found = []
        if self.verify == 0 and self.stub != 0:
            found.append("verify passes, the stub exits %s" % self.stub)
        if self.stub == 0 and self.verify != 0 and self.install != INVALID_OPTION:
            found.append("the stub exits 0%s, verify fails" % (
                "" if self.install is None else " (and %s under -I)" % self.install))
        if self.verify == 0 and self.extract != 0:
            found.append("verify passes, extract fails")
        # A broken archive is refused before anything is written.
        if self.stub == BROKEN and self.trees and self.trees[0] is not None:
            found.append("the stub exits 1 and wrote %d objects" % len(self.trees[0]))
        if self.verify == 0 and self.stub == 0 and self.extract == 0:
            found += compare_trees(*self.trees, window)
        return found

    def report(self, found):
        lines = ["case %d of seed %s: %s" % (self.index, self.seed, "; ".join(found))]
        lines.append("  made by: " + " | ".join(self.steps))
        lines.append("  verify %s: %s" % (self.verify, self.verify_text[-300:]))
        lines.append("  extract %s: %s" % (self.extract, self.extract_text[-300:]))
        lines.append("  stub %s%s" % (self.stub, "" if self.install is None else
                                      ", under -I %s" % self.install))
        saved = os.path.join(FAILURES, "seed-%s-case-%d.exe" % (self.seed, self.index))
        os.makedirs(FAILURES, exist_ok=True)
        shutil.copyfile(self.exe, saved)
        lines.append("  archive: %s" % saved)
        lines.append("  replay: python3 %s --seed %s --case %d" % (
            os.path.relpath(os.path.abspath(__file__), ROOT), self.seed, self.index))
        return "\n".join(lines)


def shown_name(hex_name):
    return repr(bytes.fromhex(hex_name).decode("utf-8", "replace")) if hex_name != "-" else "''"


def filetime_now():
    return time.time_ns() // 100 + FILETIME_UNIX_EPOCH


def as_compared(entry, field, window):
    value = entry[field]
    if field in TIME_FIELDS and window[0] <= value <= window[1]:
        return "written during the run"
    return value


def compare_trees(by_stub, by_extract, window):
    if by_stub is None or by_extract is None:
        return ["a tree is missing: stub %s, extract %s" % (
            "none" if by_stub is None else "listed", "none" if by_extract is None else "listed")]
    differences = []
    for name in sorted(set(by_stub) | set(by_extract)):
        if name not in by_extract:
            differences.append("only the stub wrote " + shown_name(name))
            continue
        if name not in by_stub:
            differences.append("only extract wrote " + shown_name(name))
            continue
        mine, theirs = by_stub[name], by_extract[name]
        folder = mine["attributes"] & theirs["attributes"] & DIRECTORY_ATTRIBUTE
        for field in FOLDER_FIELDS if folder else FILE_FIELDS:
            if as_compared(mine, field, window) != as_compared(theirs, field, window):
                differences.append("%s: %s %s by the stub, %s by extract" % (
                    shown_name(name), field, mine[field], theirs[field]))
    if len(differences) > SHOWN_DIFFERENCES:
        differences[SHOWN_DIFFERENCES:] = ["and %d more differences" % (
            len(differences) - SHOWN_DIFFERENCES)]
    return differences


def parse_entry(line):
    _, name, *fields = line.split()
    values = dict(field.split("=", 1) for field in fields)
    entry = {key: int(value, 0) for key, value in values.items() if key != "digest"}
    entry["digest"] = values["digest"]
    return name, entry


def wine_env():
    env = dict(os.environ, TZ=ZONE, WINEPREFIX=PREFIX)
    env.pop("DISPLAY", None)
    return env


class Runner:
    """The one Windows process that runs every case's stub and reads its trees; it is fed
    case by case while the next archives are still being made."""

    def __init__(self, cases, scratch):
        self.by_id = {}
        for case in cases:
            self.by_id[str(case.index)] = (case, False)
            self.by_id["I%d" % case.index] = (case, True)
        # Its errors go to a file, so that a flood of them cannot stop it on a full pipe.
        self.errors = open(os.path.join(scratch, "runner-errors.txt"), "w+")
        self.process = subprocess.Popen([WINE_RUN, RUNNER], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.errors,
                                        text=True, encoding="utf-8", env=wine_env())
        first = self.process.stdout.readline().split()
        if first[:1] != ["codepage"]:
            self.finish()
            raise AssertionError("the runner did not start: %r" % first)
        self.code_page = int(first[1])
        self.done = {}
        self.all_done = threading.Condition()
        self.output = []
        self.reader = threading.Thread(target=self.read)
        self.reader.start()

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def read(self):
        case, install, tree = None, False, None
        for line in self.process.stdout:
            self.output.append(line)
            word, _, rest = line.rstrip("\n").partition(" ")
            if word == "case":
                key, outcome, *timing = rest.split()
                case, install = self.by_id[key]
                result = int(outcome[len("exit="):]) if outcome.startswith("exit=") else outcome
                if install:
                    case.install = result
                else:
                    case.stub = result
                    case.milliseconds = int(timing[0][len("ms="):]) if timing else 0
            elif word == "tree":
                tree = {}
                case.trees.append(tree)
            elif word == "missing":
                case.trees[-1] = None
            elif word == "entry":
                name, entry = parse_entry(line)
                tree[name] = entry
            elif word == "done":
                with self.all_done:
                    self.done[rest] = True
                    self.all_done.notify_all()

    def wait_for(self, keys):
        with self.all_done:
            while not all(key in self.done for key in keys):
                if not self.reader.is_alive():
                    break
                self.all_done.wait(timeout=1)

    def finish(self):
        """Closes the runner's input and waits for it to end; its whole output is kept in
        the build tree when it ended badly."""
        self.process.stdin.close()
        self.process.wait()
        if hasattr(self, "reader"):
            self.reader.join()
        self.process.stdout.close()
        self.errors.seek(0)
        errors = self.errors.read()
        self.errors.close()
        if self.process.returncode != 0:
            os.makedirs(FAILURES, exist_ok=True)
            kept = os.path.join(FAILURES, "runner-output.txt")
            with open(kept, "w") as f:
                f.write("".join(getattr(self, "output", [])))
            raise AssertionError("the runner ended with %d (its output is in %s): %s" % (
                self.process.returncode, kept, errors[-2000:]))


def run_cases(seed, indices, log=sys.stderr):
    """Runs the cases; the reports of those that disagree, and the seconds it took."""
    subprocess.run([WINE_PREFIX_SETUP], check=True, env=wine_env())
    tag = "df%d" % os.getpid()
    scratch = os.path.join(PREFIX, "drive_c", tag)
    if os.path.exists(scratch):
        remove_tree(scratch)
    os.makedirs(scratch)
    started = time.monotonic()
    window = [filetime_now() - RUN_WINDOW_SLACK_SECONDS * TICKS_PER_SECOND]
    try:
        cases = [Case(seed, i, os.path.join(scratch, str(i)), "C:\\%s\\%d" % (tag, i))
                 for i in indices]
        runner = Runner(cases, scratch)
        try:
            with concurrent.futures.ThreadPoolExecutor(HOST_WORKERS) as pool:
                prepared = [pool.submit(case.prepare, runner.code_page) for case in cases]
                for case, future in zip(cases, prepared):
                    future.result()
                    runner.send(case.plan_line())
            runner.wait_for([str(case.index) for case in cases])
            second_look = [case for case in cases if case.needs_install_look()]
            for case in second_look:
                runner.send(case.install_line())
            runner.wait_for(["I%d" % case.index for case in second_look])
        finally:
            runner.finish()
        finished = time.monotonic()
        window.append(filetime_now() + RUN_WINDOW_SLACK_SECONDS * TICKS_PER_SECOND)
        reports = []
        for case in cases:
            found = case.disagreements(window)
            if found:
                reports.append(case.report(found))
        passed = sum(1 for case in cases if case.verify == 0)
        in_stub = sum(case.milliseconds for case in cases) / 1000
        print("seed %s: %d cases (%d pass verify, %d looked at under -I), code page %d: "
              "%.1f s, %.0f ms a case, %.1f s of it in the stub's runs; %d disagree" % (
                  seed, len(cases), passed, len(second_look), runner.code_page,
                  finished - started, 1000 * (finished - started) / max(1, len(cases)),
                  in_stub, len(reports)), file=log)
        return reports, finished - started
    finally:
        remove_tree(scratch)


class DifferentialTest(unittest.TestCase):
    def test_verify_extract_and_the_stub_agree(self):
        seed = os.environ.get("DROVEX_DIFFERENTIAL_SEED", str(DEFAULT_SEED))
        count = int(os.environ.get("DROVEX_DIFFERENTIAL_CASES", DEFAULT_CASES))
        reports, _ = run_cases(seed, range(count))
        if reports:
            self.fail("%d of %d cases disagree:\n%s" % (len(reports), count, "\n".join(reports)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seed", required=True)
    parser.add_argument("--case", type=int, action="append", help="one case (repeatable)")
    parser.add_argument("--cases", type=int, default=DEFAULT_CASES)
    options = parser.parse_args()
    indices = options.case if options.case else range(options.cases)
    reports, _ = run_cases(options.seed, indices)
    for report in reports:
        print(report)
    return 1 if reports else 0


if __name__ == "__main__":
    if "--seed" in sys.argv:
        sys.exit(main())
    unittest.main()
