"""What the benchmark scripts share: the project's root, the corpus of installed files, Windows
paths under Wine's Z: drive, and the big member of the stored rows."""
import os
import random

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
