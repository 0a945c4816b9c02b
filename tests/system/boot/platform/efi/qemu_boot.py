"""Booting a disk image in QEMU (q35, TCG, OVMF) into the probe kernel, for
the QEMU tests of this folder and of tests/smoke: the command line, a
bounded run ended by QEMU's own process id, the report read from the
serial line, and the checks of the processors the report lists."""

import json
import os
import shutil
import subprocess
import time

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS_4M.fd"
BOOT_TIMEOUT = 120
# isa-debug-exit: QEMU exits with (value << 1) | 1
PASSED_EXIT = (0x10 << 1) | 1
DEBUG_EXIT = ["-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]
KERNEL_AREA = 0xffffffff80000000
STACK_SIZE = 0x5000
REPORT_START = '{"kernel_args"'


def address(text):
    return int(text, 16)


class Failures(list):
    """The failed expectations of a check, in order."""

    def expect(self, condition, what):
        if not condition:
            self.append(what)


def missing_tools():
    """What this host lacks to boot in QEMU, as messages."""
    missing = ["%s is missing (package ovmf)" % path
               for path in (OVMF_CODE, OVMF_VARS) if not os.path.isfile(path)]
    if shutil.which("qemu-system-x86_64") is None:
        missing.append("qemu-system-x86_64 is missing "
                       "(package qemu-system-x86)")
    return missing


def add_demo_disk_arguments(parser):
    """The options build_demo_disk reads."""
    parser.add_argument("--mkdisk", required=True)
    parser.add_argument("--build", required=True,
        help="the build directory, holding efi/loader.efi")
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--description", required=True)


def build_demo_disk(work, args):
    """The disk image of args.description, a description in the demo
    disk's form (with ${BUILD} and ${KERNEL}), made by mkdisk in work."""
    disk = os.path.join(work, "disk.img")
    subprocess.run([args.mkdisk, "--define", "BUILD=" + args.build,
                    "--define", "KERNEL=" + args.kernel, args.description,
                    disk], check=True, stdout=subprocess.DEVNULL)
    return disk


def firmware_command(work, image, memory, vars_name="vars.fd"):
    """QEMU (q35, TCG) with OVMF, its variables fresh in work/vars_name
    (machines sharing work need names of their own), and the disk image;
    the callers add the display, the devices and the serial line."""
    vars_file = os.path.join(work, vars_name)
    shutil.copyfile(OVMF_VARS, vars_file)
    return [
        "qemu-system-x86_64", "-machine", "q35,accel=tcg", "-m", str(memory),
        "-net", "none", "-no-reboot",
        "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=" + OVMF_CODE,
        "-drive", "if=pflash,format=raw,unit=1,file=" + vars_file,
        "-drive", "format=raw,file=" + image,
    ]


def qemu_command(work, image, memory, serial, cpus=1, cpu_model=None):
    """QEMU with OVMF (fresh variables in work), the disk image, the debug
    exit device and COM1 written to the file serial; cpu_model is QEMU's
    -cpu value, None for its default processor."""
    model = [] if cpu_model is None else ["-cpu", cpu_model]
    return firmware_command(work, image, memory) + [
        "-smp", str(cpus), "-nographic", "-monitor", "none",
    ] + DEBUG_EXIT + ["-serial", "file:" + serial] + model


def boot(work, image, memory, cpus=1, timeout=BOOT_TIMEOUT, cpu_model=None):
    """Returns (exit status or None, serial text, seconds to the report or
    None)."""
    serial = os.path.join(work, "serial.log")
    command = qemu_command(work, image, memory, serial, cpus, cpu_model)
    started = time.monotonic()
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    reported = None
    status = None
    try:
        while time.monotonic() - started < timeout:
            status = qemu.poll()
            if reported is None and os.path.exists(serial):
                with open(serial, "rb") as f:
                    if REPORT_START.encode() in f.read():
                        reported = time.monotonic() - started
            if status is not None:
                break
            time.sleep(0.05)
    finally:
        if qemu.poll() is None:
            qemu.kill()
        qemu.wait()
    text = ""
    if os.path.exists(serial):
        with open(serial, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    return status, text, reported


def report_of(serial):
    """The last report on the serial line, or None."""
    for line in reversed(serial.splitlines()):
        start = line.find(REPORT_START)
        if start >= 0:
            return json.loads(line[start:].strip())
    return None


def check_processors(report, cpus):
    """The failed expectations about the processors: the kernel arguments
    list cpus of them, each with a kernel stack of its own, and each
    arrived in the kernel once, with its own index, on its own stack."""
    failures = Failures()
    expect = failures.expect
    args = report["kernel_args"]
    stacks = args["cpu_kernel_stacks"]
    expect(args["cpu_count"] == cpus and len(stacks) == cpus,
           "cpu_count %d with %d stacks, %d processors were there"
           % (args["cpu_count"], len(stacks), cpus))
    ranges = sorted((address(s["start"]), s["size"]) for s in stacks)
    for start, size in ranges:
        expect(size == STACK_SIZE and start >= KERNEL_AREA,
               "kernel stack %#x, %d bytes" % (start, size))
    for (start, size), (next_start, _) in zip(ranges, ranges[1:]):
        expect(start + size <= next_start,
               "kernel stacks at %#x and %#x overlap" % (start, next_start))

    processors = report["processors"]
    expect(processors is not None, "no processors in the report")
    if processors is None:
        return failures
    expect(processors["passed"], "the probe kernel's processor checks")
    expect(processors["count"] == cpus, "processors counted")
    expect(processors["unexpected"] == 0 and processors["strays"] == 0,
           "processors arrived that the kernel arguments do not count")
    arrived = processors["cpus"]
    expect([cpu["index"] for cpu in arrived] == list(range(cpus)),
           "one entry per processor index")
    for cpu, stack in zip(arrived, stacks):
        name = "processor %d" % cpu["index"]
        expect(cpu["arrivals"] == 1,
               "%s arrived %d times" % (name, cpu["arrivals"]))
        expect(cpu["stack"] and cpu["identity"] and cpu["arguments"],
               "%s: stack %s, identity %s, arguments %s" % (
                   name, cpu["stack"], cpu["identity"], cpu["arguments"]))
        top = address(stack["start"]) + stack["size"]
        expect(address(cpu["rsp"]) == top - 8,
               "%s: RSP %s, its stack's top is %#x" % (name, cpu["rsp"], top))
    expect(len({cpu["apic_id"] for cpu in arrived}) == len(arrived),
           "two processors with one APIC id")
    return failures
