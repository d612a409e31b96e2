#!/usr/bin/env bash
# The end-to-end test against the real KiCad: KiCad 9 from Debian 12's
# bookworm-backports suite on a private Xvfb display, the plugin unpacked
# from the Linux release tarball, its toolbar button clicked in the
# schematic editor, the consent dialog answered, and the upload checked at
# the local HTTPS stand-in of the staging endpoint (tests/real_kicad/).
#
#   sudo bash tests/real_kicad/run.sh [--no-install] [--display DISPLAY] [--pause SECONDS]
#                                     [-- PYTEST-ARGUMENTS...]
#
#   --no-install  do not install KiCad (it must be there already)
#   --display D   drive KiCad on the X display D (to watch it) in place of a
#                 private Xvfb
#   --pause S     wait S seconds between the steps (to follow them)
#
# Needs root: it adds the backports suite and installs KiCad with apt-get,
# and puts the throw-away test CA into the system store; and the packages
# of .ci/packages (bash .ci/install-packages). The program under test is
# $LUMO_BUILD/lumo (default build/native, configured here when missing, and
# brought up to date), built with LUMO_SERVICE_HOST=localhost:18443.
# KiCad's home folder and the project lie in a temporary folder; screenshots
# of each step, KiCad's output and lumo's run log are kept in
# $LUMO_REAL_KICAD_ARTIFACTS (default build/real-kicad, emptied first).
# KiCad's API socket lies below a private TMPDIR; the stand-in takes port
# 18443 of the loopback network.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
port=${LUMO_TEST_PORT:-18443}
install=1 display="" pause=0
while [ $# -gt 0 ]; do
    case $1 in
    --no-install) install=0 ;;
    --display) display=$2; shift ;;
    --pause) pause=$2; shift ;;
    --) shift; break ;;
    -h | --help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
    shift
done
if [ "$(id -u)" -ne 0 ]; then
    echo "run.sh: run it as root: it installs KiCad and the test CA" >&2
    exit 1
fi

kicad_series() { kicad-cli version 2>/dev/null | cut -d. -f1 || true; }

# shellcheck source=tests/tools/bookworm_backports.sh
source "$repo/tests/tools/bookworm_backports.sh"

if [ $install -eq 1 ] && [ "$(kicad_series)" != 9 ]; then
    begun=$(date +%s)
    add_backports
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=600 update -q
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends -t bookworm-backports kicad
    echo "KiCad $(kicad-cli version) installed in $(( $(date +%s) - begun )) s"
fi
[ -n "$(kicad_series)" ] || { echo "run.sh: KiCad is not installed" >&2; exit 1; }

build=${LUMO_BUILD:-$repo/build/native}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -DLUMO_SERVICE_HOST="localhost:$port" >/dev/null
if ! grep -qx "LUMO_SERVICE_HOST:[A-Z]*=localhost:$port" "$build/CMakeCache.txt"; then
    echo "run.sh: $build was not configured with LUMO_SERVICE_HOST=localhost:$port" >&2
    exit 1
fi
cmake --build "$build" -j"$(nproc)" --target lumo >/dev/null
certs=${LUMO_CERTS:-/var/tmp/lumo-staging-certs}
sh "$repo/tests/peers/staging_standin/make_certs.sh" "$certs" >/dev/null

artifacts=${LUMO_REAL_KICAD_ARTIFACTS:-$repo/build/real-kicad}
begun=$(date +%s)
status=0
LUMO_BUILD="$build" LUMO_CERTS="$certs" LUMO_TEST_PORT="$port" LUMO_REAL_KICAD_ARTIFACTS="$artifacts" \
    LUMO_REAL_KICAD_DISPLAY="$display" LUMO_REAL_KICAD_PAUSE="$pause" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider "$repo/tests/real_kicad" "$@" || status=$?
echo "the real-KiCad test took $(( $(date +%s) - begun )) s; screenshots and logs in $artifacts"
exit $status
