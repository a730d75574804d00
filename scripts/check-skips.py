#!/usr/bin/env python3
"""Fails when a test skipped for lack of something the test machine is meant
to have: such a skip says "requires: <what>" (test_support/requires.h), and
a machine that lost a package must not pass its run silently.

    scripts/check-skips.py <ctest JUnit file>   (ctest --output-junit)

Prints each such test with what it lacked; exit status 1 when there is one,
2 when the file cannot be read."""
import re
import sys
import xml.etree.ElementTree as ET

MARKER = re.compile(r"^requires: (.+)$", re.MULTILINE)


def missing(junit_path):
    """(test name, [what it lacked]) of every test that skipped with the marker."""
    found = []
    for case in ET.parse(junit_path).getroot().iter("testcase"):
        if case.find("skipped") is None:
            continue
        lacked = MARKER.findall(case.findtext("system-out") or "")
        if lacked:
            found.append((case.get("name"), sorted(set(w.strip() for w in lacked))))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        found = missing(argv[1])
    except (OSError, ET.ParseError) as e:
        print(f"check-skips: cannot read {argv[1]}: {e}", file=sys.stderr)
        return 2
    if not found:
        return 0
    print(f"check-skips: {len(found)} test(s) skipped for lack of what this machine is meant to have:",
          file=sys.stderr)
    for name, lacked in found:
        print(f"  {name}: requires {'; '.join(lacked)}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
