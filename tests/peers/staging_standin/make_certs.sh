#!/bin/sh
# Makes the throw-away certificates of the staging stand-in and puts the test
# CA into the system store (curl and WinHTTP under Wine both verify against
# it). Needs root. Usage: make_certs.sh DIR
#   DIR/ca.crt                 the test CA (installed as lumo-test-ca.crt)
#   DIR/localhost.{crt,key}    localhost and 127.0.0.1, signed by the test CA
#   DIR/otherhost.{crt,key}    another host name, signed by the test CA
#   DIR/untrusted.{crt,key}    localhost, signed by a CA the system never trusts
# Runs again reuse the files while the installed CA is still the one in DIR.
# The CA may only vouch for the test names (name constraints), its keys are
# readable by root alone, and it expires after 30 days; `make_certs.sh
# --remove` takes it out of the system store again.
set -eu

installed=/usr/local/share/ca-certificates/lumo-test-ca.crt
if [ "${1:-}" = --remove ]; then
    rm -f "$installed"
    update-ca-certificates --fresh >/dev/null 2>&1
    exit 0
fi
dir=${1:?usage: make_certs.sh DIR | --remove}
umask 077
mkdir -p "$dir"
cd "$dir"

exec 9>.lock
flock 9

if [ -s localhost.crt ] && [ -s otherhost.crt ] && [ -s untrusted.crt ] &&
    cmp -s ca.crt "$installed" &&
    openssl x509 -checkend 86400 -noout -in localhost.crt >/dev/null; then
    exit 0
fi

names="permitted;DNS:localhost,permitted;DNS:elsewhere.invalid,permitted;IP:127.0.0.0/255.0.0.0"
make_ca() { # name subject
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 \
        -keyout "$1.key" -out "$1.crt" -subj "/CN=$2" \
        -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign \
        -addext "nameConstraints=critical,$names" 2>/dev/null
}

make_server() { # name ca subject-alt-names
    openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" \
        -subj "/CN=$1" 2>/dev/null
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyEncipherment\n' \
        "$3" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -CAcreateserial \
        -days 30 -sha256 -extfile "$1.ext" -out "$1.crt" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

make_ca ca "lumo staging test CA"
make_ca rogue_ca "lumo unknown test CA"
make_server localhost ca "DNS:localhost,IP:127.0.0.1"
make_server otherhost ca "DNS:elsewhere.invalid"
make_server untrusted rogue_ca "DNS:localhost,IP:127.0.0.1"

chmod 644 ./*.crt
cp ca.crt "$installed"
update-ca-certificates >/dev/null 2>&1
