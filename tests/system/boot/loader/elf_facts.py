#!/usr/bin/env python3
"""Reads an x86-64 ELF64 file on its own (without the loader's code) and
writes what the loader tests compare against as a C++ header: the entry
point, the loadable segments, the dynamic segment, the symbol and string
table sizes and every relocation record with its symbol."""

import struct
import sys

PT_LOAD, PT_DYNAMIC = 1, 2
SHT_SYMTAB, SHT_RELA, SHT_DYNSYM = 2, 4, 11


def read_elf(data):
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit("elf_facts: not a little-endian ELF64 file")
    (entry, phoff, shoff) = struct.unpack_from("<QQQ", data, 24)
    (phentsize, phnum, shentsize, shnum) = struct.unpack_from("<HHHH", data, 54)

    segments = []
    for i in range(phnum):
        (ptype, flags, offset, vaddr, _, filesz, memsz, _) = struct.unpack_from(
            "<IIQQQQQQ", data, phoff + i * phentsize)
        segments.append(dict(index=i, type=ptype, flags=flags, offset=offset,
                             vaddr=vaddr, filesz=filesz, memsz=memsz))

    sections = []
    for i in range(shnum):
        (_, stype, _, addr, offset, size, link, info, _, entsize) = \
            struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
        sections.append(dict(type=stype, addr=addr, offset=offset, size=size,
                             link=link, entsize=entsize))

    def symbol(table, index):
        (name, info, other, shndx, value, size) = struct.unpack_from(
            "<IBBHQQ", data, table["offset"] + index * 24)
        return dict(shndx=shndx, value=value)

    relocations = []
    for section in sections:
        if section["type"] != SHT_RELA:
            continue
        symbols = sections[section["link"]]
        for i in range(section["size"] // 24):
            (offset, info, addend) = struct.unpack_from(
                "<QQq", data, section["offset"] + i * 24)
            index = info >> 32
            target = symbol(symbols, index) if index else dict(shndx=0, value=0)
            relocations.append(dict(offset=offset, type=info & 0xffffffff,
                                    symbol=index, shndx=target["shndx"],
                                    value=target["value"], addend=addend))

    dynamic = {}
    dynamic_segment = [s for s in segments if s["type"] == PT_DYNAMIC][0]
    for i in range(dynamic_segment["filesz"] // 16):
        (tag, value) = struct.unpack_from("<qQ", data,
                                          dynamic_segment["offset"] + i * 16)
        if tag == 0:
            break
        dynamic.setdefault(tag, value)

    symtab = [s for s in sections if s["type"] == SHT_SYMTAB][0]
    strtab = sections[symtab["link"]]
    return dict(entry=entry, segments=segments, dynamic=dynamic,
                symbol_count=symtab["size"] // 24,
                symbol_offset=symtab["offset"],
                string_size=strtab["size"], string_offset=strtab["offset"],
                relocations=relocations)


def segment(elf, ptype, writable):
    for s in elf["segments"]:
        if s["type"] == ptype and (ptype != PT_LOAD
                                   or bool(s["flags"] & 2) == writable):
            return s
    sys.exit("elf_facts: a segment is missing")


def main():
    path, output = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        elf = read_elf(f.read())
    lines = ["// Written by elf_facts.py from " + path + "; do not edit.",
             "#include <system/defs.h>",
             "namespace probe_kernel_facts {",
             'const char* const kPath = "%s";' % path,
             "const uint64 kEntry = %#xULL;" % elf["entry"],
             "struct Segment { uint32 index; uint64 offset; uint64 vaddr; "
             "uint64 filesz; uint64 memsz; };"]
    for name, ptype, writable in (("kText", PT_LOAD, False),
                                  ("kData", PT_LOAD, True),
                                  ("kDynamic", PT_DYNAMIC, True)):
        s = segment(elf, ptype, writable)
        lines.append("const Segment %s = { %d, %#xULL, %#xULL, %#xULL, %#xULL };"
                     % (name, s["index"], s["offset"], s["vaddr"], s["filesz"],
                        s["memsz"]))
    for name, tag in (("kDynamicSymbols", 6), ("kRela", 7), ("kRelaSize", 8),
                      ("kPltTable", 23), ("kPltSize", 2), ("kPltRelocType", 20)):
        lines.append("const uint64 %s = %#xULL;" % (name,
                                                     elf["dynamic"].get(tag, 0)))
    lines += ["const uint32 kSymbolCount = %d;" % elf["symbol_count"],
              "const uint64 kSymbolTableOffset = %#x;" % elf["symbol_offset"],
              "const uint32 kStringTableSize = %d;" % elf["string_size"],
              "const uint64 kStringTableOffset = %#x;" % elf["string_offset"],
              "struct Relocation { uint64 offset; uint32 type; uint32 symbol; "
              "uint16 symbolSection; uint64 symbolValue; int64 addend; };",
              "const Relocation kRelocations[] = {"]
    for r in elf["relocations"]:
        lines.append("\t{ %#xULL, %d, %d, %#x, %#xULL, %dLL }," % (
            r["offset"], r["type"], r["symbol"], r["shndx"], r["value"],
            r["addend"]))
    lines += ["};", "}"]
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


main()
