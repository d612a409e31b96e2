"""Small KiCad projects for the collect tests, written the way KiCad 7 and
later write schematics (sheet blocks with a "Sheetfile" property)."""
import pathlib
import random


def schematic(sheet_files=(), key="Sheetfile", padding=0):
    """A schematic with one sheet block per name, and `padding` wire lines so
    that it is big enough to be worth deflating."""
    lines = ['(kicad_sch (version 20231120) (generator "eeschema")']
    for n, name in enumerate(sheet_files):
        lines += ['  (sheet (at 10 10) (size 20 20)',
                  f'    (property "Sheetname" "s{n}" (at 10 9 0))',
                  f'    (property "{key}" "{name}" (at 10 31 0))',
                  '  )']
    lines += [f'  (wire (pts (xy {i} 20) (xy 40 20)))' for i in range(padding)]
    return "\n".join(lines + [")", ""])


def write_files(folder, files):
    """files: {path below folder: text}. Returns folder as a Path."""
    folder = pathlib.Path(folder)
    for relative, text in files.items():
        path = folder / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8", newline="")
    return folder


# The demo project: a root with a sub-folder sheet and a sheet both name,
# one project file. Entry names in archive order, with their files.
DEMO_ORDER = ["top.kicad_sch", "power.kicad_sch", "sub/filter.kicad_sch", "demo.kicad_pro"]


def demo_project(folder):
    write_files(folder, {
        "top.kicad_sch": schematic(["sub/filter.kicad_sch", "power.kicad_sch"], padding=150),
        "power.kicad_sch": schematic(padding=3),
        "sub/filter.kicad_sch": schematic(["../power.kicad_sch"], padding=40),
        "demo.kicad_pro": '{\n  "meta": {"filename": "demo.kicad_pro", "version": 1}\n}\n',
        "sub/ignored.kicad_pro": "{}\n",
    })
    folder = pathlib.Path(folder)
    return [(name, (folder / name).read_bytes()) for name in DEMO_ORDER]


def many_sheet_project(folder, sheets=40):
    """A root sheet naming `sheets` sheets of very different sizes, a third of
    them in a sub-folder and one of noise that deflate cannot shrink, and a
    project file: enough entries of uneven cost for a pool of workers to
    finish them out of order. Returns the root sheet's file name and
    {entry name: bytes} of every file the archive must hold."""
    names = [f"{'sub/' if i % 3 == 0 else ''}s{i}.kicad_sch" for i in range(sheets)]
    files = {"top.kicad_sch": schematic(names, padding=3000), "many.kicad_pro": "{}\n"}
    for i, name in enumerate(names):
        files[name] = schematic(padding=(i * 7919) % 2500)
    folder = write_files(folder, files)
    (folder / names[1]).write_bytes(b"(kicad_sch)\n" + random.Random(5).randbytes(200_000))
    return "top.kicad_sch", {name: (folder / name).read_bytes() for name in files}


def large_sheet_project(folder):
    """A root sheet of about 1 MB, large enough to be deflated in pieces,
    naming one small sheet. Returns the root sheet's file name."""
    write_files(folder, {"big.kicad_sch": schematic(["sub.kicad_sch"], padding=40000),
                         "sub.kicad_sch": schematic()})
    assert (pathlib.Path(folder) / "big.kicad_sch").stat().st_size > 1_000_000
    return "big.kicad_sch"
