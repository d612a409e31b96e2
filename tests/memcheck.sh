#!/usr/bin/env bash
# The main paths of the Linux program under valgrind's memcheck (no error, no
# leak). Uses the same variables as the end-to-end suites: LUMO_BIN or
# LUMO_BUILD for the program, LUMO_TEST_PORT for its service port.
#   tests/memcheck.sh [JUNIT_XML]
set -uo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e/memcheck ${1:+--junitxml="$1"}
