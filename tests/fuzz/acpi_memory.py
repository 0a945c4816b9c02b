"""The inputs of the acpi fuzz target: an options byte (0: the target makes
the checksums right), then the firmware's memory as it lies at BASE,
starting with the RSDP. Run as a program, writes the hand-made machines
into DIRECTORY.

usage: acpi_memory.py DIRECTORY
"""

import os
import struct
import sys

# where the target places the memory (acpi_target.cpp)
BASE = 0x10000000
HEADER = 36


def sealed(data, offset, length=None):
    """data with the byte at offset set so that its first length bytes sum
    to 0."""
    data = bytearray(data)
    length = len(data) if length is None else length
    data[offset] = 0
    data[offset] = -sum(data[:length]) & 0xff
    return bytes(data)


def table(signature, body, revision=1):
    """A system description table with the header's length and checksum."""
    header = struct.pack("<4sIBB6s8sI4sI", signature, HEADER + len(body),
                         revision, 0, b"KELVO ", b"FUZZSEED", 1, b"KLVO", 1)
    return sealed(header + body, 9)


def rsdp(revision, rsdt, xsdt, oem=b"KELVO "):
    data = struct.pack("<8sB6sBIIQB3x", b"RSD PTR ", 0, oem, revision, rsdt,
                       36, xsdt, 0)
    data = sealed(data, 8, 20)
    return sealed(data, 32) if revision else data


def machine(revision, tables, roots=(b"RSDT", b"XSDT"), oem=b"KELVO ",
            rsdt_signature=b"RSDT", xsdt_signature=b"XSDT"):
    """The input of a machine whose RSDP of the revision names the roots
    (RSDT, XSDT or both), each listing the tables (bytes each, or None for
    a null entry) in order."""
    memory = bytearray(48)
    addresses = []
    for data in tables:
        if data is None:
            addresses.append(0)
            continue
        addresses.append(BASE + len(memory))
        memory += data + b"\0" * (-len(data) % 16)
    places = {}
    for kind, signature, size in ((b"RSDT", rsdt_signature, 4),
                                  (b"XSDT", xsdt_signature, 8)):
        if kind not in roots:
            places[kind] = 0
            continue
        body = b"".join(a.to_bytes(size, "little") for a in addresses)
        places[kind] = BASE + len(memory)
        memory += table(signature, body)
    memory[:36] = rsdp(revision, places[b"RSDT"], places[b"XSDT"], oem)
    return b"\0" + bytes(memory)


def madt(entries, local_apic=0xfee00000):
    return table(b"APIC", struct.pack("<II", local_apic, 1) + b"".join(entries))


def local_apic(processor, apic_id, enabled=True):
    return struct.pack("<BBBBI", 0, 8, processor, apic_id, int(enabled))


def io_apic(apic_id, address):
    return struct.pack("<BBBBII", 1, 12, apic_id, 0, address, 0)


def hpet(address=0xfed00000):
    return table(b"HPET", struct.pack("<IBBHQBHB", 0x8086a201, 0, 0, 0,
                                      address, 0, 0x80, 0))


def handmade():
    """Hand-made machines, named: what QEMU's firmware does not offer."""
    override = struct.pack("<BBBBIH", 2, 10, 0, 0, 2, 0)
    four = madt([local_apic(i, i, i != 2) for i in range(4)]
                + [io_apic(0, 0xfec00000), override, io_apic(1, 0xfec01000)])
    many = madt([local_apic(i % 256, i) for i in range(70)]
                + [local_apic(70, 3)])
    broken = madt([local_apic(0, 0), struct.pack("<BB", 0, 4) + b"\0\0",
                   struct.pack("<BB", 1, 6) + b"\0" * 4, local_apic(1, 1)]
                  + [struct.pack("<BB", 0, 0) + b"\0" * 6])
    short_hpet = table(b"HPET", b"\0" * 12)
    return {
        "rsdt_only": machine(0, [four, hpet()], roots=(b"RSDT",)),
        "xsdt_and_rsdt": machine(2, [many, None, hpet(0x1fed00000)]),
        "xsdt_only": machine(2, [table(b"FACP", b"\0" * 64), four],
                             roots=(b"XSDT",)),
        "xsdt_signature_wrong": machine(2, [broken, short_hpet],
                                        xsdt_signature=b"XSDX"),
        "madt_entries_broken": machine(0, [broken, short_hpet],
                                       roots=(b"RSDT",)),
    }


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, data in handmade().items():
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(data)
