#!/usr/bin/env python3
"""Writes the GenICam descriptions of features.txt and the table the tests walk.

usage: gen_descriptions.py features.txt <xml output dir> <table.inc>"""
import os
import shlex
import sys
from xml.sax.saxutils import escape

KINDS = {"int", "float", "bool", "enum", "str", "cmd"}


OPTIONS = ("tip=", "unit=")


def parse(path):
    descriptions = []
    for number, line in enumerate(open(path), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        words = shlex.split(line)
        where = f"{path}:{number}"
        if words[0] == "desc":
            options = words[3:]
            if any(o != "port=library" for o in options):
                sys.exit(f"{where}: unknown option {options}")
            descriptions.append({"name": words[1], "tooltip": words[2], "cats": [], "features": [],
                                 "set": "port=library" not in options})
        elif words[0] == "cat":
            descriptions[-1]["cats"].append({"name": words[1], "parent": words[2], "tooltip": words[3]})
        elif words[0] in KINDS:
            if len(words) < 8:
                sys.exit(f"{where}: expected at least 8 fields")
            kind, name, cat, address, length, access, lo, hi = words[:8]
            entries, tip, unit = [], f"{name}.", None
            for extra in words[8:]:
                if extra.startswith("tip="):
                    tip = extra[4:]
                elif extra.startswith("unit="):
                    unit = extra[5:]
                else:
                    for item in extra.split(","):
                        symbol, value = item.split("=")
                        entries.append((symbol, int(value, 0)))
            if access not in ("RO", "WO", "RW"):
                sys.exit(f"{where}: bad access {access}")
            if kind == "enum" and not entries:
                sys.exit(f"{where}: enumeration without entries")
            descriptions[-1]["features"].append({
                "kind": kind, "name": name, "cat": cat, "address": int(address, 0), "length": int(length),
                "access": access, "min": None if lo == "-" else lo, "max": None if hi == "-" else hi,
                "entries": entries, "tip": tip, "unit": unit})
        else:
            sys.exit(f"{where}: unknown line kind {words[0]}")
    for d in descriptions:
        cats = {c["name"] for c in d["cats"]} | {"Root"}
        addresses = set()
        for f in d["features"]:
            if f["cat"] != "-" and f["cat"] not in cats:
                sys.exit(f"{d['name']}: {f['name']} in unknown category {f['cat']}")
            if f["address"] in addresses:
                sys.exit(f"{d['name']}: address 0x{f['address']:X} used twice")
            addresses.add(f["address"])
    return descriptions


def text_nodes(name, tooltip):
    t = escape(tooltip)
    return (f"\t\t<ToolTip>{t}</ToolTip>\n\t\t<Description>{t}</Description>\n"
            f"\t\t<DisplayName>{escape(name)}</DisplayName>\n")


def register(tag, name, f, extra=""):
    return (f"\t<{tag} Name=\"{name}\">\n"
            f"\t\t<Address>0x{f['address']:X}</Address>\n\t\t<Length>{f['length']}</Length>\n"
            f"\t\t<AccessMode>{f['access']}</AccessMode>\n\t\t<pPort>Device</pPort>\n"
            f"\t\t<Cachable>NoCache</Cachable>\n{extra}\t</{tag}>\n")


def feature_xml(f):
    name, reg = f["name"], f["name"] + "Reg"
    head = text_nodes(name, f["tip"]) + "\t\t<Visibility>Beginner</Visibility>\n"
    little = "\t\t<Endianess>LittleEndian</Endianess>\n"
    unsigned = "\t\t<Sign>Unsigned</Sign>\n" + little
    limits = ""
    if f["min"] is not None:
        limits += f"\t\t<Min>{f['min']}</Min>\n"
    if f["max"] is not None:
        limits += f"\t\t<Max>{f['max']}</Max>\n"
    if f["unit"]:
        limits += f"\t\t<Unit>{escape(f['unit'])}</Unit>\n"
    kind = f["kind"]
    if kind == "str":
        return (f"\t<StringReg Name=\"{name}\">\n{head}\t\t<Streamable>Yes</Streamable>\n"
                f"\t\t<Address>0x{f['address']:X}</Address>\n\t\t<Length>{f['length']}</Length>\n"
                f"\t\t<AccessMode>{f['access']}</AccessMode>\n\t\t<pPort>Device</pPort>\n"
                f"\t\t<Cachable>NoCache</Cachable>\n\t</StringReg>\n")
    if kind == "int":
        node = (f"\t<Integer Name=\"{name}\">\n{head}\t\t<Streamable>Yes</Streamable>\n"
                f"\t\t<pValue>{reg}</pValue>\n{limits}\t\t<Representation>Linear</Representation>\n\t</Integer>\n")
        return node + register("IntReg", reg, f, unsigned)
    if kind == "float":
        node = (f"\t<Float Name=\"{name}\">\n{head}\t\t<Streamable>Yes</Streamable>\n"
                f"\t\t<pValue>{reg}</pValue>\n{limits}\t\t<Representation>Linear</Representation>\n\t</Float>\n")
        return node + register("FloatReg", reg, f, little)
    if kind == "cmd":
        node = (f"\t<Command Name=\"{name}\">\n{head}\t\t<pValue>{reg}</pValue>\n"
                f"\t\t<CommandValue>1</CommandValue>\n\t</Command>\n")
        return node + register("IntReg", reg, f, unsigned)
    if kind == "bool":
        node = (f"\t<Boolean Name=\"{name}\">\n{head}\t\t<Streamable>Yes</Streamable>\n"
                f"\t\t<pValue>{reg}</pValue>\n\t\t<OnValue>1</OnValue>\n\t\t<OffValue>0</OffValue>\n\t</Boolean>\n")
        return node + register("IntReg", reg, f, unsigned)
    entries = "".join(
        f"\t\t<EnumEntry Name=\"{s}\">\n\t\t\t<ToolTip>{s}</ToolTip>\n\t\t\t<DisplayName>{s}</DisplayName>\n"
        f"\t\t\t<Value>{v}</Value>\n\t\t</EnumEntry>\n" for s, v in f["entries"])
    node = (f"\t<Enumeration Name=\"{name}\">\n{head}\t\t<Streamable>Yes</Streamable>\n{entries}"
            f"\t\t<pValue>{reg}</pValue>\n\t</Enumeration>\n")
    return node + register("IntReg", reg, f, unsigned)


def description_xml(d):
    out = ['<?xml version="1.0" encoding="utf-8"?>\n',
           f'<RegisterDescription ModelName="{d["name"]}" VendorName="Tessaron" ToolTip="{escape(d["tooltip"])}" '
           'StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="0" SchemaSubMinorVersion="1" '
           'MajorVersion="1" MinorVersion="0" SubMinorVersion="0" '
           'ProductGuid="6C1D5E2A-3B4F-4A8E-9D10-2F3A4B5C6D7E" VersionGuid="7D2E6F3B-4C50-4B9F-8E21-3A4B5C6D7E8F" '
           'xmlns="http://www.genicam.org/GenApi/Version_1_0" '
           'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
           'xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_0 GenApiSchema.xsd">\n']

    def category(name, tooltip):
        items = [c["name"] for c in d["cats"] if c["parent"] == name]
        items += [f["name"] for f in d["features"] if f["cat"] == name]
        body = "".join(f"\t\t<pFeature>{i}</pFeature>\n" for i in items)
        return (f"\t<Category Name=\"{name}\">\n{text_nodes(name, tooltip)}"
                f"\t\t<Visibility>Beginner</Visibility>\n{body}\t</Category>\n")

    # One group per category: the category, then its features.
    out.append(category("Root", d["tooltip"]))
    for c in d["cats"]:
        out.append(f"\t<Group Comment=\"{c['name']}\">\n")
        out.append(category(c["name"], c["tooltip"]))
        out.extend(feature_xml(f) for f in d["features"] if f["cat"] == c["name"])
        out.append("\t</Group>\n")
    out.extend(feature_xml(f) for f in d["features"] if f["cat"] in ("-", "Root"))
    out.append('\t<Port Name="Device">\n\t\t<ToolTip>Device</ToolTip>\n\t</Port>\n</RegisterDescription>\n')
    return "".join(out)


def table_inc(descriptions):
    lines = ["// Generated by gen_descriptions.py from features.txt.\n"]
    for d in descriptions:
        for f in d["features"]:
            entries = ",".join(f"{s}={v}" for s, v in f["entries"])
            lo = "nullptr" if f["min"] is None else f'"{f["min"]}"'
            hi = "nullptr" if f["max"] is None else f'"{f["max"]}"'
            lines.append(f'{{"{d["name"]}", "{f["name"]}", "{f["kind"]}", "{f["cat"]}", 0x{f["address"]:X}, '
                         f'{f["length"]}, "{f["access"]}", {lo}, {hi}, "{entries}", '
                         f'{"true" if d["set"] else "false"}}},\n')
    return "".join(lines)


def write_if_changed(path, text):
    if os.path.exists(path) and open(path).read() == text:
        return
    with open(path, "w") as out:
        out.write(text)


def main(features, outdir, table):
    descriptions = parse(features)
    os.makedirs(outdir, exist_ok=True)
    for d in descriptions:
        write_if_changed(os.path.join(outdir, d["name"] + ".xml"), description_xml(d))
    write_if_changed(table, table_inc(descriptions))


if __name__ == "__main__":
    main(*sys.argv[1:])
