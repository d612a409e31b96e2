#!/usr/bin/env bash
# Builds what the benchmarks need (lumo in Release with the stand-in's host
# built in, the KiCad stand-in, the deflate limit program), writes the inputs
# once, runs every benchmark and prints the table. Needs root: the staging
# stand-in puts its test CA into the system store.
#
#   bash bench/run.sh [--repeat N] [--only collect,walk,upload,interactive]
#
# LUMO_BENCH_BUILD (default build/bench-native) and LUMO_BENCH_PORT (default
# 18460) choose the build folder and the stand-in's port; LUMO_STAGING_CERTS the
# folder of the test certificates (as for the end-to-end tests).
# LUMO_BENCH_BASELINE=REV also builds lumo as it was at git revision REV and
# times it beside lumo on the collect rows (the column lumo/baseline).
#
# The collect rows time lumo beside Info-ZIP's zip (-6), 7-Zip (7zz, ZIP at
# -mx=5 on every processor) and the one-thread deflate limit, on a generated
# project of 300 sheets, KiCad's demo sheets, one sheet of 50 KB, 300 KB and
# 3 MB, and five sheets of 200 KB. The two large projects run lumo's ZIP
# writer three ways, the others only the first: its pool of worker
# threads as it sizes itself (one per usable processor, at most 8, at most
# one per file or piece of a large file; none while less than 24 KB lies
# outside the largest piece or file), forced
# to one thread, and with every program of the row
# pinned to the first processor (taskset -c 0). The pool size is forced with
# the environment variable LUMO_ZIP_WORKERS=N (N from 1 to 64), which lumo
# reads for this benchmark only; unset, lumo sizes its pool itself.
#
# Installs Debian's kicad-demos when the demo projects are missing: their
# sheets make the collect input "KiCad's demo sheets".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMO_BENCH_BUILD:-$root/build/bench-native}
port=${LUMO_BENCH_PORT:-18460}
# The end-to-end suites' certificates: the system store holds one test CA,
# so every user of the stand-in on this machine has to share them.
certs=${LUMO_STAGING_CERTS:-/var/tmp/lumo-staging-certs}

if [ ! -d /usr/share/kicad/demos ]; then
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends kicad-demos >&2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMO_WERROR=ON \
  -DLUMO_SERVICE_HOST="localhost:$port" >/dev/null
cmake --build "$build" -j"$(nproc)" --target lumo >/dev/null
standin=()
if cmake --build "$build" -j"$(nproc)" --target kicad_standin >/dev/null 2>&1; then
  standin=(--kicad-standin "$build/tests/peers/kicad_standin/kicad_standin")
fi
"${CXX:-c++}" -O2 -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Werror \
  "$root/bench/deflate_limit.cpp" -o "$build/deflate_limit" -lz

baseline=()
if [ -n "${LUMO_BENCH_BASELINE:-}" ]; then
  # shellcheck source=tests/tools/baseline_lumo.sh
  source "$root/tests/tools/baseline_lumo.sh"
  baseline_lumo=$(build_baseline_lumo "$root" "$LUMO_BENCH_BASELINE" "$build" \
    -DCMAKE_BUILD_TYPE=Release -DLUMO_WERROR=ON -DLUMO_SERVICE_HOST="localhost:$port")
  baseline=(--baseline "$baseline_lumo")
  echo "baseline: lumo at $(git -C "$root" rev-parse --short "$LUMO_BENCH_BASELINE")" >&2
fi

/usr/bin/python3 "$root/bench/generate_projects.py" "$build/data" >&2
exec /usr/bin/python3 "$root/bench/bench.py" --lumo "$build/lumo" --limit "$build/deflate_limit" \
  "${standin[@]}" "${baseline[@]}" --data "$build/data" --work "$build/run" --certs "$certs" \
  --port "$port" "$@"
