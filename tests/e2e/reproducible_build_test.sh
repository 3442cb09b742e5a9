#!/usr/bin/env bash
# Two clean builds of the stub from the same sources are byte-identical.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "$root/build/win32/repro.XXXXXX")
trap 'rm -rf "$work"' EXIT
for tree in one two; do
    cmake -S "$root" -B "$work/$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$work/$tree" --target stub -j4 >/dev/null
done
if cmp "$work/one/Drovex.exe" "$work/two/Drovex.exe"; then
    echo "1 passed, 0 failed"
else
    echo "the two builds differ"
    exit 1
fi
