#!/usr/bin/env bash
# The whole interactive run on this machine, as KiCad would start it: a KiCad
# stand-in with the example project (examples/amp) open, a local stand-in of
# the service's staging endpoint over HTTPS, and lumo installed below a
# KiCad/10.0/bin folder with its own settings root. Shows the run report and
# the page that the browser would open (a recording xdg-open stands in for
# the browser, the file manager and, with xclip and wl-copy, the clipboard).
#
#   sudo bash tools/demo.sh [--wine | --real-kicad] [--ask] [--no-install]
#
#   --wine        the Windows program lumo.exe under Wine (on a private Xvfb
#                 display unless --ask is given)
#   --real-kicad  the real KiCad 9 (installed from Debian 12's backports) in
#                 place of the stand-in: the plugin's toolbar button clicked
#                 in its schematic editor, the consent dialog answered, a
#                 second click, and the box of a run without a schematic
#                 (tests/real_kicad/run.sh). On $DISPLAY when there is one,
#                 slowly enough to watch; else on a private Xvfb, with a
#                 screenshot of every step in build/demo-run/real-kicad/
#   --ask         no stored e-mail address: the consent dialog asks for it, in
#                 this terminal (Linux program) or as a window on $DISPLAY
#                 (--wine); without a terminal or display an address is stored
#   --no-install  skip installing Debian packages (.ci/install-packages)
#
# Needs root to install packages and to put the throw-away test CA into the
# system store (tests/peers/staging_standin/make_certs.sh; remove it again
# with `sudo sh tests/peers/staging_standin/make_certs.sh --remove`).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
port=18470
host="localhost:$port"
page="https://$host/session/amp-demo"
address="demo@example.com"
wine_mode=0 ask=0 install=1 real_kicad=0
for arg in "$@"; do
    case $arg in
    --wine) wine_mode=1 ;;
    --real-kicad) real_kicad=1 ;;
    --ask) ask=1 ;;
    --no-install) install=0 ;;
    -h | --help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
    esac
done
if [ $wine_mode -eq 1 ] && [ $real_kicad -eq 1 ]; then
    echo "demo.sh: --real-kicad runs the Linux program; leave out --wine" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "demo.sh: run it as root (sudo bash tools/demo.sh): it installs packages and the test CA" >&2
    exit 1
fi

say() { printf '\n== %s\n' "$*"; }
jobs=$(nproc)
native_build="$repo/build/demo-native"
win_build="$repo/build/demo-win"
run_root="$repo/build/demo-run"
# The test CA in the system store is replaced whenever make_certs.sh is given
# another folder, which would stop a test run that is using it: reuse the
# folder whose CA is installed (CI's, the test suites' default), if any.
certs=${LUMO_CERTS:-}
if [ -z "$certs" ]; then
    certs="$repo/build/certs"
    for dir in "$repo/build/certs" /var/tmp/lumo-staging-certs; do
        if cmp -s "$dir/ca.crt" /usr/local/share/ca-certificates/lumo-test-ca.crt; then
            certs=$dir
            break
        fi
    done
fi
started=()   # pids of the processes this script started, stopped on exit
wine_env=()

cleanup() {
    if [ ${#wine_env[@]} -gt 0 ]; then
        env "${wine_env[@]}" wineserver -k >/dev/null 2>&1 || true
    fi
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

# Polls for up to $1 seconds until the command after it succeeds.
wait_until() {
    local limit=$1 i=0
    shift
    while ! "$@"; do
        i=$((i + 1))
        [ $i -ge $((limit * 10)) ] && return 1
        sleep 0.1
    done
}

# JSON files are written by Python, so paths with backslashes or quotes
# come out escaped.
write_json() { # FILE PYTHON-EXPRESSION ARGS...
    local file=$1 expr=$2
    shift 2
    python3 -c 'import json, sys; a = sys.argv[2:]; open(sys.argv[1], "w").write(json.dumps('"$expr"', indent=2) + "\n")' "$file" "$@"
}

if [ $install -eq 1 ]; then
    say "Installing packages (.ci/install-packages)"
    bash "$repo/.ci/install-packages"
fi

say "Building the Linux program and the KiCad stand-in (build/demo-native, service host $host)"
cmake -S "$repo" -B "$native_build" -DLUMO_SERVICE_HOST="$host" >/dev/null
cmake --build "$native_build" -j"$jobs" --target lumo kicad_standin >/dev/null
standin="$native_build/tests/peers/kicad_standin/kicad_standin"
if [ $wine_mode -eq 1 ]; then
    say "Building lumo.exe (build/demo-win) and nng.dll from Debian's nng sources"
    cmake -S "$repo" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
        -DLUMO_SERVICE_HOST="$host" >/dev/null
    cmake --build "$win_build" -j"$jobs" --target lumo >/dev/null
    bash "$repo/tests/peers/build_nng_dll.sh" "$win_build/nng"
fi

say "Test CA for the staging stand-in ($certs, installed in the system store)"
sh "$repo/tests/peers/staging_standin/make_certs.sh" "$certs"

if [ $real_kicad -eq 1 ]; then
    options=()
    [ $install -eq 1 ] || options+=(--no-install)
    if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
        say "The real KiCad on your display $DISPLAY (keep hands off the mouse and keyboard)"
        options+=(--display "$DISPLAY" --pause 2)
    else
        say "The real KiCad on a private Xvfb display (no display here to watch it on)"
    fi
    [ $ask -eq 0 ] || echo "(--ask: with --real-kicad the script answers the dialog itself)"
    status=0
    LUMO_BUILD="$native_build" LUMO_CERTS="$certs" LUMO_TEST_PORT="$port" \
        LUMO_REAL_KICAD_ARTIFACTS="$run_root/real-kicad" \
        bash "$repo/tests/real_kicad/run.sh" "${options[@]}" -- -s || status=$?
    say "Outcome"
    echo "screenshots of every step: $run_root/real-kicad/screenshots/"
    ls "$run_root/real-kicad/screenshots/" 2>/dev/null | sed 's/^/  /'
    echo "lumo's run log: $run_root/real-kicad/lumo_log.txt"
    exit $status
fi

rm -rf "$run_root"
mkdir -p "$run_root/fakebin"
# The browser, the file manager and the clipboard: recorded, not opened.
for tool in xdg-open xclip wl-copy; do
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/%s.txt"\n' "$run_root" "$tool" >"$run_root/fakebin/$tool"
    chmod 755 "$run_root/fakebin/$tool"
done

say "Starting the staging stand-in on https://$host (it answers with $page)"
python3 - "$repo/tests/peers/staging_standin" "$certs" "$port" "$page" >"$run_root/staging.txt" 2>&1 <<'EOF' &
import signal, sys, time
sys.path.insert(0, sys.argv[1])
import staging_standin

cert_dir, port, page = sys.argv[2], int(sys.argv[3]), sys.argv[4]
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
server = staging_standin.StagingStandin(cert_dir, port)
server.reply(staging_standin.url_reply(page))
server.start()
print("ready", flush=True)
try:
    shown = 0
    while True:
        for upload in server.uploads[shown:]:
            part = upload.file
            print(f"received POST {upload.path}: {part.filename} ({len(part.payload)} bytes), "
                  f"email={upload.field('email')!r}, lang={upload.field('lang')!r}", flush=True)
        shown = len(server.uploads)
        time.sleep(0.1)
finally:
    server.stop()
EOF
started+=($!)
if ! wait_until 15 grep -q '^ready' "$run_root/staging.txt"; then
    cat "$run_root/staging.txt" >&2
    echo "demo.sh: the staging stand-in did not start (is port $port free?)" >&2
    exit 1
fi

# Where the example project lives for the program, and how KiCad names it.
if [ $wine_mode -eq 1 ]; then
    user=$(id -un)
    project_folder="C:\\users\\$user\\Documents\\KiCad\\amp"
    project_file="$project_folder\\amp.kicad_pro"
else
    project_folder="$repo/examples/amp"
    project_file="$project_folder/amp.kicad_pro"
fi

say "Starting the KiCad stand-in with amp.kicad_sch open"
write_json "$run_root/kicad_script.json" \
    '{"replies": [{"status": 1, "documents": [{"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch", "project": {"name": "amp", "path": a[0]}}]}, {"status": 1}]}' \
    "$project_folder"
"$standin" --listen tcp://127.0.0.1:0 --script "$run_root/kicad_script.json" \
    --record "$run_root/kicad_requests.jsonl" --idle-seconds 300 >"$run_root/kicad.txt" 2>&1 &
started+=($!)
wait_until 15 grep -q '^listening ' "$run_root/kicad.txt" || {
    cat "$run_root/kicad.txt" >&2
    echo "demo.sh: the KiCad stand-in did not start" >&2
    exit 1
}
socket_url=$(sed -n 's/^listening //p' "$run_root/kicad.txt")
echo "KICAD_API_SOCKET=$socket_url"

# Ask only where someone can answer; otherwise store the address first.
store_address=1
if [ $ask -eq 1 ]; then
    if [ $wine_mode -eq 1 ] && [ -n "${DISPLAY:-}" ]; then
        store_address=0
    elif [ $wine_mode -eq 0 ] && [ -t 0 ]; then
        store_address=0
    else
        echo "(--ask needs $([ $wine_mode -eq 1 ] && echo 'a desktop on $DISPLAY' || echo 'a terminal'); storing $address instead)"
    fi
fi

exit_code=0
if [ $wine_mode -eq 0 ]; then
    install="$run_root/KiCad/10.0/bin"
    config="$run_root/config"
    mkdir -p "$install" "$config/kicad/10.0" "$run_root/tmp" "$run_root/work" "$run_root/home"
    cp "$native_build/lumo" "$native_build/lumo-desktop.so" "$install/"
    cp "$repo/resources/lumo.json" "$install/lumo.json"
    cp -r "$repo/i18n" "$install/i18n"
    write_json "$config/kicad/10.0/kicad.json" '{"open_projects": [a[0]]}' "$project_file"
    if [ $store_address -eq 1 ]; then
        mkdir -p "$config/Brivanel"
        write_json "$config/Brivanel/lumo_user.json" '{"email": a[0], "accepted": True}' "$address"
    fi
    log_folder="$run_root/work"

    say "Running $install/lumo --verbose (the report is the information box, on standard error)"
    (cd "$log_folder" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$run_root/home" \
        XDG_CONFIG_HOME="$config" TMPDIR="$run_root/tmp" PATH="$run_root/fakebin:$PATH" \
        KICAD_API_SOCKET="$socket_url" KICAD_API_TOKEN=demo-token "$install/lumo" --verbose) ||
        exit_code=$?
else
    prefix="$repo/build/demo-wine-prefix"
    display=${DISPLAY:-}
    if [ $store_address -eq 1 ] || [ -z "$display" ]; then
        # A private X server: message boxes need one, and nobody sees it.
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$run_root/xvfb.txt" 2>/dev/null &
        started+=($!)
        wait_until 15 grep -q . "$run_root/xvfb.txt" || { echo "demo.sh: Xvfb did not start" >&2; exit 1; }
        display=":$(head -n 1 "$run_root/xvfb.txt")"
        own_display=1
    else
        own_display=0
    fi
    wine_env=(WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY="$display" WINEDLLOVERRIDES="mscoree,mshtml=")
    mkdir -p "$prefix"
    env "${wine_env[@]}" wineserver -p
    if [ ! -d "$prefix/drive_c/users" ]; then
        say "Creating the Wine prefix build/demo-wine-prefix (once, takes a while)"
        env "${wine_env[@]}" wine wineboot -i >/dev/null 2>&1
    fi
    drive_c="$prefix/drive_c"
    profile="$drive_c/users/$user"
    appdata="$profile/AppData/Roaming"
    install="$drive_c/Program Files/KiCad/10.0/bin"
    # A new prefix links Documents and the other profile folders to $HOME,
    # which every prefix on this machine shares: real folders keep the demo's
    # project to this prefix.
    for entry in "$profile"/*; do
        if [ -L "$entry" ]; then rm "$entry" && mkdir "$entry"; fi
    done
    rm -rf "$install" "$appdata/Brivanel" "$appdata/kicad" "$profile/Temp/brivanel" \
        "$profile/Documents/KiCad/amp" "$drive_c/demo"
    mkdir -p "$install" "$appdata/kicad/10.0" "$profile/Documents/KiCad" "$drive_c/demo"
    # As KiCad's installer has it: nng.dll and zlib1.dll in KiCad's bin folder.
    cp "$win_build/lumo.exe" "$install/lumo.exe"
    cp "$win_build/nng/nng.dll" /usr/x86_64-w64-mingw32/lib/zlib1.dll "$install/"
    cp "$repo/resources/lumo.json" "$install/lumo.json"
    cp -r "$repo/i18n" "$install/i18n"
    cp -r "$repo/examples/amp" "$profile/Documents/KiCad/amp"
    write_json "$appdata/kicad/10.0/kicad.json" '{"open_projects": [a[0]]}' "$project_file"
    if [ $store_address -eq 1 ]; then
        mkdir -p "$appdata/Brivanel"
        write_json "$appdata/Brivanel/lumo_user.json" '{"email": a[0], "accepted": True}' "$address"
    fi
    log_folder="$drive_c/demo"

    say "Running C:\\Program Files\\KiCad\\10.0\\bin\\lumo.exe --verbose under Wine (DISPLAY=$display)"
    (cd "$log_folder" && env "${wine_env[@]}" PATH="$run_root/fakebin:$PATH" \
        KICAD_API_SOCKET="$socket_url" KICAD_API_TOKEN=demo-token \
        wine 'C:\Program Files\KiCad\10.0\bin\lumo.exe' --verbose) &
    lumo=$!
    # On the private display nobody can press OK: close each box captioned
    # exactly "Brivanel" (xdotool matches names without regard to case).
    closed=" "
    while kill -0 "$lumo" 2>/dev/null; do
        if [ $own_display -eq 1 ]; then
            for wid in $(DISPLAY="$display" xdotool search --name '^Brivanel$' 2>/dev/null); do
                case $closed in *" $wid "*) continue ;; esac
                name=$(DISPLAY="$display" xdotool getwindowname "$wid" 2>/dev/null) || continue
                if [ "$name" = Brivanel ]; then
                    closed="$closed$wid "
                    sleep 0.5 # let it finish painting
                    DISPLAY="$display" xdotool key --window "$wid" Return >/dev/null 2>&1 || true
                fi
            done
        fi
        sleep 0.2
    done
    wait "$lumo" || exit_code=$?
fi

if [ $wine_mode -eq 1 ]; then
    # The box showed it on the X display; the run log holds the same text.
    say "Run report (the RESULT block of $log_folder/lumo_log.txt)"
    python3 - "$log_folder/lumo_log.txt" <<'EOF'
import sys
text = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
start = text.rfind("RESULT:\r\n")
print(text[start + len("RESULT:\r\n"):text.rfind("\r\n----")] if start >= 0 else "(no RESULT block)")
EOF
fi

say "Outcome"
echo "lumo exit code: $exit_code"
# The stand-in notes an upload, and the hand-off helpers (detached) record
# theirs, a moment after the fact.
wait_until 5 test -s "$run_root/xdg-open.txt" || true
wait_until 2 grep -q '^received' "$run_root/staging.txt" || true
sed -n 's/^received /the staging stand-in received /p' "$run_root/staging.txt"
if [ -s "$run_root/xdg-open.txt" ]; then
    while read -r target; do
        case $target in
        https://*) echo "the browser would open: $target" ;;
        *) echo "the file manager would open: $target" ;;
        esac
    done <"$run_root/xdg-open.txt"
else
    echo "nothing was opened"
fi
exit "$exit_code"
