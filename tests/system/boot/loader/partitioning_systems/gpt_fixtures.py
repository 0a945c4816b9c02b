#!/usr/bin/env python3
"""Helpers of the GPT fixture test.

gpt_fixtures.py compare REFERENCE LISTING [--probe] [--scale N] [--within BYTES]
    Compares the partitions the loader listed (loader-host's JSON, or the
    probe's lines with --probe) with what sgdisk reports for the REFERENCE
    image: offset, size, type name and name of every partition, in table
    order. --scale multiplies sgdisk's 512-byte sectors (for a copy of the
    table with larger blocks); --within leaves out the partitions that end
    beyond a disk cut to BYTES.

gpt_fixtures.py blocks IMAGE OUTPUT BLOCK_SIZE
    Writes the table of a 512-byte-sector IMAGE anew on OUTPUT with blocks of
    BLOCK_SIZE bytes: the same block numbers and entries, the arrays and
    headers placed and their CRCs computed as for that block size.

gpt_fixtures.py nest IMAGE BLOCKS ENTRIES
    Writes a disk of BLOCKS 512-byte blocks whose GPT has ENTRIES identical
    entries, each a partition that begins a few blocks further and reaches
    the end of the disk, and holds such a GPT again, as deep as the disk
    allows. Only the primary headers are written.
"""

import codecs
import json
import re
import struct
import subprocess
import sys
import zlib

# the type names the loader is expected to give, for the types the test uses
TYPE_NAMES = {
    "C12A7328-F81F-11D2-BA4B-00A0C93EC93B": "EFI system data",
    "21686148-6449-6E6F-744E-656564454649": "BIOS boot data",
    "42465331-3BA3-10F1-802A-4B656C766F21": "Be File System",
    "0FC63DAF-8483-4772-8E79-3D69D8477DE4": "Linux data",
    "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F": "Linux swap",
    "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7": "Windows data",
}

NAME_BYTES = 31
HEADER = struct.Struct("<8sIIII QQQQ 16s QIII")


def fail(message):
    print(message)
    sys.exit(1)


def sgdisk(*arguments):
    # it writes characters beyond 16 bits as bytes that are no UTF-8
    return subprocess.run(["sgdisk", *arguments], check=True,
                          capture_output=True, encoding="utf-8",
                          errors="replace").stdout


def entry_names(image):
    """The names as they lie in the primary array, by partition number."""
    with open(image, "rb") as disk:
        disk.seek(512)
        header = HEADER.unpack(disk.read(HEADER.size))
        entries_block, count, size = header[10], header[11], header[12]
        disk.seek(entries_block * 512)
        array = disk.read(count * size)
    names = {}
    for number in range(1, count + 1):
        raw = array[(number - 1) * size + 56:(number - 1) * size + 128]
        names[number] = raw.decode("utf-16-le").split("\0")[0]
    return names


def reference_partitions(image, scale, within):
    """What sgdisk reports, turned into what the loader should list."""
    listing = sgdisk("-p", image)
    numbers = [int(line.split()[0]) for line in listing.splitlines()
               if re.match(r"^\s+\d+\s+\d+\s+\d+\s", line)]
    stored_names = entry_names(image)
    partitions = []
    for number in numbers:
        info = sgdisk("-i", str(number), image)
        type_guid = re.search(r"Partition GUID code: (\S+)", info).group(1)
        first = int(re.search(r"First sector: (\d+)", info).group(1))
        last = int(re.search(r"Last sector: (\d+)", info).group(1))
        name = re.search(r"Partition name: '(.*)'", info).group(1)
        # sgdisk shows characters beyond 16 bits as replacement characters,
        # but stores them right
        if "\ufffd" in name:
            name = stored_names[number]
        elif name != stored_names[number]:
            fail(f"partition {number}: sgdisk shows {name!r}, the disk holds"
                 f" {stored_names[number]!r}")
        offset = first * 512 * scale
        size = (last - first + 1) * 512 * scale
        if within is not None and offset + size > within:
            continue
        partitions.append({
            "number": number,
            "offset": offset,
            "size": size,
            "type": TYPE_NAMES.get(type_guid.upper()),
            "name": whole_characters(name, NAME_BYTES),
        })
    return partitions


def whole_characters(name, size):
    """The UTF-8 bytes of the characters of name that fit into size bytes."""
    kept = b""
    for character in name:
        encoded = character.encode("utf-8")
        if len(kept) + len(encoded) > size:
            break
        kept += encoded
    return kept


def as_escaped_text(raw):
    """The name as loader-host writes it: bytes that are no whole UTF-8
    sequence become the characters of their values."""
    return raw.decode("utf-8", errors="byte_values")


codecs.register_error(
    "byte_values",
    lambda error: (error.object[error.start:error.end].decode("latin-1"),
                   error.end))


def listed_partitions(listing, probe):
    with open(listing, encoding="utf-8") as text:
        if not probe:
            return [{key: item[key] for key in ("offset", "size", "type",
                                               "name")}
                    for item in json.load(text)]
        partitions = []
        for line in text:
            offset, size, _, type_name, name = line.split()
            decode = lambda hex_text: (None if hex_text == "-" else
                                       bytes.fromhex(hex_text.strip('"')))
            type_bytes = decode(type_name)
            partitions.append({
                "offset": int(offset),
                "size": int(size),
                "type": None if type_bytes is None else type_bytes.decode(),
                "name": decode(name),
            })
        return partitions


def compare(arguments):
    reference, listing = arguments[0], arguments[1]
    probe = "--probe" in arguments
    scale = 1
    within = None
    if "--scale" in arguments:
        scale = int(arguments[arguments.index("--scale") + 1])
    if "--within" in arguments:
        within = int(arguments[arguments.index("--within") + 1])

    expected = reference_partitions(reference, scale, within)
    listed = listed_partitions(listing, probe)
    problems = []
    if len(expected) != len(listed):
        problems.append(f"{len(listed)} partitions listed, sgdisk has"
                        f" {len(expected)}")
    for want, got in zip(expected, listed):
        if not probe:
            want = dict(want, name=as_escaped_text(want["name"]))
        for key in ("offset", "size", "type", "name"):
            if want[key] != got[key]:
                problems.append(f"partition {want['number']}: {key} is"
                                f" {got[key]!r}, expected {want[key]!r}")
    if problems:
        fail("\n".join(problems))
    print(f"{len(expected)} partitions as sgdisk reports them")


def write_blocks(arguments):
    image, output, block_size = arguments[0], arguments[1], int(arguments[2])
    with open(image, "rb") as disk:
        source = disk.read()
    header = list(HEADER.unpack(source[512:512 + HEADER.size]))
    count, size = header[11], header[12]
    array = source[header[10] * 512:header[10] * 512 + count * size]
    if zlib.crc32(array) != header[13]:
        fail(f"{image}: the entry array does not match its CRC")

    blocks = len(source) // 512
    last = blocks - 1
    array_blocks = -(-len(array) // block_size)
    backup_array = last - array_blocks

    def header_bytes(block, alternate, entries):
        fields = list(header)
        fields[3] = 0
        fields[5], fields[6] = block, alternate
        fields[7], fields[8] = 2 + array_blocks, backup_array - 1
        fields[10] = entries
        packed = HEADER.pack(*fields)
        fields[3] = zlib.crc32(packed)
        return HEADER.pack(*fields)

    with open(output, "wb") as disk:
        disk.truncate(blocks * block_size)
        for block, data in ((1, header_bytes(1, last, 2)),
                            (2, array),
                            (backup_array, array),
                            (last, header_bytes(last, 1, backup_array))):
            disk.seek(block * block_size)
            disk.write(data)


ENTRY = struct.Struct("<16s16sQQQ72s")
# Be File System
NEST_TYPE = bytes.fromhex("31534642a33bf110802a4b656c766f21")


def write_nest(arguments):
    image, blocks, entries = arguments[0], int(arguments[1]), int(arguments[2])
    array_blocks = -(-entries * ENTRY.size // 512)
    # block 0 left free, the header, the array
    step = 2 + array_blocks
    with open(image, "wb") as disk:
        disk.truncate(blocks * 512)
        level = 0
        while (level + 1) * step < blocks:
            start = level * step
            last = blocks - start - 1
            array = b"".join(
                ENTRY.pack(NEST_TYPE, struct.pack("<IIII", level, number, 0,
                                                  0),
                           step, last, 0,
                           f"level {level}".encode("utf-16-le"))
                for number in range(entries))
            fields = [b"EFI PART", 0x10000, HEADER.size, 0, 0, 1, last,
                      step, last, bytes(16), 2, entries, ENTRY.size,
                      zlib.crc32(array)]
            fields[3] = zlib.crc32(HEADER.pack(*fields))
            disk.seek((start + 1) * 512)
            disk.write(HEADER.pack(*fields))
            disk.write(bytes(512 - HEADER.size))
            disk.write(array)
            level += 1


def main():
    commands = {"compare": compare, "blocks": write_blocks, "nest": write_nest}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        fail(__doc__)
    commands[sys.argv[1]](sys.argv[2:])


if __name__ == "__main__":
    main()
