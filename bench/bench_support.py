"""What the benchmark scripts share: the project's root, the corpus of installed files, Windows
paths under Wine's Z: drive, the big member of the stored rows, and the one method by which
every timed run is started and the stored row is measured."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows"
MINGW_HEADERS = "/usr/share/mingw-w64/include"
# Real installer payload, the same on every machine of this Debian release: 16 files that
# scripts/setup installs.
CORPUS = ([os.path.join(WINE_DLLS, n + ".dll") for n in
           "shell32 user32 kernelbase comctl32 gdi32 msvcrt ole32 lz32 cabinet msi".split()] +
          [os.path.join(MINGW_HEADERS, n) for n in
           "winuser.h winbase.h shlobj.h commctrl.h wingdi.h d3d11.h".split()])
BIG_MEMBER_CHUNK = 1 << 20
BIG_MEMBER_SEED = 7


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write_big_member(path, size):
    """Random bytes written in full, each MiB rotated so that no two are alike: a copy of a
    sparse file would read its holes without touching the disk or the page cache, which the
    stub, reading its archive, never can."""
    chunk = random.Random(BIG_MEMBER_SEED).randbytes(BIG_MEMBER_CHUNK)
    with open(path, "wb") as f:
        for i in range(size // BIG_MEMBER_CHUNK):
            f.write(chunk[i % 251:] + chunk[:i % 251])


def run_timed(command, env=None):
    """Runs command to completion under /usr/bin/time; returns (seconds, peak resident KiB of
    the program itself: Wine's loader execs into the Windows process, so that is the stub's
    process, never this script's)."""
    # Not a pipe: Wine's background processes inherit it and may keep it open for good.
    with tempfile.TemporaryFile() as errors, tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, *command],
                              env=env, stdout=subprocess.DEVNULL, stderr=errors)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            errors.seek(0)
            sys.exit(f"bench: {' '.join(command)} failed ({done.returncode}): "
                     f"{errors.read().decode(errors='replace').strip()}")
        return seconds, int(peak.read().split()[-1])


def read_through(paths):
    """Reads files once, so that every round finds them in the page cache."""
    for path in paths:
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass


def interleaved_rounds(cases, rounds, out, run):
    """(seconds, peak KiB) of every run of each (name, command) case: the cases run in turn,
    in reverse order every other round; before each run the output folder is deleted and
    made again and the dirty pages are written back, so that no run pays for the write-back
    of the one before it. run(command) starts a command (all cases through the same one)."""
    results = {name: [] for name, _ in cases}
    for r in range(rounds):
        for name, command in (cases if r % 2 == 0 else cases[::-1]):
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            os.sync()
            results[name].append(run(command))
    shutil.rmtree(out, ignore_errors=True)
    return results


def stored_cases(archives, member, one_archive, one_member, out):
    """The stored row's cases: each stub's -D of the archive that holds the big member stored
    and Wine's `cmd /c copy` of the member, then the fixed cost of both, a one-file archive
    and a copy of that one file. archives: (name, path) pairs."""
    target = "-D" + windows_path(out)
    cases = [("copy", ["cmd.exe", "/c", "copy", "/Y", windows_path(member),
                       windows_path(os.path.join(out, os.path.basename(member)))])]
    cases += [(name, [archive, target]) for name, archive in archives]
    cases += [("copy one file", ["cmd.exe", "/c", "copy", "/Y", windows_path(one_member),
                                 windows_path(os.path.join(out, os.path.basename(one_member)))]),
              ("one-file archive", [one_archive, target])]
    return cases


def measure_stored(archives, member, one_archive, one_member, out, rounds, run):
    """The stored row by its one method: the archives and files read once before the rounds,
    then interleaved_rounds."""
    read_through([archive for _, archive in archives] + [member, one_archive, one_member])
    return interleaved_rounds(stored_cases(archives, member, one_archive, one_member, out),
                              rounds, out, run)
