#!/usr/bin/env python3
"""Boots the loader in QEMU (q35, TCG, OVMF) on disks built by mkdisk with
the probe kernel as the kernel, and checks the probe kernel's report field
by field against what the disk holds and against the machine state the
hand-off promises; one disk holds the processor's microcode update, which
must reach the kernel. Every QEMU run has a bounded wait and is ended by its
own process id; independent runs go in parallel.

usage: handoff_qemu_test.py LOADER_EFI PROBE_KERNEL MKDISK [CASE...]
"""

import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from qemu_boot import (KERNEL_AREA, PASSED_EXIT, Failures,  # noqa: E402
                       address, boot, check_processors, missing_tools,
                       report_of)

PHYSICAL_WINDOW = 0xffffff0000000000
GIB = 1 << 30
SETTINGS_TEXT = "# written by the hand-off test\nload_symbols true\nprobe_value 42\n"

# The microcode case runs on a processor of a known signature (family 6,
# model 0x8e, stepping 10), whose update file the disk holds at the path the
# loader builds from the signature; the others find no file.
MICROCODE_CPU = "qemu64,vendor=GenuineIntel,family=6,model=142,stepping=10"
MICROCODE_PATH = "system/non-packaged/data/firmware/intel-ucode/06-8e-0a"
# not a whole number of blocks, and not the same byte throughout
MICROCODE = bytes((i * 7 + i // 251) & 0xff for i in range(10245))
KERNEL_ARGS_SIZE = 3732
KERNEL_ARGS_SIZE_WITH_MICROCODE = 3744

# name, partition table, memory in MiB, whether the disk holds microcode
CASES = [
    ("gpt-512m", "gpt", 512, True),
    ("gpt-6g", "gpt", 6144, False),
    ("mbr-512m", "mbr", 512, False),
]

DESCRIPTION = """[disk]
table {table}

[esp]
loader {loader}

[volume]
format bfs
name Kelvo
layout packaged
driver-settings {settings} kernel
{volume_files}
[system]
file {kernel} kernel_x86_64
package-file kelvo.kpkg
version 1.0-1
"""


def elf_entry(path):
    with open(path, "rb") as f:
        header = f.read(64)
    return struct.unpack_from("<Q", header, 24)[0]


def build_disk(work, table, loader, kernel, mkdisk, microcode=False):
    settings = os.path.join(work, "kernel.settings")
    with open(settings, "w") as f:
        f.write(SETTINGS_TEXT)
    volume_files = ""
    if microcode:
        update = os.path.join(work, "microcode")
        with open(update, "wb") as f:
            f.write(MICROCODE)
        volume_files = "file %s %s\n" % (update, MICROCODE_PATH)
    description = os.path.join(work, "disk.desc")
    with open(description, "w") as f:
        f.write(DESCRIPTION.format(table=table, loader=loader,
                                   settings=settings, kernel=kernel,
                                   volume_files=volume_files))
    image = os.path.join(work, "disk.img")
    subprocess.run([mkdisk, description, image], check=True)
    return image


def check_microcode(report, serial, microcode):
    """The failed expectations about the microcode update: read from the
    disk into memory handed to the kernel, or, without a file, nothing
    handed and the shorter record declared."""
    failures = Failures()
    expect = failures.expect
    args = report["kernel_args"]
    if not microcode:
        expect(args["microcode"] is None and args["microcode_size"] == 0,
               "no microcode: pointer %s, size %d" % (
                   args["microcode"], args["microcode_size"]))
        expect(args["kernel_args_size"] == KERNEL_ARGS_SIZE,
               "kernel_args_size %d without microcode"
               % args["kernel_args_size"])
        return failures
    expect("ucode_load: " + MICROCODE_PATH in serial,
           "the loader looked for " + MICROCODE_PATH)
    expect("ucode_load: microcode file read in memory" in serial,
           "the loader read the microcode file")
    pointer = args["microcode"]
    expect(pointer is not None and address(pointer) >= KERNEL_AREA
           and address(pointer) % 16 == 0,
           "microcode at %s: a 16-byte aligned kernel address" % pointer)
    expect(args["microcode_size"] == len(MICROCODE),
           "microcode_size %d, the file has %d bytes"
           % (args["microcode_size"], len(MICROCODE)))
    expect(args["kernel_args_size"] == KERNEL_ARGS_SIZE_WITH_MICROCODE,
           "kernel_args_size %d with microcode" % args["kernel_args_size"])
    return failures


def check(report, memory, kernel_file):
    """The list of failed expectations."""
    failures = Failures()
    expect = failures.expect
    args = report["kernel_args"]
    machine = report["machine"]
    image = report["kernel_image"]

    expect(report["passed"], "the probe kernel's own checks failed")
    for name, value in report["checks"].items():
        expect(value, "relocation check " + name)
    for name, value in machine["checks"].items():
        expect(value, "machine check " + name)

    # the record and the disk's contents
    expect(args["version"] == 1, "version")
    expect(image is not None and image["name"] == "kernel_x86_64",
           "kernel image name")
    if image is not None:
        expect(address(image["entry"]) == elf_entry(kernel_file),
               "entry is the ELF entry")
        expect(address(image["text_region"]["start"]) == KERNEL_AREA,
               "text at the kernel area's base")
    expect(report["modules"] == [], "no modules")
    settings = [s for s in report["driver_settings"] if s["name"] == "kernel"]
    expect(len(settings) == 1 and settings[0]["text"] == SETTINGS_TEXT
           and settings[0]["size"] == len(SETTINGS_TEXT),
           "the kernel settings as written to the disk")

    # the state the hand-off promises
    root = address(args["page_root_physical"])
    expect(root < 4 * GIB, "page-table root below 4 GiB")
    expect(address(machine["cr3"]) & ~0xfff == root, "CR3 is the root")
    expect(address(machine["cr0"]) & ~0x10 == 0x80010021, "CR0")
    expect(address(machine["efer"]) & 0x500 == 0x500, "EFER long mode")
    expect(machine["gdt_limit"] == 0x2f, "GDT limit")
    gdt = address(machine["gdt_base"]) - PHYSICAL_WINDOW
    expect(0 <= gdt < 4 * GIB, "GDT in the physical window, below 4 GiB")
    expect([machine[s] for s in ("cs", "ss", "ds", "es", "fs", "gs")]
           == [8, 16, 0, 0, 0, 0], "selectors")
    expect(address(machine["rflags"]) == 2, "RFLAGS")
    failures.extend(check_processors(report, 1))
    stacks = args["cpu_kernel_stacks"]
    if stacks:
        top = address(stacks[0]["start"]) + stacks[0]["size"]
        expect(address(machine["rsp"]) == top - 8, "RSP at the stack top")
    expect(address(machine["rbp"]) == 0 and machine["rsi"] == 0,
           "RBP and RSI zero")
    expect(address(args["debug_log"]) >= KERNEL_AREA
           and args["debug_log_size"] == 0x100000 - 12
           and args["debug_syslog_enabled"], "the syslog ring buffer")
    expect(machine["log_bytes"] > 1000, "the loader's log in the ring")

    # the memory the machine has, and what is mapped of it
    ranges = args["physical_memory_range"]
    total = sum(r["size"] for r in ranges)
    expect(memory * (1 << 20) * 0.8 < total <= memory * (1 << 20),
           "physical memory: %d bytes of %d MiB" % (total, memory))
    highest = max(address(r["start"]) + r["size"] for r in ranges)
    limit = address(machine["mapped_limit"])
    expect(limit >= max(4 * GIB, highest) and limit % GIB == 0,
           "mapped limit %#x covers memory up to %#x" % (limit, highest))
    expect(all(address(r["start"]) >= 0x100000 for r in ranges),
           "no memory below 1 MiB")
    if memory > 4096:
        expect(highest > 4 * GIB, "memory above 4 GiB reaches the kernel")
    used = args["virtual_allocated_range"]
    expect(len(used) == 1 and address(used[0]["start"]) == KERNEL_AREA,
           "one used kernel range from the area's base")
    return failures


def run_case(case, loader, kernel, mkdisk):
    name, table, memory, microcode = case
    work = tempfile.mkdtemp(prefix="kelvo-handoff-")
    try:
        image = build_disk(work, table, loader, kernel, mkdisk, microcode)
        status, serial, seconds = boot(
            work, image, memory,
            cpu_model=MICROCODE_CPU if microcode else None)
        report = report_of(serial)
        if report is None:
            return name, ["no report on the serial line (exit status %s); "
                          "last output: %s" % (status, serial[-600:])], None
        failures = check(report, memory, kernel)
        failures.extend(check_microcode(report, serial, microcode))
        if status != PASSED_EXIT:
            failures.append("QEMU exit status %s, not %d" % (status,
                                                             PASSED_EXIT))
        if "X64 Exception" in serial:
            failures.append("a firmware exception")
        return name, failures, seconds
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    loader, kernel, mkdisk = sys.argv[1:4]
    missing = missing_tools()
    if missing:
        print("\n".join(missing), file=sys.stderr)
        return 1
    wanted = sys.argv[4:]
    cases = [c for c in CASES if not wanted or c[0] in wanted]
    workers = max(1, min(len(cases), (os.cpu_count() or 1)))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        runs = [pool.submit(run_case, c, loader, kernel, mkdisk)
                for c in cases]
        for run in runs:
            name, failures, seconds = run.result()
            timing = "" if seconds is None else " (report after %.2f s)" % seconds
            if failures:
                failed += 1
                print("FAIL %s%s" % (name, timing))
                for failure in failures:
                    print("  " + failure)
            else:
                print("ok   %s%s" % (name, timing))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
