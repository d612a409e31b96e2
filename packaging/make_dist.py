"""Lays out the release files of one version from the two built programs.

    make_dist.py VERSION LINUX_EXE WINDOWS_EXE STAGE_DIR DIST_DIR

STAGE_DIR receives the plugin folder of each platform as it is installed
(windows/com.brivanel.lumo/, linux/com.brivanel.lumo/; the installer script
packs the first). DIST_DIR receives, for version V:

    lumo-V-windows-x64.zip        the plugin folder, to unpack into KiCad's plugins folder
    lumo-V-linux-x86_64.tar.gz    the same for Linux, the program with its run bit
    lumo-V-windows-x64-pcm.zip    Plugin and Content Manager packages: metadata.json,
    lumo-V-linux-x86_64-pcm.zip   plugins/ (the plugin folder's files), resources/icon.png
    repository.json               a Plugin and Content Manager repository of this
    packages.json                 release, for KiCad to read at
    resources.zip                 https://HOST/kicad/repository.json: the package,
                                  one version per platform, and its icon

HOST is the service host (environment LUMO_SERVICE_HOST, else the build's
default); the repository's addresses all lie below https://HOST/kicad/, so
DIST_DIR is served there as it is.

Archive members carry the files' Unix modes, so unzip and tar restore the run
bit of the Linux program."""
import datetime
import hashlib
import json
import os
import pathlib
import re
import shutil
import sys
import tarfile
import time
import zipfile

REPO = pathlib.Path(__file__).resolve().parents[1]
PLUGIN = REPO / "plugin"
FOLDER = "com.brivanel.lumo"

# Per platform: archive tag, program file name, the modules it loads from
# its own folder (found beside the program file given), the
# oldest KiCad the package claims and what the system must provide: 9.0.1,
# the first whose package manager knows IPC plugins. On Windows lumo.exe takes
# nng.dll from the KiCad that starts it, wherever that is installed; on Linux
# the libraries come from the system.
PLATFORMS = {
    "windows": {"tag": "windows-x64", "exe": "lumo.exe", "modules": [], "kicad": "9.0.1",
                "needs": ""},
    "linux": {"tag": "linux-x86_64", "exe": "lumo", "modules": ["lumo-desktop.so"],
              "kicad": "9.0.1",
              "needs": "On Linux it needs GTK 3, libcurl and nng (Debian and Ubuntu: "
                       "libgtk-3-0, libcurl4, libnng1); KiCad itself already needs GTK 3 "
                       "and nng."},
}


def manifest_for(exe_name):
    manifest = json.loads((PLUGIN / "plugin.json").read_text(encoding="utf-8"))
    for action in manifest["actions"]:
        action["entrypoint"] = exe_name
    return json.dumps(manifest, indent=2, ensure_ascii=False) + "\n"


def readme_for(platform):
    text = (PLUGIN / "README.txt").read_text(encoding="utf-8")
    # Notepad of older Windows shows a file with bare LF line ends as one line.
    return text.replace("\n", "\r\n") if platform == "windows" else text


def stage(platform, exe, folder):
    """The installed plugin folder: program and its modules, configuration,
    catalogues, manifest, button icons and README."""
    target = PLATFORMS[platform]
    if folder.exists():
        shutil.rmtree(folder)
    (folder / "i18n").mkdir(parents=True)
    (folder / "icons").mkdir()
    shutil.copyfile(exe, folder / target["exe"])
    (folder / target["exe"]).chmod(0o755)
    for module in target["modules"]:
        shutil.copyfile(exe.with_name(module), folder / module)
    shutil.copyfile(REPO / "resources" / "lumo.json", folder / "lumo.json")
    for catalogue in sorted((REPO / "i18n").glob("lumo_*.txt")):
        shutil.copyfile(catalogue, folder / "i18n" / catalogue.name)
    for icon in sorted((PLUGIN / "icons").glob("*.png")):
        shutil.copyfile(icon, folder / "icons" / icon.name)
    (folder / "plugin.json").write_text(manifest_for(target["exe"]), encoding="utf-8")
    (folder / "README.txt").write_bytes(readme_for(platform).encode("utf-8"))
    for path in folder.rglob("*"):
        if path.is_file() and path.name != target["exe"]:
            path.chmod(0o644)


def files_of(folder):
    return sorted(p for p in folder.rglob("*") if p.is_file())


def write_zip(target, members):
    """members: (archive name, source path or bytes) in order."""
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, source in members:
            if isinstance(source, bytes):
                info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
                info.external_attr = 0o100644 << 16
                info.create_system = 3
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, source)
            else:
                # ZipFile.write records the file's Unix mode, run bit included.
                archive.write(source, name)


def write_tarball(target, folder):
    """The plugin folder as the Linux tarball holds it, below FOLDER/."""
    with tarfile.open(target, "w:gz") as tar:
        for path in files_of(folder):
            info = tar.gettarinfo(str(path), f"{FOLDER}/{path.relative_to(folder).as_posix()}")
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            with open(path, "rb") as data:
                tar.addfile(info, data)


def pcm_metadata(version, platform):
    metadata = json.loads((PLUGIN / "pcm_metadata.json").read_text(encoding="utf-8"))
    if PLATFORMS[platform]["needs"]:
        metadata["description_full"] += "\n\n" + PLATFORMS[platform]["needs"]
    metadata["versions"] = [{
        "version": version,
        "status": "stable",
        "kicad_version": PLATFORMS[platform]["kicad"],
        "platforms": [platform],
        "runtime": "ipc",
    }]
    return (json.dumps(metadata, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def default_host():
    """The service host a build has when none is given."""
    cmake = (REPO / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r'set\(LUMO_SERVICE_HOST "([^"]+)"', cmake)[1]


def sha256_of(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def resource(url, path, timestamp):
    """A repository's reference to one of its files."""
    when = datetime.datetime.fromtimestamp(timestamp, datetime.timezone.utc)
    return {"url": url, "sha256": sha256_of(path), "update_timestamp": timestamp,
            "update_time_utc": when.strftime("%Y-%m-%d %H:%M:%S")}


def package_version(version, platform, pcm_zip, base_url):
    with zipfile.ZipFile(pcm_zip) as archive:
        installed = sum(member.file_size for member in archive.infolist())
    return {
        "version": version,
        "status": "stable",
        "kicad_version": PLATFORMS[platform]["kicad"],
        "platforms": [platform],
        "runtime": "ipc",
        "download_url": base_url + pcm_zip.name,
        "download_sha256": sha256_of(pcm_zip),
        "download_size": pcm_zip.stat().st_size,
        "install_size": installed,
    }


def write_repository(dist_dir, version, host, pcm_zips, timestamp):
    """repository.json, packages.json and resources.zip into dist_dir, for
    pcm_zips {platform: path of its -pcm.zip in dist_dir}. KiCad fetches
    packages.json and resources.zip again when their update time changes."""
    base_url = f"https://{host}/kicad/"
    package = json.loads((PLUGIN / "pcm_metadata.json").read_text(encoding="utf-8"))
    package.pop("$schema", None)
    needs = [PLATFORMS[p]["needs"] for p in pcm_zips if PLATFORMS[p]["needs"]]
    package["description_full"] = "\n\n".join([package["description_full"], *needs])
    package["versions"] = [package_version(version, p, z, base_url) for p, z in pcm_zips.items()]
    packages = dist_dir / "packages.json"
    packages.write_text(json.dumps({"packages": [package]}, indent=2, ensure_ascii=False) + "\n",
                        encoding="utf-8")
    # The package's icon, named by its identifier, as KiCad looks it up.
    resources = dist_dir / "resources.zip"
    write_zip(resources, [(f"{package['identifier']}/icon.png", PLUGIN / "icon_64.png")])
    repository = {
        "name": "Brivanel",
        "maintainer": package["author"],
        "packages": resource(base_url + packages.name, packages, timestamp),
        "resources": resource(base_url + resources.name, resources, timestamp),
    }
    (dist_dir / "repository.json").write_text(json.dumps(repository, indent=2) + "\n",
                                              encoding="utf-8")


def write_pcm_zip(dist_dir, version, platform, folder):
    """The Plugin and Content Manager package of a staged plugin folder."""
    target = dist_dir / f"lumo-{version}-{PLATFORMS[platform]['tag']}-pcm.zip"
    write_zip(target, [("metadata.json", pcm_metadata(version, platform))]
              + [(f"plugins/{p.relative_to(folder).as_posix()}", p) for p in files_of(folder)]
              + [("resources/icon.png", PLUGIN / "icon_64.png")])
    return target


def main(version, linux_exe, windows_exe, stage_dir, dist_dir):
    dist_dir.mkdir(parents=True, exist_ok=True)
    pcm_zips = {}
    for platform, exe in (("windows", windows_exe), ("linux", linux_exe)):
        folder = stage_dir / platform / FOLDER
        stage(platform, exe, folder)
        base = f"lumo-{version}-{PLATFORMS[platform]['tag']}"
        if platform == "windows":
            write_zip(dist_dir / f"{base}.zip",
                      [(f"{FOLDER}/{p.relative_to(folder).as_posix()}", p) for p in files_of(folder)])
        else:
            write_tarball(dist_dir / f"{base}.tar.gz", folder)
        pcm_zips[platform] = write_pcm_zip(dist_dir, version, platform, folder)
    write_repository(dist_dir, version, os.environ.get("LUMO_SERVICE_HOST") or default_host(),
                     pcm_zips, int(time.time()))


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    version, linux_exe, windows_exe, stage_dir, dist_dir = sys.argv[1:]
    main(version, pathlib.Path(linux_exe), pathlib.Path(windows_exe), pathlib.Path(stage_dir),
         pathlib.Path(dist_dir))
