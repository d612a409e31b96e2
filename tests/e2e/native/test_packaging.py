"""The release files that packaging/build_dist.sh writes into dist/: the plugin
manifest and the package descriptions against KiCad's rules, what each archive
holds, and the Linux plugin started from where it is installed, the way KiCad
starts it."""
import copy
import hashlib
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import zipfile

import jsonschema
import pytest

from harness import locations  # noqa: E402
from harness.both_clients import UNREADABLE  # noqa: E402
from kicad_fixture import kicad  # noqa: E402,F401
from staging_fixture import staging, staging_certs  # noqa: E402,F401
from staging_standin import url_reply  # noqa: E402
from standin_driver import schematic  # noqa: E402

REPO = locations.REPO
DIST = pathlib.Path(os.environ.get("LUMO_DIST") or REPO / "dist").resolve()
VERSION = re.search(r"project\(lumo VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text())[1]
FOLDER = "com.brivanel.lumo"
# Top-level folders that KiCad's package manager extracts from an archive;
# it skips everything else except metadata.json.
PCM_FOLDERS = {"plugins", "footprints", "3dmodels", "symbols", "resources", "colors",
               "templates", "scripts"}
PLATFORMS = {"windows": ("windows-x64", "lumo.exe"), "linux": ("linux-x86_64", "lumo")}
# What each program loads from its own folder.
MODULES = {"lumo.exe": set(), "lumo": {"lumo-desktop.so"}}


def schema(name):
    document = json.loads((REPO / "packaging" / "schemas" / name).read_text())
    jsonschema.Draft7Validator.check_schema(document)
    return jsonschema.Draft7Validator(document)


MANIFEST_RULES = schema("kicad_plugin_manifest.schema.json")
METADATA_RULES = schema("kicad_pcm_metadata.schema.json")


def problems(rules, document):
    return sorted(e.message for e in rules.iter_errors(document))


def dist_file(name):
    path = DIST / name
    assert path.is_file(), f"{path} missing: run packaging/build_dist.sh first"
    return path


def archive_name(platform, kind):
    suffix = {"bundle": ".zip" if platform == "windows" else ".tar.gz", "pcm": "-pcm.zip"}[kind]
    return f"lumo-{VERSION}-{PLATFORMS[platform][0]}{suffix}"


def members(platform, kind):
    """name -> (bytes, Unix mode) of one archive's files."""
    path = dist_file(archive_name(platform, kind))
    if path.suffix == ".gz":
        with tarfile.open(path) as tar:
            return {m.name: (tar.extractfile(m).read(), m.mode) for m in tar.getmembers()
                    if m.isfile()}
    with zipfile.ZipFile(path) as archive:
        assert archive.testzip() is None
        return {i.filename: (archive.read(i), i.external_attr >> 16) for i in archive.infolist()
                if not i.is_dir()}


def plugin_files(platform, kind):
    """The plugin folder's files as one archive holds them, by relative name."""
    prefix = f"{FOLDER}/" if kind == "bundle" else "plugins/"
    return {n[len(prefix):]: v for n, v in members(platform, kind).items() if n.startswith(prefix)}


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def expected_plugin_folder(exe):
    names = {exe, "lumo.json", "plugin.json", "README.txt"} | MODULES[exe]
    names |= {f"i18n/{p.name}" for p in (REPO / "i18n").glob("lumo_*.txt")}
    names |= {f"icons/{p.name}" for p in (REPO / "plugin" / "icons").glob("*.png")}
    return names


def test_dist_holds_the_release_files_of_this_version():
    names = {archive_name(p, k) for p in PLATFORMS for k in ("bundle", "pcm")}
    names |= {f"lumo-{VERSION}-windows-x64-setup.exe", "SHA256SUMS"}
    names |= {"repository.json", "packages.json", "resources.zip"}
    assert {p.name for p in DIST.iterdir()} == names
    sums = dict(reversed(line.split("  ", 1)) for line in dist_file("SHA256SUMS").read_text().splitlines())
    assert set(sums) == names - {"SHA256SUMS"}
    for name, digest in sums.items():
        assert hashlib.sha256((DIST / name).read_bytes()).hexdigest() == digest, name


@pytest.mark.parametrize("platform", PLATFORMS)
@pytest.mark.parametrize("kind", ["bundle", "pcm"])
def test_archive_holds_the_plugin_folder(platform, kind):
    exe = PLATFORMS[platform][1]
    files = plugin_files(platform, kind)
    assert set(files) == expected_plugin_folder(exe)
    assert files["lumo.json"][0] == (REPO / "resources" / "lumo.json").read_bytes()
    for catalogue in (REPO / "i18n").glob("lumo_*.txt"):
        assert files[f"i18n/{catalogue.name}"][0] == catalogue.read_bytes()
    # KiCad starts an exec plugin only when its entrypoint may be executed.
    assert files[exe][1] & 0o777 == 0o755
    assert {mode & 0o777 for name, (_, mode) in files.items() if name != exe} == {0o644}
    readme = files["README.txt"][0]
    assert (b"\r\n" in readme) == (platform == "windows")
    if kind == "pcm":
        everything = members(platform, kind)
        assert {n.split("/")[0] for n in everything if "/" in n} <= PCM_FOLDERS
        assert set(everything) - {f"plugins/{n}" for n in files} == {"metadata.json",
                                                                     "resources/icon.png"}
        assert png_size(everything["resources/icon.png"][0]) == (64, 64)
    else:
        assert set(members(platform, kind)) == {f"{FOLDER}/{n}" for n in files}


@pytest.mark.parametrize("platform", PLATFORMS)
def test_shipped_program_is_a_stripped_release_build(platform):
    """Built for the real service host, not the test host, without symbols."""
    data = plugin_files(platform, "bundle")[PLATFORMS[platform][1]][0]
    assert data[:2] == b"MZ" if platform == "windows" else data[:4] == b"\x7fELF"
    assert b"service.brivanel.com" in data
    assert b"localhost:" not in data
    assert b".debug_info" not in data and b".symtab" not in data
    if platform == "windows":
        # The version block names the same version as the file names.
        assert f"{VERSION}.0\0".encode("utf-16-le") in data
    assert plugin_files(platform, "pcm")[PLATFORMS[platform][1]][0] == data
    if platform == "linux":
        # GTK is the window module's alone: the program starts without it.
        module = plugin_files(platform, "bundle")["lumo-desktop.so"][0]
        assert module[:4] == b"\x7fELF" and b".symtab" not in module
        assert b"libgtk-3.so" in module and b"libgtk-3.so" not in data


def manifests():
    yield "plugin/plugin.json", json.loads((REPO / "plugin" / "plugin.json").read_text()), "lumo.exe"
    for platform, (_, exe) in PLATFORMS.items():
        for kind in ("bundle", "pcm"):
            yield (archive_name(platform, kind),
                   json.loads(plugin_files(platform, kind)["plugin.json"][0]), exe)


def test_manifests_follow_kicads_plugin_rules():
    icons = {p.name: p.read_bytes() for p in (REPO / "plugin" / "icons").glob("*.png")}
    for where, manifest, exe in manifests():
        assert problems(MANIFEST_RULES, manifest) == [], where
        assert manifest["identifier"] == FOLDER and manifest["runtime"] == {"type": "exec"}
        [action] = manifest["actions"]
        assert action["scopes"] == ["schematic"] and action["show-button"] is True, where
        assert action["entrypoint"] == exe and action["args"] == [], where
        for theme in ("light", "dark"):
            paths = action[f"icons-{theme}"]
            assert [png_size(icons[pathlib.PurePosixPath(p).name]) for p in paths] == \
                [(24, 24), (48, 48)], (where, theme)
            assert all(p.startswith("icons/") for p in paths)


def mutated(document, change):
    document = copy.deepcopy(document)
    change(document)
    return document


def action_change(key, value):
    def change(manifest):
        if value is None:
            del manifest["actions"][0][key]
        else:
            manifest["actions"][0][key] = value
    return change


@pytest.mark.parametrize("change", [
    lambda m: m.update(identifier="brivanel.lumo"),          # one dot: not reverse-DNS
    lambda m: m.update(runtime={"type": "binary"}),
    action_change("entrypoint", "/opt/lumo/lumo"),           # KiCad skips absolute paths
    action_change("entrypoint", "C:\\lumo\\lumo.exe"),
    action_change("scopes", ["board"]),
    action_change("icons-dark", ["icons/lumo_dark.svg"]),
    action_change("show-button", None),
], ids=["one-dot", "runtime", "abs-posix", "abs-windows", "scope", "svg", "no-show-button"])
def test_plugin_rules_refuse_what_kicad_refuses(change):
    manifest = json.loads((REPO / "plugin" / "plugin.json").read_text())
    assert problems(MANIFEST_RULES, manifest) == []
    assert problems(MANIFEST_RULES, mutated(manifest, change)) != []


def package_metadata(platform):
    return json.loads(members(platform, "pcm")["metadata.json"][0])


@pytest.mark.parametrize("platform", PLATFORMS)
def test_package_metadata_satisfies_kicad_9_and_10(platform):
    metadata = package_metadata(platform)
    assert problems(METADATA_RULES, metadata) == []
    assert metadata["identifier"] == FOLDER and metadata["type"] == "plugin"
    [version] = metadata["versions"]
    assert version["version"] == VERSION and version["runtime"] == "ipc"
    assert version["platforms"] == [platform] and version["status"] == "stable"


def test_repository_lists_both_packages_below_the_service_host():
    # What KiCad checks before it offers an install or an update: the hashes
    # and sizes of what it downloads, and that the versions name platforms.
    host = re.search(r'set\(LUMO_SERVICE_HOST "([^"]+)"', (REPO / "CMakeLists.txt").read_text())[1]
    base = f"https://{host}/kicad/"
    repository = json.loads(dist_file("repository.json").read_text())
    assert repository["name"] == "Brivanel"
    for key, name in (("packages", "packages.json"), ("resources", "resources.zip")):
        reference = repository[key]
        assert reference["url"] == base + name
        assert reference["sha256"] == hashlib.sha256(dist_file(name).read_bytes()).hexdigest()
        assert isinstance(reference["update_timestamp"], int)
    [package] = json.loads(dist_file("packages.json").read_text())["packages"]
    assert package["identifier"] == FOLDER and package["type"] == "plugin"
    by_platform = {v["platforms"][0]: v for v in package["versions"]}
    assert sorted(by_platform) == sorted(PLATFORMS) and len(package["versions"]) == 2
    for platform, version in by_platform.items():
        pcm = dist_file(archive_name(platform, "pcm"))
        with zipfile.ZipFile(pcm) as archive:
            unpacked = sum(i.file_size for i in archive.infolist())
        assert version == {
            "version": VERSION, "status": "stable", "kicad_version": "9.0.1",
            "platforms": [platform], "runtime": "ipc", "download_url": base + pcm.name,
            "download_sha256": hashlib.sha256(pcm.read_bytes()).hexdigest(),
            "download_size": pcm.stat().st_size, "install_size": unpacked}
        # The archive's own description agrees with the repository's.
        assert package_metadata(platform)["versions"][0]["version"] == VERSION
    with zipfile.ZipFile(dist_file("resources.zip")) as resources:
        assert resources.namelist() == [f"{FOLDER}/icon.png"]
        assert png_size(resources.read(f"{FOLDER}/icon.png")) == (64, 64)


def version_change(key, value):
    return lambda m: m["versions"][0].update({key: value})


@pytest.mark.parametrize("change", [
    lambda m: m["versions"].append(dict(m["versions"][0], version="1.2.1")),
    lambda m: m.update(identifier="com_brivanel_lumo"),
    lambda m: m.update(license="proprietary"),               # not on KiCad 9's list
    lambda m: m.update(tags=["DFT"]),
    lambda m: m.pop("description_full"),
    version_change("version", "1.2.0-rc1"),
    version_change("platforms", ["win64"]),
    version_change("runtime", "exec"),
], ids=["two-versions", "underscore-id", "license", "tag-case", "no-full-description", "version",
        "platform", "runtime"])
def test_metadata_rules_refuse_what_kicad_refuses(change):
    metadata = package_metadata("linux")
    assert problems(METADATA_RULES, metadata) == []
    assert problems(METADATA_RULES, mutated(metadata, change)) != []


def install_like_kicad(data_root, archive):
    """Unpacks a release archive under KiCad's per-user data folder of one
    version: the tarball into plugins/ (by hand, as the guide says), the
    package as the package manager lays it out (3rdparty/<folder>/<id with _>/),
    keeping Unix modes as unzip does."""
    if archive.endswith(".tar.gz"):
        with tarfile.open(dist_file(archive)) as tar:
            tar.extractall(data_root / "plugins")
        return data_root / "plugins" / FOLDER
    with zipfile.ZipFile(dist_file(archive)) as package:
        for info in package.infolist():
            top, _, rest = info.filename.partition("/")
            if top not in PCM_FOLDERS or not rest:
                continue
            target = data_root / "3rdparty" / top / FOLDER.replace(".", "_") / rest
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(package.read(info))
            target.chmod(info.external_attr >> 16 & 0o777)
    return data_root / "3rdparty" / "plugins" / FOLDER.replace(".", "_")


@pytest.mark.parametrize("kind", ["bundle", "pcm"])
def test_installed_plugin_runs_where_kicad_starts_it(native, kicad, kind):  # noqa: F811
    """KiCad finds plugin.json in its plugin folders, resolves the entrypoint
    beside it and starts it in its own folder with the API socket set. lumo
    then takes KiCad's version from the folder it is installed in and writes
    its run log into that folder."""
    data_root = native.home / ".local" / "share" / "kicad" / "10.0"
    folder = install_like_kicad(data_root, archive_name("linux", kind))
    [manifest_path] = data_root.rglob("plugin.json")
    assert manifest_path.parent == folder
    [action] = json.loads(manifest_path.read_text())["actions"]
    program = folder / action["entrypoint"]
    assert os.access(program, os.X_OK)
    standin = kicad({"status": 1, "documents": [schematic("/home/ann/amp/amp.kicad_sch")]},
                    {"status": 1})
    result = native.run(*action["args"], exe=program, cwd=folder,
                        env={"KICAD_API_SOCKET": standin.url, "KICAD_API_TOKEN": "tok"})
    assert result.returncode == 1, result.stderr
    [report] = result.results
    assert f"KiCad data version: 10.0\nsettings: {native.config}/kicad/10.0/kicad.json\n" in report
    assert report.endswith(UNREADABLE)
    assert not (native.work / "lumo_log.txt").exists()


# The Linux files need nothing of the system but glibc (and what they load
# when they need it): KiCad's AppImage puts its own libraries, maybe an older
# libstdc++, first on the library path that the plugin inherits.

OLDEST_GLIBC = (2, 34)
# How the loader refuses a file that needs what the decoy lacks.
CXX_RUNTIME_MISSING = re.compile(r"libstdc\+\+\.so\.6|GLIBCXX_|CXXABI_")
EXAMPLE = REPO / "examples" / "amp"
NO_PROXY = {"http_proxy": None, "https_proxy": None, "HTTPS_PROXY": None, "ALL_PROXY": None,
            "all_proxy": None}


@pytest.fixture(scope="module")
def linux_release(tmp_path_factory):
    """The program and its window module as the Linux tarball ships them."""
    folder = tmp_path_factory.mktemp("release")
    for name in ("lumo", "lumo-desktop.so"):
        data, mode = plugin_files("linux", "bundle")[name]
        (folder / name).write_bytes(data)
        (folder / name).chmod(mode & 0o777)
    return folder


@pytest.fixture(scope="module")
def decoy(tmp_path_factory):
    """A folder holding a libstdc++.so.6 that is no C++ runtime at all: an
    empty shared library by that name."""
    folder = tmp_path_factory.mktemp("decoy")
    (folder / "empty.c").write_text("")
    subprocess.run(["gcc", "-shared", "-fPIC", "-Wl,-soname,libstdc++.so.6", "-o",
                    str(folder / "libstdc++.so.6"), str(folder / "empty.c")], check=True)
    return {"LD_LIBRARY_PATH": str(folder)}


def needed(path):
    """The libraries a file names as needed, its own entries only."""
    dynamic = subprocess.run(["readelf", "-d", str(path)], capture_output=True, text=True,
                             check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic)


def load_module(path, env):
    """dlopen of `path` in a fresh process that is no C++ program itself."""
    return subprocess.run([sys.executable, "-c", "import ctypes, sys; ctypes.CDLL(sys.argv[1])",
                           str(path)], env={**os.environ, **env}, capture_output=True,
                          text=True)


def test_the_decoy_stops_a_program_and_a_module_that_use_the_shared_cxx_runtime(tmp_path,
                                                                              decoy):
    (tmp_path / "one.cpp").write_text("#include <iostream>\nint main() { std::cout << 1; }\n")
    (tmp_path / "module.cpp").write_text(
        '#include <string>\nextern "C" int size_of(const char* s) { return std::string(s).size(); }\n')
    subprocess.run(["g++", "-o", str(tmp_path / "one"), str(tmp_path / "one.cpp")], check=True)
    subprocess.run(["g++", "-shared", "-fPIC", "-o", str(tmp_path / "module.so"),
                    str(tmp_path / "module.cpp")], check=True)
    assert "libstdc++.so.6" in needed(tmp_path / "one")

    plain = subprocess.run([str(tmp_path / "one")], capture_output=True, text=True)
    assert (plain.returncode, plain.stdout) == (0, "1")
    assert load_module(tmp_path / "module.so", {}).returncode == 0

    bitten = subprocess.run([str(tmp_path / "one")], capture_output=True, text=True,
                            env={**os.environ, **decoy})
    assert bitten.returncode != 0 and bitten.stdout == ""
    assert CXX_RUNTIME_MISSING.search(bitten.stderr), bitten.stderr
    refused = load_module(tmp_path / "module.so", decoy)
    assert refused.returncode != 0 and CXX_RUNTIME_MISSING.search(refused.stderr), refused.stderr


@pytest.mark.parametrize("name", ["lumo", "lumo-desktop.so"])
def test_shipped_linux_file_needs_only_glibc_of_2_34(linux_release, name):
    path = linux_release / name
    loaded = subprocess.run(["ldd", str(path)], capture_output=True, text=True, check=True).stdout
    assert "libc.so.6" in loaded
    assert "libstdc++" not in loaded and "libgcc_s" not in loaded, loaded
    symbols = subprocess.run(["objdump", "-T", str(path)], capture_output=True, text=True,
                             check=True).stdout
    versions = set(re.findall(r"\((\w+?)_([0-9][0-9.]*)\)", symbols))
    assert {family for family, _ in versions} == {"GLIBC"}, sorted(versions)
    newest = max(tuple(int(n) for n in number.split(".")) for _, number in versions)
    assert newest <= OLDEST_GLIBC, f"needs GLIBC_{'.'.join(map(str, newest))}"
    assert "GLIBC_PRIVATE" not in symbols


def test_shipped_program_collects_and_its_module_loads_with_an_unusable_libstdcxx_first(
        native, linux_release, decoy):
    result = native.run("--collect", str(EXAMPLE), "amp.kicad_sch", exe=linux_release / "lumo",
                        env=decoy)
    assert result.returncode == 0, result.stderr
    assert [e for e in result.log if e.startswith("COLLECT OK")], result.log
    with zipfile.ZipFile(native.archive_folder / "amp.zip") as archive:
        assert archive.testzip() is None
        assert archive.namelist()[0] == "amp.kicad_sch"
    loaded = load_module(linux_release / "lumo-desktop.so", decoy)
    assert loaded.returncode == 0, loaded.stderr


def test_interactive_run_uploads_with_an_unusable_libstdcxx_first(native, kicad, staging,  # noqa: F811
                                                                  decoy):
    """The whole run of the program under test (the release build but for
    its service host) against the KiCad stand-in and the staging stand-in."""
    if any(n.startswith(("libasan", "libtsan")) for n in needed(native.exe)):
        pytest.skip("a sanitizer build keeps the shared C++ runtime")
    project = native.home / "kicad" / "amp"
    shutil.copytree(EXAMPLE, project)
    settings = native.config / "kicad" / "10.0" / "kicad.json"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"open_projects": [str(project / "amp.kicad_pro")]}))
    stored = native.config / "Brivanel" / "lumo_user.json"
    stored.parent.mkdir(parents=True)
    stored.write_text(json.dumps({"email": "ann.lee@example.com", "accepted": True}))
    standin = kicad({"status": 1, "documents": [schematic("amp.kicad_sch")]}, {"status": 1})
    page = "https://staging.example.test/session/9"
    staging.reply(url_reply(page))

    result = native.run(env={"KICAD_API_SOCKET": standin.url, **NO_PROXY, **decoy})

    assert result.returncode == 0, result.stderr
    [report] = result.results
    assert "\n\nSTAGED\n  " + page + "\n" in report
    [upload] = staging.uploads
    assert upload.file.payload == (native.archive_folder / "amp.zip").read_bytes()
    assert upload.field("email") == "ann.lee@example.com"
