#!/usr/bin/env python3
"""Boot time on OVMF (q35, TCG), read from the serial line with host-side
timestamps as its bytes arrive:

  (a) the firmware's hand-over (its "BdsDxe: starting" line) to the
      loader's first line;
  (b) the loader's first line to the probe kernel's first line;
  (c) the first to the last line of a minimal EFI application
      (bench_app/) that reads the same system package's bytes from the same
      disk through Block I/O and decompresses every chunk of its heap.

The goal is (b) <= 1.2 x (c). Runs are interleaved (loader, application,
loader, ...) so that a change in the machine's load touches both; the table
shows the median and the best of each and their ratios, and the median of
the loader's stages between its own log lines. A benchmark, not a test: it
fails only when a run does not reach its lines.

usage: boot_time_benchmark.py [BUILD_DIR] [RUNS]   (build by default, 5 runs)
"""

import json
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "../../../../.."))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import handoff_qemu_test as handoff  # noqa: E402
from qemu_boot import BOOT_TIMEOUT, qemu_command  # noqa: E402

GOAL = 1.2
PACKAGE = "system/packages/kelvo.kpkg"
# the application's record of where the package lies: the marker, then
# the disk offset and the size (little-endian 64-bit each)
LOCATION_MARKER = b"kelvo-bench-pkg\0"

HAND_OVER = b"BdsDxe: starting "
LOADER_FIRST = b"efi: image base "
KERNEL_FIRST = b'{"kernel_args"'
APP_FIRST = b"package-read-bench: start\n"
APP_LAST = b"package-read-bench: read "
APP_FAILED = b"package-read-bench: failed"

# the loader's stages: each ends at the first line starting with its text
LOADER_STAGES = [
    ("boot keys (3 stalls of 0.1 s), cpu", b"acpi_init: "),
    ("acpi, timer, smp", b"Welcome to the Kelvo boot loader!"),
    ("boot volume", b"load kernel "),
    ("kernel", b"ucode_load: "),
    ("kernel args", b"\nkernel:"),
    ("conversion", b"System provided memory map:"),
    ("map, tables", b"Calling ExitBootServices"),
    ("exit, entry", KERNEL_FIRST),
]


class Serial:
    """The serial bytes of one run with the host time at which each read
    ended, and the disk reads QEMU traced (time, offset, bytes)."""

    def __init__(self):
        self.data = bytearray()
        self.ends = []      # (end offset, time)
        self.disk_reads = []

    def add(self, chunk, when):
        self.data += chunk
        self.ends.append((len(self.data), when))

    def time_of(self, text, after=0, whole_line=False):
        """When the first occurrence of text (from offset after on) had
        arrived, with its line when whole_line; None if it never did."""
        found = self.data.find(text, after)
        if found < 0:
            return None, -1
        end = found + len(text)
        if whole_line:
            newline = self.data.find(b"\n", end)
            if newline < 0:
                return None, -1
            end = newline + 1
        for offset, when in self.ends:
            if offset >= end:
                return when, found
        return None, -1


    def reads_between(self, start, end):
        """(reads, bytes, reads of a range read before) in the time
        window."""
        seen = set()
        count = size = repeated = 0
        for when, offset, length in self.disk_reads:
            if start <= when <= end:
                count += 1
                size += length
                repeated += (offset, length) in seen
                seen.add((offset, length))
        return count, size, repeated


def traced_reads(path):
    """QEMU's block-layer reads: its trace lines
    "PID@SECONDS.MICROS:blk_co_preadv blk B bs S offset O bytes N ..."."""
    reads = []
    if not os.path.exists(path):
        return reads
    with open(path) as f:
        for line in f:
            stamp, _, event = line.partition(":")
            words = event.split()
            if "@" not in stamp or not words or words[0] != "blk_co_preadv":
                continue
            fields = dict(zip(words[1::2], words[2::2]))
            reads.append((float(stamp.split("@")[1]), int(fields["offset"]),
                          int(fields["bytes"])))
    return reads


def run(work, image, done):
    """Boots image; returns the Serial record once done(serial) holds, QEMU
    has ended or the time is up. QEMU is ended by its own process id.
    Times are wall-clock seconds, those of QEMU's trace."""
    trace = os.path.join(work, "trace.log")
    if os.path.exists(trace):
        os.remove(trace)
    command = qemu_command(work, image, 512, os.path.join(work, "unused"))
    command[command.index("-serial") + 1] = "stdio"
    command += ["-trace", "enable=blk_co_preadv", "-D", trace,
                "-msg", "timestamp=on"]
    serial = Serial()
    started = time.monotonic()
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        fd = qemu.stdout.fileno()
        while time.monotonic() - started < BOOT_TIMEOUT:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            serial.add(chunk, time.time())
            if done(serial):
                break
    finally:
        if qemu.poll() is None:
            qemu.kill()
        qemu.wait()
        qemu.stdout.close()
    serial.disk_reads = traced_reads(trace)
    return serial


def measure_loader(work, image):
    serial = run(work, image, lambda s: KERNEL_FIRST in s.data)
    handed, _ = serial.time_of(HAND_OVER, whole_line=True)
    first, at = serial.time_of(LOADER_FIRST)
    kernel, _ = serial.time_of(KERNEL_FIRST)
    if None in (handed, first, kernel):
        return None
    stages = []
    previous, after = first, at
    for name, text in LOADER_STAGES:
        when, found = serial.time_of(text, after)
        if when is None:
            return None
        stages.append((name, when - previous))
        previous, after = when, found
    return {"a": first - handed, "b": kernel - first, "stages": stages,
            "reads": serial.reads_between(first, kernel)}


def measure_app(work, image):
    serial = run(work, image, lambda s: APP_FAILED in s.data
                 or s.time_of(APP_LAST, whole_line=True)[0] is not None)
    handed, _ = serial.time_of(HAND_OVER, whole_line=True)
    first, _ = serial.time_of(APP_FIRST)
    last, at = serial.time_of(APP_LAST, whole_line=True)
    if None in (handed, first, last):
        failed = serial.data.find(APP_FAILED)
        if failed >= 0:
            print(serial.data[failed:].split(b"\n")[0].decode(),
                  file=sys.stderr)
        return None
    line = serial.data[at:serial.data.find(b"\n", at)].decode().strip()
    return {"a": first - handed, "c": last - first, "line": line,
            "reads": serial.reads_between(first, last)}


def esp_offset(image):
    """Byte offset of the EFI system partition (the disk's first)."""
    table = json.loads(subprocess.run(
        ["sfdisk", "--json", image], check=True, capture_output=True,
        text=True).stdout)["partitiontable"]
    first = table["partitions"][0]
    return first["start"] * table.get("sectorsize", 512)


def package_location(build, image):
    """Where the system package's bytes lie on the disk: the file as the
    loader reads it (loader-host), found once, whole, in the image."""
    package = subprocess.run(
        [os.path.join(build, "host/loader-host"), "--disk", image, "cat",
         "/Kelvo/" + PACKAGE], check=True, capture_output=True).stdout
    with open(image, "rb") as f:
        disk = f.read()
    offset = disk.find(package)
    if offset < 0 or disk.find(package, offset + 1) >= 0 or not package:
        raise SystemExit("boot-time: the package is not stored in one "
                         "piece on the disk")
    return offset, len(package)


def build_app_disk(work, build, loader_image):
    """The loader's disk with the application as the firmware's boot file,
    told where the package lies."""
    with open(os.path.join(build, "tests/package_read_bench.efi"), "rb") as f:
        app = bytearray(f.read())
    marker = app.find(LOCATION_MARKER)
    if marker < 0 or app.find(LOCATION_MARKER, marker + 1) >= 0:
        raise SystemExit("boot-time: no single location record in the "
                         "application")
    offset, size = package_location(build, loader_image)
    struct.pack_into("<QQ", app, marker + len(LOCATION_MARKER), offset, size)
    app_file = os.path.join(work, "BOOTX64.EFI")
    with open(app_file, "wb") as f:
        f.write(app)
    image = os.path.join(work, "app.img")
    shutil.copyfile(loader_image, image)
    subprocess.run(["mcopy", "-o", "-i",
                    "%s@@%d" % (image, esp_offset(image)), app_file,
                    "::EFI/BOOT/BOOTX64.EFI"], check=True)
    return image, size


def figures(values):
    return statistics.median(values), min(values)


def print_table(loader_runs, app_runs, package_size, app_line):
    a_loader = figures([r["a"] for r in loader_runs])
    a_app = figures([r["a"] for r in app_runs])
    b = figures([r["b"] for r in loader_runs])
    c = figures([r["c"] for r in app_runs])
    runs = len(loader_runs)
    print("OVMF boot time, TCG, %d interleaved runs each; package %d bytes"
          % (runs, package_size))
    print("  (%s)" % app_line)
    print("%-52s %9s %9s" % ("", "median", "best"))
    rows = [
        ("(a) hand-over -> loader's first line", a_loader),
        ("    hand-over -> application's first line", a_app),
        ("(b) loader's first line -> kernel's first line", b),
        ("(c) application: read and decompress the package", c),
    ]
    for name, (median, best) in rows:
        print("%-52s %8.3fs %8.3fs" % (name, median, best))
    print("%-52s %9.2f %9.2f   goal <= %.1f" % (
        "ratio (b)/(c)", b[0] / c[0], b[1] / c[1], GOAL))
    # the first stage is mostly the boot-key wait, which is fixed
    waitless = figures([r["b"] - r["stages"][0][1] for r in loader_runs])
    print("%-52s %9.2f %9.2f" % ("ratio (b)/(c) without the boot-key wait",
                                  waitless[0] / c[0], waitless[1] / c[1]))
    for name, record in (("(b)", loader_runs[0]), ("(c)", app_runs[0])):
        print("disk reads in %s: %d, %d bytes, %d of a range read before"
              % ((name,) + record["reads"]))
    print("loader stages (median):")
    for i, (name, _) in enumerate(loader_runs[0]["stages"]):
        print("  %-50s %8.3fs" % (name, statistics.median(
            r["stages"][i][1] for r in loader_runs)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if runs < 1:
        print("boot-time: RUNS must be at least 1", file=sys.stderr)
        return 2
    build = os.path.abspath(build)
    work = tempfile.mkdtemp(prefix="kelvo-boot-time-")
    try:
        loader_image = handoff.build_disk(
            work, "gpt", os.path.join(build, "efi/loader.efi"),
            os.path.join(build, "probe_kernel/probe_kernel"),
            os.path.join(build, "tools/mkdisk"))
        app_image, package_size = build_app_disk(work, build, loader_image)
        loader_runs, app_runs = [], []
        for _ in range(runs):
            loader_runs.append(measure_loader(work, loader_image))
            app_runs.append(measure_app(work, app_image))
        if None in loader_runs or None in app_runs:
            print("boot-time: a run did not reach its lines", file=sys.stderr)
            return 1
        print_table(loader_runs, app_runs, package_size,
                    app_runs[0]["line"])
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
