#!/usr/bin/env python3
"""Checks the dynamic symbol table of libTessaron.so against tessaron.h.

Every symbol the library defines must be a tsx_ function declared in the
header (apart from the linker's own section markers), no C++ symbol may be
exported, and every function the header declares must be exported."""
import re
import subprocess
import sys

LINKER_MARKERS = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def main(library, *headers):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    defined = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3:
            defined[parts[2].split("@")[0]] = parts[1]
    declared = set()
    for header in headers:
        text = open(header).read()
        declared |= set(re.findall(r"TSX_CALL\s+(tsx_\w+)\s*\(", text))
    errors = []
    if not declared:
        errors.append("no functions declared in " + ", ".join(headers))
    for name, kind in sorted(defined.items()):
        if name in LINKER_MARKERS:
            continue
        if name.startswith("_Z"):
            errors.append(f"C++ symbol exported: {name}")
        elif name not in declared:
            errors.append(f"exported but not declared: {name} ({kind})")
        elif kind not in ("T", "W"):
            errors.append(f"tsx_ symbol is not a function: {name} ({kind})")
    for name in sorted(declared - defined.keys()):
        errors.append(f"declared but not exported: {name}")
    for e in errors:
        print(e)
    print(f"{len(declared)} declared, {len(defined)} defined symbols")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
