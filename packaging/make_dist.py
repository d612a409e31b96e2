"""Lays out the release files of one version from the two built programs.

    make_dist.py VERSION LINUX_EXE WINDOWS_EXE STAGE_DIR DIST_DIR

STAGE_DIR receives the plugin folder of each platform as it is installed
(windows/com.brivanel.lumo/, linux/com.brivanel.lumo/; the installer script
packs the first). DIST_DIR receives, for version V:

    lumo-V-windows-x64.zip        the plugin folder, to unpack into KiCad's plugins folder
    lumo-V-linux-x86_64.tar.gz    the same for Linux, the program with its run bit
    lumo-V-windows-x64-pcm.zip    Plugin and Content Manager packages: metadata.json,
    lumo-V-linux-x86_64-pcm.zip   plugins/ (the plugin folder's files), resources/icon.png

Archive members carry the files' Unix modes, so unzip and tar restore the run
bit of the Linux program."""
import json
import pathlib
import shutil
import sys
import tarfile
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


def main(version, linux_exe, windows_exe, stage_dir, dist_dir):
    dist_dir.mkdir(parents=True, exist_ok=True)
    for platform, exe in (("windows", windows_exe), ("linux", linux_exe)):
        tag = PLATFORMS[platform]["tag"]
        folder = stage_dir / platform / FOLDER
        stage(platform, exe, folder)
        members = [(p.relative_to(folder).as_posix(), p) for p in files_of(folder)]
        base = f"lumo-{version}-{tag}"
        if platform == "windows":
            write_zip(dist_dir / f"{base}.zip", [(f"{FOLDER}/{n}", p) for n, p in members])
        else:
            write_tarball(dist_dir / f"{base}.tar.gz", folder)
        write_zip(dist_dir / f"{base}-pcm.zip",
                  [("metadata.json", pcm_metadata(version, platform))]
                  + [(f"plugins/{n}", p) for n, p in members]
                  + [("resources/icon.png", PLUGIN / "icon_64.png")])


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    version, linux_exe, windows_exe, stage_dir, dist_dir = sys.argv[1:]
    main(version, pathlib.Path(linux_exe), pathlib.Path(windows_exe), pathlib.Path(stage_dir),
         pathlib.Path(dist_dir))
