"""The user guide's contents list and links lead where they say: every
section is listed in the order of the guide, a listed subsection sits under
its own section, each entry's text is its heading's and its anchor the one
GitHub makes of that heading; every link inside the guide, and every file
the README links to, exists. The guide's list of language codes is the set
of catalogues that ship."""
import re

import pytest

from harness import locations

GUIDE = locations.REPO / "docs" / "guide.md"
README = locations.REPO / "README.md"
ENTRY = re.compile(r"( *)- \[(.+)\]\(#([^)]+)\)$")
LINK = re.compile(r"\]\(([^)\s]+)\)")


def headings(text):
    """(level, text) of every "##" and "###" heading outside code."""
    found, fenced = [], False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        match = re.match(r"(#{2,3}) (.+)$", line)
        if match and not fenced:
            found.append((len(match.group(1)), match.group(2).strip()))
    return found


def anchor_of(heading, seen):
    """GitHub's anchor: lower case, punctuation dropped, spaces to hyphens,
    "-1", "-2" ... after a repeated one."""
    slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
    count = seen.get(slug, 0)
    seen[slug] = count + 1
    return slug if count == 0 else f"{slug}-{count}"


def anchors(text):
    seen = {}
    return [anchor_of(heading, seen) for _, heading in headings(text)]


def contents(text):
    """(level, text, anchor) of the bullet list before the first section."""
    before = text.split("\n## ", 1)[0]
    entries = []
    for line in before.splitlines():
        match = ENTRY.match(line)
        if match:
            entries.append((2 + len(match.group(1)) // 2, match.group(2), match.group(3)))
    return entries


def contents_faults(text):
    """What is wrong with the contents list of a guide's text."""
    sections = headings(text)
    names = anchors(text)
    entries = contents(text)
    if not entries:
        return ["no contents list"]
    faults, last, parent = [], -1, None
    for level, title, anchor in entries:
        if anchor not in names:
            faults.append(f"{title}: no heading has the anchor #{anchor}")
            continue
        at = names.index(anchor)
        if sections[at] != (level, title):
            faults.append(f"{title}: the heading at #{anchor} is {sections[at]}")
        if at <= last:
            faults.append(f"{title}: listed out of the guide's order")
        if level == 3 and (parent is None or any(lvl == 2 for lvl, _ in sections[parent + 1:at])):
            faults.append(f"{title}: listed under a section it is not part of")
        if level == 2:
            parent = at
        last = at
    listed = {anchor for _, _, anchor in entries}
    faults += [f"{title}: not listed" for (level, title), anchor in zip(sections, names)
               if level == 2 and anchor not in listed]
    return faults


def test_the_contents_list_matches_the_headings():
    assert contents_faults(GUIDE.read_text(encoding="utf-8")) == []


GOOD = """# Guide

- [One](#one)
  - [Detail: `a`](#detail-a)
- [Two, and why](#two-and-why)

## One
### Detail: `a`
## Two, and why
### Detail: `a`
"""


@pytest.mark.parametrize("guide, fault", [
    (GOOD, None),
    (GOOD + "## Three\n", "Three: not listed"),
    (GOOD.replace("(#two-and-why)", "(#two)"), "Two, and why: no heading has the anchor #two"),
    (GOOD.replace("- [One](#one)\n  - [Detail: `a`](#detail-a)\n- [Two, and why](#two-and-why)",
                  "- [Two, and why](#two-and-why)\n- [One](#one)"), "One: listed out of the guide's order"),
    (GOOD.replace("## One", "## Uno"), "One: no heading has the anchor #one"),
    (GOOD.replace("(#detail-a)", "(#detail-a-1)"), "Detail: `a`: listed under a section it is not part of"),
], ids=["right", "unlisted", "wrong-anchor", "order", "renamed", "wrong-section"])
def test_a_wrong_contents_list_is_found(guide, fault):
    faults = contents_faults(guide)
    assert faults == [] if fault is None else fault in faults, faults


def test_every_link_inside_the_guide_and_every_file_the_readme_names_exists():
    text = GUIDE.read_text(encoding="utf-8")
    names = set(anchors(text))
    targets = LINK.findall(text)
    assert [t for t in targets if t.startswith("#") and t[1:] not in names] == []
    assert [t for t in targets if not t.startswith(("#", "https://"))
            if not (GUIDE.parent / t).is_file()] == []
    readme = [t.split("#")[0] for t in LINK.findall(README.read_text(encoding="utf-8"))]
    assert [t for t in readme if not t.startswith("https://") and not (README.parent / t).exists()] == []


def test_the_guide_lists_the_code_of_every_catalogue():
    text = GUIDE.read_text(encoding="utf-8")
    section = text.split("\n## Languages\n", 1)[1].split("\n## ", 1)[0]
    codes = set(re.findall(r"`([a-z]{2})`", section.split('`"lang"`', 1)[1]))
    shipped = {path.stem[len("lumo_"):] for path in locations.I18N.glob("lumo_*.txt")}
    assert codes == shipped
    assert f"in {len(shipped)} languages" in " ".join(section.split())
