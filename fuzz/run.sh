#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs every target at once for
# SECONDS each (default 30), starting from its seed corpus fuzz/corpus/<name>.
# Prints executions and findings per target and exits 1 when any target found
# something (its input is kept beside the log) or did not build.
#
#   fuzz/run.sh [SECONDS] [JUNIT_XML]
#
# LUMO_FUZZ_BUILD names the build folder (default build/fuzz-ci). The corpus
# a run grows stays there, so later runs start further on.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-30}
junit=${2:-}
build=${LUMO_FUZZ_BUILD:-$root/build/fuzz-ci}
mkdir -p "$build" && build=$(cd "$build" && pwd)

cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLUMO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
if ! cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log"
  exit 1
fi

dict_of() {
  case $1 in
    fuzz_api_reply) echo "$here/dict/proto.dict" ;;
    fuzz_json_reader | fuzz_tool_config | fuzz_stage_reply) echo "$here/dict/json.dict" ;;
    fuzz_sheet_scan | fuzz_sheet_walk) echo "$here/dict/sheet.dict" ;;
  esac
}

targets=()
for exe in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$exe")"); done
for t in "${targets[@]}"; do
  run="$build/runs/$t"
  rm -rf "$run/findings" "$run/log.txt"
  mkdir -p "$run/corpus" "$run/findings"
  dict=$(dict_of "$t")
  # New inputs go into the first folder only; the seeds stay as committed.
  (cd "$run" && exec "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$run/findings/" ${dict:+-dict="$dict"} \
    corpus "$here/corpus/$t" >log.txt 2>&1) &
done
wait

failed=0
cases=""
printf '%-26s %12s %8s  %s\n' target executions coverage outcome
for t in "${targets[@]}"; do
  run="$build/runs/$t"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log.txt" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' "$run/log.txt" | tail -1 | cut -d' ' -f2)
  finding=$(ls "$run/findings" 2>/dev/null | head -1)
  if [ -n "$finding" ] || ! grep -q '^Done [0-9]* runs' "$run/log.txt"; then
    failed=1
    why=$(grep -m1 -E 'PROPERTY FAILED|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' "$run/log.txt")
    outcome="FOUND ${finding:-no input saved}: ${why:-see $run/log.txt}"
    cases+="<testcase classname=\"fuzz\" name=\"$t\"><failure message=\"finding\">$(
      printf '%s' "$outcome" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/"/\&quot;/g')</failure></testcase>"
  else
    outcome="ok"
    cases+="<testcase classname=\"fuzz\" name=\"$t\"/>"
  fi
  printf '%-26s %12s %8s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "$outcome"
done
if [ -n "$junit" ]; then
  printf '<?xml version="1.0"?>\n<testsuite name="fuzz">%s</testsuite>\n' "$cases" >"$junit"
fi
exit $failed
