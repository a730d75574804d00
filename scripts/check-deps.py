#!/usr/bin/env python3
"""Fails when the build read a system file, or the tests run a program, whose
Debian package scripts/deps/*.txt does not bring in.

A package counts as brought in when it is listed, or when a listed package
depends on it (Depends and Pre-Depends, recursively, as apt installs them
with --no-install-recommends); build-essential and the essential packages
count as listed. The files checked:
  - every header that the compiler read (`ninja -t deps` of each build dir),
  - every CMake file that the configure step read (the inputs of build.ninja),
  - the programs that the build, the tests and scripts/test.sh start.

Usage: check-deps.py [--deps DIR] [--no-programs] [--self-test] BUILD_DIR...
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

# Programs started by the build, by the tests and by scripts/test.sh and
# scripts/fuzz.sh, with where they are started; each must come from a listed package. (The os
# tests' dialog programs, zenity and kdialog, are stand-ins the tests write.)
PROGRAMS = {
    "sh": "tests' std::system and posix_spawn of /bin/sh",
    "rm": "tests' temporary folder clean-up",
    "mkdir": "common/viewer device model test",
    "cmake": "scripts/test.sh",
    "ninja": "scripts/test.sh",
    "python3": "ZIP fixtures (tessaron/tests/fixtures), this check, the skip scan (scripts/check-skips.py)",
    "openssl": "the update tests' certificate (common/sw-update/tests)",
    "zip": "ZIP fixtures (tessaron/tests/fixtures/make_zip_fixtures.py)",
    "tshark": "GVCP captures of the tessaron and netassign tests",
    "ip": "tessaron device connect test (ip route add)",
    "assimp": "kvwrap PLY test",
    "nm": "korvane2 exports test",
    "readelf": "libTessaron.so linkage test",
    "ldd": "libTessaron.so linkage test",
    "Xvfb": "testing/display (each GUI test's own X server), xvfb-run",
    "xvfb-run": "bench/viewer (the window benchmarks)",
    "xauth": "xvfb-run",
    "timeout": "scripts/fuzz.sh",
    "clang": "scripts/fuzz.sh (fuzz build)",
    "clang++": "scripts/fuzz.sh (fuzz build)",
}


def read_lists(folder):
    names = set()
    for path in sorted(glob.glob(os.path.join(folder, "*.txt"))):
        with open(path) as f:
            for line in f:
                names.update(line.split("#", 1)[0].split())
    return names


def installed_packages():
    """Installed packages: name -> depends clauses, virtual name -> providers,
    and the essential packages (on every Debian system)."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f=${Package}\t${db:Status-Abbrev}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n"],
        check=True, capture_output=True, text=True).stdout
    pkgs, providers, essential = {}, {}, set()
    for line in out.splitlines():
        name, status, is_essential, provides, depends = line.split("\t")
        if not status.startswith("ii"):
            continue
        clauses = []
        for clause in depends.split(","):
            alts = [bare(a) for a in clause.split("|") if bare(a)]
            if alts:
                clauses.append(alts)
        pkgs[name] = clauses
        if is_essential == "yes":
            essential.add(name)
        for p in provides.split(","):
            if bare(p):
                providers.setdefault(bare(p), []).append(name)
    return pkgs, providers, essential


def bare(dependency):
    """'libc6:any (>= 2.34)' -> 'libc6'"""
    name = re.sub(r"\(.*?\)|\[.*?\]|<.*?>", "", dependency).strip()
    return name.split(":", 1)[0]


def closure(roots, pkgs, providers):
    """Listed packages and everything they pull in. An alternative (a | b)
    is met by its first installed choice; a virtual name by its installed
    providers."""
    def real(name):
        if name in pkgs:
            return [name]
        return [p for p in providers.get(name, []) if p in pkgs]

    seen, todo = set(), []
    for r in roots:
        todo.extend(real(r))
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for alts in pkgs.get(name, []):
            for alt in alts:
                chosen = real(alt)
                if chosen:
                    todo.extend(chosen)
                    break
    return seen


def file_owners():
    """path -> packages, from dpkg's file lists (as `dpkg -S` answers, in
    one pass over the database)."""
    owners = {}
    for lst in glob.glob("/var/lib/dpkg/info/*.list"):
        name = os.path.basename(lst)[:-5].split(":", 1)[0]
        with open(lst, errors="replace") as f:
            for path in f:
                owners.setdefault(path.rstrip("\n"), set()).add(name)
    return owners


def spellings(path):
    """The names dpkg may know a file by: as given, with its symlinks
    resolved, and on either side of the merged /usr (/lib = /usr/lib)."""
    out = []
    for p in (os.path.normpath(path), os.path.realpath(path)):
        out.append(p)
        for top in ("/bin/", "/sbin/", "/lib/", "/lib64/"):
            if p.startswith("/usr" + top):
                out.append(p[4:])
            elif p.startswith(top):
                out.append("/usr" + p)
        # a symlinked folder on the way: resolve the folder, keep the name
        folder = os.path.realpath(os.path.dirname(p))
        out.append(os.path.join(folder, os.path.basename(p)))
    return out


def owners_of(path, owners):
    for p in spellings(path):
        if p in owners:
            return owners[p]
    return set()


def build_inputs(build, source_root):
    """System files the build read: compiled headers and CMake's inputs."""
    files = set()
    deps = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True, text=True).stdout
    for line in deps.splitlines():
        if line.startswith("    "):
            files.add(line.strip())
    with open(os.path.join(build, "build.ninja")) as f:
        text = f.read().replace("$\n", " ")
    m = re.search(r"^build build\.ninja.*?: RERUN_CMAKE (.*)$", text, re.M)
    if m:
        files.update(re.sub(r"\$ ", "\0", m.group(1)).replace("|", " ").split())
    roots = (os.path.realpath(source_root) + "/", os.path.realpath(build) + "/")
    system = set()
    for f in files:
        f = f.replace("\0", " ")
        if not os.path.isabs(f):
            f = os.path.join(build, f)
        real = os.path.realpath(f)
        if not real.startswith(roots) and os.path.exists(f):
            system.add(os.path.normpath(f))
    return system


def program_owners(owners):
    """program -> (why, packages owning it)."""
    out = {}
    for prog, why in PROGRAMS.items():
        found = [shutil.which(prog)] + [d + prog for d in ("/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/")]
        own = set()
        for f in found:
            if f and os.path.exists(f):
                own |= owners_of(f, owners)
        out[f"program {prog} ({why})"] = own
    return out


def check(listed, pkgs, providers, essential, items):
    """Faults (what, problem) of the items (what -> owning packages)."""
    faults = [(f"listed package {p}", "is not installed (run scripts/install-deps.sh)")
              for p in sorted(listed) if p not in pkgs and p not in providers]
    allowed = closure(listed | essential, pkgs, providers)
    for what, own in sorted(items.items()):
        if not own:
            faults.append((what, "belongs to no Debian package"))
        elif not own & allowed:
            faults.append((what, "comes from " + ", ".join(sorted(own))))
    return faults


def self_test(listed, pkgs, providers, essential, items):
    """Each listed package that alone brings in a checked file must, when
    taken out of the lists, make the check fail naming that package."""
    needed, missed = 0, []
    for p in sorted(listed - {"build-essential"}):
        rest = listed - {p}
        if p in closure(rest | essential, pkgs, providers):
            continue  # another listed package depends on it
        if not any(p in own for own in items.values()):
            continue  # nothing checked comes from it (a runtime or data package)
        needed += 1
        faults = check(rest, pkgs, providers, essential, items)
        if not any(p in problem.split("comes from ", 1)[-1].split(", ") for _, problem in faults):
            missed.append(p)
    for p in missed:
        print(f"check-deps self-test: without {p} in the lists the check still passes", file=sys.stderr)
    print(f"check-deps self-test: {needed - len(missed)} of {needed} listed packages found missing when taken out")
    return 1 if missed or needed == 0 else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--deps", default=os.path.join(here, "deps"), help="folder of the package lists")
    ap.add_argument("--no-programs", action="store_true", help="check the build's files only")
    ap.add_argument("--self-test", action="store_true",
                    help="also take each listed package out in turn and expect the check to name it")
    ap.add_argument("builds", nargs="+", help="Ninja build folders")
    args = ap.parse_args()
    source_root = os.path.dirname(here)
    deps_name = os.path.relpath(args.deps) if not os.path.relpath(args.deps).startswith("..") else args.deps

    listed = read_lists(args.deps) | {"build-essential"}
    pkgs, providers, essential = installed_packages()
    owners = file_owners()
    items = {}
    for build in args.builds:
        for f in build_inputs(build, source_root):
            items[f] = owners_of(f, owners)
    if not args.no_programs:
        items.update(program_owners(owners))

    faults = check(listed, pkgs, providers, essential, items)
    for what, problem in faults:
        if problem.startswith("comes from"):
            problem += f", which {deps_name}/*.txt does not bring in"
        print(f"check-deps: {what} {problem}", file=sys.stderr)
    if faults:
        print(f"check-deps: {len(faults)} of {len(items)} system files and programs not covered", file=sys.stderr)
        return 1
    print(f"check-deps: {len(items)} system files and programs, all from packages of {deps_name}")
    if args.self_test:
        return self_test(listed, pkgs, providers, essential, items)
    return 0


if __name__ == "__main__":
    sys.exit(main())
