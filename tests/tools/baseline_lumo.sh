# shellcheck shell=bash
# Sourced by the scripts that compare lumo with lumo as it was at an earlier
# git revision.
#
# build_baseline_lumo REPO REV FOLDER [CMAKE-ARGUMENTS...]
#   Builds the lumo target of the git repository REPO as it was at revision
#   REV, from a `git archive` of it in FOLDER/baseline-<short rev> (the
#   checkout of whoever else works in REPO stays as it is), with
#   -j$(nproc). A second call with the same revision and arguments finds the
#   program and its stamp there and builds nothing. Prints the program's
#   path on standard output; errors of the build go to standard error.
build_baseline_lumo() {
    local repo=$1 rev=$2 folder=$3
    shift 3
    local full
    full=$(git -C "$repo" rev-parse --verify --quiet "$rev^{commit}") || {
        echo "build_baseline_lumo: no revision $rev in $repo (a shallow clone?)" >&2
        return 1
    }
    local src="$folder/baseline-${full:0:7}"
    # The stamp is written last, so a build cut short is redone, and names
    # the arguments, so other arguments rebuild.
    local stamp="$full $*"
    if [ -x "$src/build/lumo" ] && [ "$(cat "$src/built" 2>/dev/null)" = "$stamp" ]; then
        echo "$src/build/lumo"
        return 0
    fi
    rm -rf "$src" && mkdir -p "$src" || return 1
    git -C "$repo" archive "$full" | tar -x -C "$src"
    [ "${PIPESTATUS[*]}" = "0 0" ] || return 1
    cmake -S "$src" -B "$src/build" -DLUMO_TESTS=OFF "$@" >/dev/null || return 1
    cmake --build "$src/build" -j"$(nproc)" --target lumo >/dev/null || return 1
    printf '%s\n' "$stamp" >"$src/built"
    echo "$src/build/lumo"
}
