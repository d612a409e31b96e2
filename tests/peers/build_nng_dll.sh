#!/usr/bin/env bash
# Builds nng.dll for the Windows tests from Debian's own nng source package
# with MinGW-w64, and leaves it as OUTDIR/nng.dll. Does nothing when that file
# is already there. Needs root for the deb-src entry and apt-get update.
#
#   tests/peers/build_nng_dll.sh OUTDIR
set -euo pipefail

out=${1:?usage: build_nng_dll.sh OUTDIR}
if [ -f "$out/nng.dll" ]; then
    exit 0
fi
repo=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Source packages come from the same suites as the installed binaries.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    src_list=/etc/apt/sources.list.d/lumo-deb-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$src_list"
    else
        . /etc/os-release
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            "$VERSION_CODENAME" > "$src_list"
    fi
    apt-get update -qq
fi

work="$out/nng-source"
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source -qq nng >/dev/null 2>&1) || { echo "build_nng_dll.sh: apt-get source nng failed" >&2; exit 1; }
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'nng-*' | head -n 1)
[ -n "$source_dir" ] || { echo "build_nng_dll.sh: apt-get source nng gave no source folder" >&2; exit 1; }

log="$work/build.log"
if ! { cmake -S "$source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DNNG_TESTS=OFF -DNNG_TOOLS=OFF &&
       cmake --build "$work/build" -j"$(nproc)"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    exit 1
fi
dll=$(find "$work/build" -name 'libnng.dll' | head -n 1)
[ -n "$dll" ] || { echo "build_nng_dll.sh: the build made no libnng.dll" >&2; exit 1; }
cp "$dll" "$out/nng.dll.part"
mv "$out/nng.dll.part" "$out/nng.dll"
rm -rf "$work"
