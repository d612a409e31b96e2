#!/usr/bin/env python3
"""Writes the benchmark inputs: KiCad projects whose schematics look like the
ones KiCad writes (library symbols, placed symbols with their properties and
pin UUIDs, wires, junctions, labels, sheet blocks with "Sheetname" and
"Sheetfile" properties), and an archive to upload.

    generate_projects.py OUT

    OUT/large/         about 300 sheets and 60 MB, deep and wide, sheets in
                       sub-folders, some sheets used by several sheet blocks
    OUT/walk_1000/     1,000 / 10,000 / 50,000 small sheets: a tree of sheet
    OUT/walk_10000/    folders with shared sheets in lib/ that every sheet
    OUT/walk_50000/    names and some sheets that name their parent (cycles)
    OUT/single_50k/    one sheet of about 50 KB, 300 KB or 3 MB: a flat
    OUT/single_300k/   design in one sheet, as many projects are
    OUT/single_3m/
    OUT/five_200k/     a root sheet and four sub-sheets of about 200 KB each
    OUT/demos/         the sheets of KiCad's demo projects (Debian's
                       kicad-demos, KiCad 6 files named with "Sheet file"),
                       each demo in its own folder, under one root sheet
                       that names every demo's root sheet; left out when
                       the demos are not installed (DEMOS, default
                       /usr/share/kicad/demos)
    OUT/upload/upload.zip   a 50 MB archive (stored, incompressible members)

Each project folder holds its root sheet, one .kicad_pro and one .kicad_dru,
and expected_order.txt: the entry names the walk must give, in order (the
sheets in visiting order, then the two project files, whose order is the
folder listing's). Everything is drawn from fixed seeds, so the same input
comes out on every machine; a folder whose stamp matches is not written
again.
"""
import math
import os
import pathlib
import random
import re
import shutil
import sys
import zipfile

# Raise when the output changes, so old folders are written again.
FORMAT = 6
DEMOS = pathlib.Path(os.environ.get("DEMOS", "/usr/share/kicad/demos"))

LIB_SYMBOLS = """\t(lib_symbols
\t\t(symbol "Device:R"
\t\t\t(pin_numbers hide)
\t\t\t(pin_names (offset 0))
\t\t\t(exclude_from_sim no) (in_bom yes) (on_board yes)
\t\t\t(property "Reference" "R" (at 2.032 0 90) (effects (font (size 1.27 1.27))))
\t\t\t(property "Value" "R" (at 0 0 90) (effects (font (size 1.27 1.27))))
\t\t\t(property "Footprint" "" (at -1.778 0 90) (effects (font (size 1.27 1.27)) (hide yes)))
\t\t\t(property "Datasheet" "~" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))
\t\t\t(property "Description" "Resistor" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))
\t\t\t(symbol "R_0_1"
\t\t\t\t(rectangle (start -1.016 -2.54) (end 1.016 2.54)
\t\t\t\t\t(stroke (width 0.254) (type default)) (fill (type none)))
\t\t\t)
\t\t\t(symbol "R_1_1"
\t\t\t\t(pin passive line (at 0 3.81 270) (length 1.27)
\t\t\t\t\t(name "~" (effects (font (size 1.27 1.27))))
\t\t\t\t\t(number "1" (effects (font (size 1.27 1.27)))))
\t\t\t\t(pin passive line (at 0 -3.81 90) (length 1.27)
\t\t\t\t\t(name "~" (effects (font (size 1.27 1.27))))
\t\t\t\t\t(number "2" (effects (font (size 1.27 1.27)))))
\t\t\t)
\t\t)
\t\t(symbol "Device:C"
\t\t\t(pin_numbers hide)
\t\t\t(pin_names (offset 0.254))
\t\t\t(exclude_from_sim no) (in_bom yes) (on_board yes)
\t\t\t(property "Reference" "C" (at 0.635 2.54 0) (effects (font (size 1.27 1.27)) (justify left)))
\t\t\t(property "Value" "C" (at 0.635 -2.54 0) (effects (font (size 1.27 1.27)) (justify left)))
\t\t\t(property "Footprint" "" (at 0.9652 -3.81 0) (effects (font (size 1.27 1.27)) (hide yes)))
\t\t\t(property "Datasheet" "~" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))
\t\t\t(symbol "C_0_1"
\t\t\t\t(polyline (pts (xy -2.032 -0.762) (xy 2.032 -0.762))
\t\t\t\t\t(stroke (width 0.508) (type default)) (fill (type none)))
\t\t\t\t(polyline (pts (xy -2.032 0.762) (xy 2.032 0.762))
\t\t\t\t\t(stroke (width 0.508) (type default)) (fill (type none)))
\t\t\t)
\t\t\t(symbol "C_1_1"
\t\t\t\t(pin passive line (at 0 3.81 270) (length 2.794)
\t\t\t\t\t(name "~" (effects (font (size 1.27 1.27))))
\t\t\t\t\t(number "1" (effects (font (size 1.27 1.27)))))
\t\t\t\t(pin passive line (at 0 -3.81 90) (length 2.794)
\t\t\t\t\t(name "~" (effects (font (size 1.27 1.27))))
\t\t\t\t\t(number "2" (effects (font (size 1.27 1.27)))))
\t\t\t)
\t\t)
\t\t(symbol "Amplifier_Operational:TL072"
\t\t\t(pin_names (offset 0.127))
\t\t\t(exclude_from_sim no) (in_bom yes) (on_board yes)
\t\t\t(property "Reference" "U" (at 0 5.08 0) (effects (font (size 1.27 1.27)) (justify left)))
\t\t\t(property "Value" "TL072" (at 0 -5.08 0) (effects (font (size 1.27 1.27)) (justify left)))
\t\t\t(property "Footprint" "" (at 0 0 0) (effects (font (size 1.27 1.27)) (hide yes)))
\t\t\t(symbol "TL072_1_1"
\t\t\t\t(polyline (pts (xy -5.08 5.08) (xy 5.08 0) (xy -5.08 -5.08) (xy -5.08 5.08))
\t\t\t\t\t(stroke (width 0.254) (type default)) (fill (type background)))
\t\t\t\t(pin output line (at 7.62 0 180) (length 2.54)
\t\t\t\t\t(name "~" (effects (font (size 1.27 1.27))))
\t\t\t\t\t(number "1" (effects (font (size 1.27 1.27)))))
\t\t\t\t(pin input line (at -7.62 -2.54 0) (length 2.54)
\t\t\t\t\t(name "-" (effects (font (size 1.27 1.27))))
\t\t\t\t\t(number "2" (effects (font (size 1.27 1.27)))))
\t\t\t\t(pin input line (at -7.62 2.54 0) (length 2.54)
\t\t\t\t\t(name "+" (effects (font (size 1.27 1.27))))
\t\t\t\t\t(number "3" (effects (font (size 1.27 1.27)))))
\t\t\t)
\t\t)
\t)
"""

PARTS = [
    ("Device:R", "R", ["10k", "22k", "4k7", "1k", "100R", "47k"], "Resistor_SMD:R_0603_1608Metric", 2),
    ("Device:C", "C", ["100n", "1u", "10u", "22p", "4n7"], "Capacitor_SMD:C_0603_1608Metric", 2),
    ("Amplifier_Operational:TL072", "U", ["TL072"], "Package_SO:SOIC-8_3.9x4.9mm_P1.27mm", 3),
]


class Writer:
    """Draws one project's UUIDs, coordinates and designators from its seed."""

    def __init__(self, seed, project):
        self.rng = random.Random(seed)
        self.project = project
        self.root_uuid = self.uuid()
        self.designator = 0

    def uuid(self):
        h = f"{self.rng.getrandbits(128):032x}"
        return f"{h[:8]}-{h[8:12]}-4{h[13:16]}-{h[16:20]}-{h[20:]}"

    def mm(self, low=10.0, high=280.0):
        return f"{round(self.rng.uniform(low, high) / 1.27) * 1.27:.2f}".rstrip("0").rstrip(".")

    def header(self, title):
        return (f'(kicad_sch\n\t(version 20231120)\n\t(generator "eeschema")\n'
                f'\t(generator_version "8.0")\n\t(uuid "{self.uuid()}")\n\t(paper "A3")\n'
                f'\t(title_block\n\t\t(title "{title}")\n\t\t(date "2024-05-17")\n'
                f'\t\t(rev "C")\n\t\t(company "bench")\n\t)\n')

    def symbol(self):
        lib_id, prefix, values, footprint, pins = self.rng.choice(PARTS)
        self.designator += 1
        x, y = self.mm(), self.mm(10, 190)
        ref = f"{prefix}{self.designator}"
        lines = [
            f'\t(symbol\n\t\t(lib_id "{lib_id}")\n\t\t(at {x} {y} {self.rng.choice((0, 90, 180, 270))})\n'
            f'\t\t(unit 1)\n\t\t(exclude_from_sim no)\n\t\t(in_bom yes)\n\t\t(on_board yes)\n'
            f'\t\t(dnp no)\n\t\t(fields_autoplaced yes)\n\t\t(uuid "{self.uuid()}")\n'
            f'\t\t(property "Reference" "{ref}"\n\t\t\t(at {x} {y} 0)\n'
            f'\t\t\t(effects (font (size 1.27 1.27)) (justify left))\n\t\t)\n'
            f'\t\t(property "Value" "{self.rng.choice(values)}"\n\t\t\t(at {x} {y} 0)\n'
            f'\t\t\t(effects (font (size 1.27 1.27)) (justify left))\n\t\t)\n'
            f'\t\t(property "Footprint" "{footprint}"\n\t\t\t(at {x} {y} 0)\n'
            f'\t\t\t(effects (font (size 1.27 1.27)) (hide yes))\n\t\t)\n'
            f'\t\t(property "Datasheet" "~"\n\t\t\t(at {x} {y} 0)\n'
            f'\t\t\t(effects (font (size 1.27 1.27)) (hide yes))\n\t\t)\n'
        ]
        for pin in range(1, pins + 1):
            lines.append(f'\t\t(pin "{pin}"\n\t\t\t(uuid "{self.uuid()}")\n\t\t)\n')
        lines.append(f'\t\t(instances\n\t\t\t(project "{self.project}"\n'
                     f'\t\t\t\t(path "/{self.root_uuid}/{self.uuid()}"\n'
                     f'\t\t\t\t\t(reference "{ref}")\n\t\t\t\t\t(unit 1)\n\t\t\t\t)\n'
                     f'\t\t\t)\n\t\t)\n\t)\n')
        return "".join(lines)

    def wire(self):
        x, y = self.mm(), self.mm(10, 190)
        return (f'\t(wire\n\t\t(pts\n\t\t\t(xy {x} {y}) (xy {self.mm()} {y})\n\t\t)\n'
                f'\t\t(stroke\n\t\t\t(width 0)\n\t\t\t(type default)\n\t\t)\n'
                f'\t\t(uuid "{self.uuid()}")\n\t)\n')

    def junction(self):
        return (f'\t(junction\n\t\t(at {self.mm()} {self.mm(10, 190)})\n\t\t(diameter 0)\n'
                f'\t\t(color 0 0 0 0)\n\t\t(uuid "{self.uuid()}")\n\t)\n')

    def label(self):
        name = self.rng.choice(("VIN", "VOUT", "SDA", "SCL", "MISO", "MOSI", "CLK", "nRST"))
        return (f'\t(label "{name}{self.rng.randrange(64)}"\n\t\t(at {self.mm()} {self.mm(10, 190)} 0)\n'
                f'\t\t(fields_autoplaced yes)\n\t\t(effects\n\t\t\t(font\n\t\t\t\t(size 1.27 1.27)\n'
                f'\t\t\t)\n\t\t\t(justify left bottom)\n\t\t)\n\t\t(uuid "{self.uuid()}")\n\t)\n')

    def sheet_block(self, name, sheet_file, page):
        x, y = self.mm(), self.mm(10, 190)
        return (f'\t(sheet\n\t\t(at {x} {y})\n\t\t(size 30.48 15.24)\n\t\t(fields_autoplaced yes)\n'
                f'\t\t(stroke\n\t\t\t(width 0.1524)\n\t\t\t(type solid)\n\t\t)\n'
                f'\t\t(fill\n\t\t\t(color 0 0 0 0.0000)\n\t\t)\n\t\t(uuid "{self.uuid()}")\n'
                f'\t\t(property "Sheetname" "{name}"\n\t\t\t(at {x} {y} 0)\n'
                f'\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)\n'
                f'\t\t\t\t(justify left bottom)\n\t\t\t)\n\t\t)\n'
                f'\t\t(property "Sheetfile" "{sheet_file}"\n\t\t\t(at {x} {y} 0)\n'
                f'\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)\n'
                f'\t\t\t\t(justify left top)\n\t\t\t)\n\t\t)\n'
                f'\t\t(pin "IN" input\n\t\t\t(at {x} {y} 180)\n\t\t\t(uuid "{self.uuid()}")\n'
                f'\t\t\t(effects\n\t\t\t\t(font\n\t\t\t\t\t(size 1.27 1.27)\n\t\t\t\t)\n'
                f'\t\t\t\t(justify left)\n\t\t\t)\n\t\t)\n'
                f'\t\t(instances\n\t\t\t(project "{self.project}"\n'
                f'\t\t\t\t(path "/{self.root_uuid}"\n\t\t\t\t\t(page "{page}")\n\t\t\t\t)\n'
                f'\t\t\t)\n\t\t)\n\t)\n')

    def schematic(self, title, sheet_refs, size, symbols=True):
        """A sheet that names `sheet_refs` ((name, Sheetfile value) pairs) in
        this order and is filled with drawing items to about `size` bytes;
        `symbols` False leaves out the library symbols (small sheets)."""
        parts = [self.header(title), LIB_SYMBOLS if symbols else ""]
        length = sum(map(len, parts))
        for page, (name, ref) in enumerate(sheet_refs, start=2):
            parts.append(self.sheet_block(name, ref, page))
            length += len(parts[-1])
        makers = (self.symbol, self.symbol, self.wire, self.wire, self.wire, self.junction,
                  self.label)
        while length < size:
            parts.append(self.rng.choice(makers)())
            length += len(parts[-1])
        parts.append('\t(sheet_instances\n\t\t(path "/"\n\t\t\t(page "1")\n\t\t)\n\t)\n'
                     '\t(embedded_fonts no)\n)\n')
        return "".join(parts)


def relative(target, source_folder):
    """The Sheetfile value that names `target` (a path below the project
    folder, with '/') from a sheet in `source_folder`."""
    return os.path.relpath(target, source_folder or ".").replace(os.sep, "/")


def expected_walk(root, refs):
    """The walk's order: a stack of paths, each taken once at its first visit;
    a sheet's sub-sheets are pushed in file order, so the last-named comes
    first."""
    order, visited, stack = [], set(), [root]
    while stack:
        path = stack.pop()
        if path in visited:
            continue
        visited.add(path)
        order.append(path)
        folder = os.path.dirname(path)
        for _, ref in refs[path]:
            stack.append(os.path.normpath(os.path.join(folder, ref)))
    return order


def write_project(folder, name, root, refs, texts):
    """texts: {relative path: text}."""
    if folder.exists():
        shutil.rmtree(folder)
    made = set()
    for path, text in texts.items():
        target = folder / path
        if target.parent not in made:
            target.parent.mkdir(parents=True, exist_ok=True)
            made.add(target.parent)
        with open(target, "w", encoding="utf-8", newline="") as f:
            f.write(text)
    (folder / f"{name}.kicad_pro").write_text(
        '{\n  "meta": {\n    "filename": "' + name + '.kicad_pro",\n    "version": 1\n  },\n'
        '  "sheets": [],\n  "text_variables": {}\n}\n')
    (folder / f"{name}.kicad_dru").write_text('(version 1)\n(rule "clearance"\n'
                                              '  (constraint clearance (min 0.2mm)))\n')
    order = expected_walk(root, refs) + [f"{name}.kicad_pro", f"{name}.kicad_dru"]
    (folder / "expected_order.txt").write_text("\n".join(order) + "\n")


def large_project(folder):
    """About 300 sheets and 60 MB. From the root, sections branch two to six
    ways down to eight levels; most children sit in a sub-folder of their
    parent, and about one sheet block in eight names a sheet placed elsewhere
    (as KiCad does when one sheet is used several times)."""
    w = Writer(300, "large")
    rng = random.Random(301)
    sheets = 300
    root = "large.kicad_sch"
    refs = {root: []}
    depth = {root: 0}
    queue = [root]
    while queue and len(refs) < sheets:
        parent = queue.pop(0)
        base = os.path.dirname(parent)
        for _ in range(rng.randint(2, 6) if depth[parent] < 8 else 0):
            if len(refs) >= sheets:
                break
            n = len(refs)
            sub = f"b{n}" if rng.random() < 0.7 else ""
            path = "/".join(p for p in (base, sub, f"sheet_{n}.kicad_sch") if p)
            refs[parent].append((f"Block {n}", relative(path, base)))
            refs[path] = []
            depth[path] = depth[parent] + 1
            queue.append(path)
    # Reused sheets: a sheet block that names a sheet which is not its child.
    paths = list(refs)
    for parent in paths:
        if rng.random() < 0.35:
            target = rng.choice(paths[1:])
            refs[parent].append((f"Again {target}", relative(target, os.path.dirname(parent))))
    # Sizes: a long tail like real projects (many mid-sized sheets, a few
    # big ones), scaled to 60 MB in all.
    weights = [math.exp(rng.gauss(0, 0.8)) for _ in paths]
    weights[paths.index(root)] = max(weights)  # the root carries the most
    total = 60 * 1000 * 1000
    scale = total / sum(weights)
    texts = {p: w.schematic(f"Sheet {i}", refs[p], int(weight * scale))
             for i, (p, weight) in enumerate(zip(paths, weights))}
    write_project(folder, "large", root, refs, texts)


def walk_project(folder, sheets):
    """`sheets` small sheets: a tree with up to eight children per sheet,
    each sheet's children in a folder named after it, 16 shared sheets in
    lib/ that every tree sheet names too, and every 64th sheet naming its
    parent."""
    w = Writer(sheets, "walk")
    shared = [f"lib/shared_{j}.kicad_sch" for j in range(16)]
    root = "top.kicad_sch"
    refs = {root: []}
    folder_of = {root: ""}
    tree = [root]
    parent_of = {}
    next_parent = 0
    while len(tree) + len(shared) < sheets:
        parent = tree[next_parent]
        if len(refs[parent]) >= 8:
            next_parent += 1
            continue
        n = len(tree)
        sub = "/".join(p for p in (folder_of[parent], f"n{next_parent}") if p)
        path = f"{sub}/s{n}.kicad_sch"
        refs[parent].append((f"S{n}", relative(path, folder_of[parent])))
        refs[path] = []
        folder_of[path] = sub
        parent_of[path] = parent
        tree.append(path)
    for i, path in enumerate(tree):
        refs[path].append(("Shared", relative(shared[i % 16], folder_of[path])))
        if i % 64 == 63:
            refs[path].append(("Up", relative(parent_of[path], folder_of[path])))
    for path in shared:
        refs[path] = []
    texts = {p: w.schematic(p, refs[p], 1200, symbols=False) for p in refs}
    write_project(folder, "walk", root, refs, texts)


def single_project(folder, size, name):
    """One sheet of about `size` bytes, as a flat design has."""
    w = Writer(1, name)
    root = f"{name}.kicad_sch"
    write_project(folder, name, root, {root: []}, {root: w.schematic(name, [], size)})


def five_project(folder):
    """A root sheet naming four sub-sheets, each about 200 KB."""
    w = Writer(5, "five")
    root = "five.kicad_sch"
    subs = [f"part{i}.kicad_sch" for i in range(1, 5)]
    refs = {root: [(f"Part {i}", sub) for i, sub in enumerate(subs, start=1)]}
    texts = {root: w.schematic("Five", refs[root], 200 * 1000)}
    for sub in subs:
        refs[sub] = []
        texts[sub] = w.schematic(sub, [], 200 * 1000)
    write_project(folder, "five", root, refs, texts)


SHEET_FILE = re.compile(r'\(property "Sheet ?file" "([^"]*)"')


def demos_project(folder):
    """Every sheet of the demo projects, copied into a folder per demo as
    they lie, under a root sheet in KiCad 6's form that names each sheet
    that no other sheet names (the demos' root sheets, and the sheets of a
    demo whose root was flattened)."""
    texts = {}
    for sheet in sorted(DEMOS.rglob("*.kicad_sch")):
        texts[sheet.relative_to(DEMOS).as_posix()] = sheet.read_text(encoding="utf-8")
    refs = {path: [(f"s{i}", ref) for i, ref in enumerate(SHEET_FILE.findall(text))]
            for path, text in texts.items()}
    named = {os.path.normpath(os.path.join(os.path.dirname(path), ref))
             for path, pairs in refs.items() for _, ref in pairs}
    roots = [path for path in texts if path not in named]
    root = "demos.kicad_sch"
    w = Writer(40, "demos")
    blocks = []
    refs[root] = []
    for page, ref in enumerate(roots, start=2):
        name = pathlib.PurePosixPath(ref).stem
        refs[root].append((name, ref))
        blocks.append(
            f'  (sheet (at {20 + 40 * (page % 8)} {20 + 30 * (page // 8)}) (size 30 20)\n'
            f'    (stroke (width 0.1524) (type solid) (color 0 0 0 0))\n'
            f'    (fill (color 0 0 0 0.0000))\n    (uuid {w.uuid()})\n'
            f'    (property "Sheet name" "{name}" (id 0) (at 20 19 0)\n'
            f'      (effects (font (size 1.27 1.27)) (justify left bottom))\n    )\n'
            f'    (property "Sheet file" "{ref}" (id 1) (at 20 41 0)\n'
            f'      (effects (font (size 1.27 1.27)) (justify left top))\n    )\n  )\n')
    texts[root] = (f'(kicad_sch (version 20211123) (generator eeschema)\n\n'
                   f'  (uuid {w.root_uuid})\n\n  (paper "A3")\n\n  (lib_symbols\n  )\n\n'
                   + "".join(blocks) + '\n  (sheet_instances\n    (path "/" (page "1"))\n  )\n)\n')
    write_project(folder, "demos", root, refs, texts)


def upload_archive(folder):
    """A 50 MB ZIP archive of incompressible members, stored."""
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    rng = random.Random(50)
    with zipfile.ZipFile(folder / "upload.zip", "w", zipfile.ZIP_STORED) as archive:
        for i in range(10):
            archive.writestr(f"part_{i}.bin", rng.randbytes(5_000_000 - 100))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_projects.py OUT")
    out = pathlib.Path(sys.argv[1])
    jobs = [("large", large_project)] + [
        (f"walk_{n}", lambda f, n=n: walk_project(f, n)) for n in (1000, 10000, 50000)
    ] + [(f"single_{label}", lambda f, size=size, label=label: single_project(
        f, size, f"single_{label}")) for label, size in (("50k", 50 * 1000), ("300k", 300 * 1000),
                                                         ("3m", 3000 * 1000))] + [
        ("five_200k", five_project), ("upload", upload_archive)]
    if DEMOS.is_dir():
        jobs.append(("demos", demos_project))
    for name, make in jobs:
        folder = out / name
        stamp = out / f"{name}.stamp"
        if stamp.exists() and stamp.read_text() == str(FORMAT) and folder.exists():
            continue
        stamp.unlink(missing_ok=True)
        print(f"generating {folder}", flush=True)
        make(folder)
        stamp.write_text(str(FORMAT))


if __name__ == "__main__":
    main()
