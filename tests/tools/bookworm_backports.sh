# shellcheck shell=bash
# Sourced by the scripts that take packages from Debian 12's backports suite.
#
# add_backports: adds bookworm-backports to apt's sources, from the same
# archive the machine's bookworm suite comes from (a mirror or a snapshot
# stays the same source), signed by the same key. Does nothing when the
# entry is there already. Needs root; run apt-get update after it.
add_backports() {
    local list=/etc/apt/sources.list.d/lumo-bookworm-backports.sources
    [ -f "$list" ] && return 0
    /usr/bin/python3 - "$list" <<'PY'
import glob, re, sys
uris, keys = [], []
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields = dict(re.findall(r"^([\w-]+):[ \t]*(.*)$", stanza, re.M))
        if "deb" in fields.get("Types", "").split() and "bookworm" in fields.get("Suites", "").split():
            uris += fields.get("URIs", "").split()
            keys += [fields["Signed-By"]] if "Signed-By" in fields else []
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = re.sub(r"\[[^]]*\]", "", line.split("#")[0]).split()
        if len(words) >= 3 and words[0] == "deb" and words[2] == "bookworm":
            uris.append(words[1])
uris = list(dict.fromkeys(uris))
if not uris:
    sys.exit("add_backports: no bookworm suite among the apt sources")
text = f"Types: deb\nURIs: {' '.join(uris)}\nSuites: bookworm-backports\nComponents: main\n"
if keys:
    text += f"Signed-By: {keys[0]}\n"
open(sys.argv[1], "w").write(text)
print(f"added bookworm-backports from {' '.join(uris)}")
PY
}
