#!/usr/bin/env python3
"""Checks what libTessaron.so links and holds.

It needs no shared library that this tree builds under platform/ or
testing/ (neither by its NEEDED entries nor by what ldd resolves), and its
symbol tables hold nothing of the simulated cameras (the simulated GigE
Vision camera, the simulated firmware, the USB3 Vision driver's host and
devices), while they do hold the USB3 Vision driver's client."""
import os
import re
import subprocess
import sys

FORBIDDEN = [
    r"\bgigecam::",
    r"\bcamfw::",
    r"\busbsieve::(Camera|Device|Host|LocalHost|Registry|StreamMemory)\b",
]
# The client's functions: present, so the symbol table is really read.
EXPECTED = r"\busbsieve::control\("


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def tree_libraries(build):
    """File names of the shared libraries built under platform/ and testing/."""
    names = set()
    for room in ("platform", "testing"):
        for root, _, files in os.walk(os.path.join(build, room)):
            names |= {f for f in files if re.search(r"\.so(\.\d+)*$", f)}
    return names


def main(library, source, build):
    errors = []
    ours = tree_libraries(build)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", library))
    for name in needed:
        if name in ours:
            errors.append(f"needs a library of platform/ or testing/: {name}")
    rooms = [os.path.join(os.path.realpath(d), r) + os.sep for d in (source, build) for r in ("platform", "testing")]
    for line in run("ldd", library).splitlines():
        m = re.match(r"\s*(\S+)\s+=>\s+(\S+)", line)
        if m and any(os.path.realpath(m.group(2)).startswith(r) for r in rooms):
            errors.append(f"loads {m.group(1)} from {m.group(2)}")

    symbols = run("nm", "-C", library) + run("nm", "-C", "-D", library)
    if not re.search(EXPECTED, symbols):
        errors.append("the symbol table lacks the USB3 Vision driver's client: stripped, or not read")
    seen = set()
    for line in symbols.splitlines():
        for pattern in FORBIDDEN:
            if re.search(pattern, line) and line not in seen:
                seen.add(line)
                errors.append(f"symbol of the simulated cameras: {line.strip()}")
    for e in errors[:40]:
        print(e)
    if len(errors) > 40:
        print(f"... {len(errors) - 40} more")
    print(f"{len(needed)} needed libraries, {len(seen)} symbols of the simulated cameras")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
