"""Adds up the JUnit reports of every test layer and prints the closing line."""
import pathlib
import sys
import xml.etree.ElementTree as ET

folder = pathlib.Path(sys.argv[1])
failed_steps = int(sys.argv[2]) if len(sys.argv) > 2 else 0
passed = failed = skipped = 0
for report in sorted(folder.glob("*.xml")):
    p = f = s = 0
    for case in ET.parse(report).iter("testcase"):
        if case.find("failure") is not None or case.find("error") is not None:
            f += 1
        elif case.find("skipped") is not None:
            s += 1
        else:
            p += 1
    print(f"{report.stem}: {p} passed, {f} failed, {s} skipped")
    passed, failed, skipped = passed + p, failed + f, skipped + s
# A step that failed without a report of its own (a crash, the format check)
# still counts as a failure.
print(f"{passed} passed, {failed + (failed_steps if failed == 0 else 0)} failed, {skipped} skipped")
sys.exit(0 if failed == 0 and passed > 0 else 1)
