#!/usr/bin/env bash
# KiCad's own demo projects collected by the current lumo and by lumo as
# built at an earlier revision; every archive must be the same bytes
# (tests/demos/test_demo_archives.py). The demos of KiCad 6.0 (Debian 12)
# and KiCad 9 (bookworm-backports) are fetched with apt-get download and
# unpacked with dpkg-deb, never installed.
#
#   sudo bash tests/demos/run.sh [--no-download] [-- PYTEST-ARGUMENTS...]
#
#   --no-download  use the packages unpacked by an earlier run (no root,
#                  no network)
#
# Needs root otherwise: it adds the backports suite to apt's sources and
# runs apt-get update. The current program is $LUMO_BUILD/lumo (default
# build/native) as it is; only when it is missing is it built here. The
# earlier one is lumo at revision $LUMO_DEMOS_BASELINE (default d32208f),
# built once in $LUMO_DEMOS_WORK (default build/demos), where the packages
# and their unpacked trees lie too; a second run builds and fetches nothing
# new.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
download=1
while [ $# -gt 0 ]; do
    case $1 in
    --no-download) download=0 ;;
    --) shift; break ;;
    -h | --help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
    shift
done
work=${LUMO_DEMOS_WORK:-$repo/build/demos}
rev=${LUMO_DEMOS_BASELINE:-d32208f}
begun=$(date +%s)
mkdir -p "$work/debs"

# unpack NAME PACKAGE/SUITE: fetches the package (unless the same file is there
# already) and unpacks it afresh into $work/NAME.
unpack() {
    local name=$1 package=$2 file hash
    read -r _ file _ hash < <(apt-get download --print-uris "$package") || true
    [ -n "$file" ] || { echo "run.sh: apt knows no $package" >&2; return 1; }
    if ! [ -f "$work/debs/$file" ] || \
        [ "SHA256:$(sha256sum "$work/debs/$file" | cut -d' ' -f1)" != "$hash" ]; then
        rm -f "$work/debs/$file"
        (cd "$work/debs" && apt-get download -q -o APT::Sandbox::User=root "$package")
    fi
    rm -rf "${work:?}/$name"
    dpkg-deb -x "$work/debs/$file" "$work/$name"
    echo "$name: kicad-demos $(dpkg-deb -f "$work/debs/$file" Version)"
}

if [ $download -eq 1 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "run.sh: run it as root (it adds the backports suite), or with --no-download" >&2
        exit 1
    fi
    # shellcheck source=tests/tools/bookworm_backports.sh
    source "$repo/tests/tools/bookworm_backports.sh"
    add_backports
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
    unpack kicad6 kicad-demos/bookworm
    unpack kicad9 kicad-demos/bookworm-backports
fi
for name in kicad6 kicad9; do
    [ -d "$work/$name/usr/share/kicad/demos" ] || {
        echo "run.sh: no demos in $work/$name (run it once without --no-download)" >&2
        exit 1
    }
done

# shellcheck source=tests/tools/baseline_lumo.sh
source "$repo/tests/tools/baseline_lumo.sh"
baseline=$(build_baseline_lumo "$repo" "$rev" "$work" -DCMAKE_BUILD_TYPE=Release)
echo "baseline: lumo at $(git -C "$repo" rev-parse --short "$rev")"

build=${LUMO_BUILD:-$repo/build/native}
if [ ! -x "$build/lumo" ]; then
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" >/dev/null
    cmake --build "$build" -j"$(nproc)" --target lumo >/dev/null
fi

rm -rf "$work/run" && mkdir -p "$work/run"
status=0
LUMO_BUILD="$build" LUMO_BASELINE_BIN="$baseline" LUMO_DEMOS_RUN="$work/run" \
    LUMO_DEMOS_KICAD6="$work/kicad6/usr/share/kicad/demos" \
    LUMO_DEMOS_KICAD9="$work/kicad9/usr/share/kicad/demos" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider "$repo/tests/demos" "$@" || status=$?
echo "the demo archive comparison took $(( $(date +%s) - begun )) s"
exit $status
