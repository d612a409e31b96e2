#!/usr/bin/env bash
# Builds the release files into dist/ from clean release builds of both
# programs (the service host is the built-in default unless LUMO_SERVICE_HOST
# names another):
#   the Windows zip and the Linux tarball of the plugin folder, the two
#   Plugin and Content Manager packages with a repository for KiCad that
#   lists them (repository.json, packages.json, resources.zip, all to be
#   served below https://HOST/kicad/), the Windows installer and SHA256SUMS.
# Needs cmake, the MinGW toolchain, python3 and makensis (Debian's nsis).
# LUMO_DIST_BUILD (default build/dist) holds the builds, LUMO_DIST (default
# dist) the results; both are emptied first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
builds=$(realpath -m "${LUMO_DIST_BUILD:-$root/build/dist}")
dist=$(realpath -m "${LUMO_DIST:-$root/dist}")
version=$(sed -n 's/^project(lumo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
jobs=$(nproc)

rm -rf "$builds" "$dist"
release=(-DCMAKE_BUILD_TYPE=Release -DLUMO_WERROR=ON -DLUMO_TESTS=OFF)
# The programs and the repository's addresses name the same host.
if [ -n "${LUMO_SERVICE_HOST:-}" ]; then
  release+=(-DLUMO_SERVICE_HOST="$LUMO_SERVICE_HOST")
fi
cmake -S . -B "$builds/linux" "${release[@]}" >/dev/null
cmake --build "$builds/linux" -j"$jobs" --target lumo
cmake -S . -B "$builds/windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake "${release[@]}" >/dev/null
cmake --build "$builds/windows" -j"$jobs" --target lumo

# Symbols are of no use to a user and make up most of the files' size.
mkdir -p "$builds/stripped"
strip -o "$builds/stripped/lumo" "$builds/linux/lumo"
strip -o "$builds/stripped/lumo-desktop.so" "$builds/linux/lumo-desktop.so"
x86_64-w64-mingw32-strip -o "$builds/stripped/lumo.exe" "$builds/windows/lumo.exe"

python3 packaging/make_dist.py "$version" "$builds/stripped/lumo" "$builds/stripped/lumo.exe" \
  "$builds/stage" "$dist"
makensis -V2 -DVERSION="$version" -DSTAGE="$builds/stage/windows/com.brivanel.lumo" \
  -DICON="$root/resources/lumo.ico" -DOUTFILE="$dist/lumo-$version-windows-x64-setup.exe" \
  packaging/lumo.nsi

(cd "$dist" && sha256sum -- * > SHA256SUMS)
ls -l "$dist"
