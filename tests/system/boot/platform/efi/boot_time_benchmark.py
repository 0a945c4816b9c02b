#!/usr/bin/env python3
"""Boot time on OVMF (q35, TCG): from QEMU's start to the kernel entry
(the probe kernel's report on COM1) through the loader, against a minimal
EFI application that only prints a line, measured in the same run. A
benchmark, not a test: it prints the figures and their ratio.

usage: boot_time_benchmark.py [BUILD_DIR] [RUNS]   (build by default, 3 runs)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "../../../../.."))
sys.path.insert(0, HERE)
import handoff_qemu_test as handoff  # noqa: E402

# The baseline: ConOut->OutputString(ConOut, line), then return to the
# firmware. Linked like the loader (at 0, with the empty base-relocation
# block of its linker script) and converted to PE the same way.
MARKER = "minimal-efi-application-line"
MINIMAL_APP = """
	.text
	.globl _start
_start:
	subq $40, %rsp
	movq 64(%rdx), %rcx
	leaq line(%rip), %rdx
	call *8(%rcx)
	addq $40, %rsp
	xorl %eax, %eax
	ret
	.section .rodata
	.balign 2
line:
	.short {characters}, 13, 10, 0
	.section .note.GNU-stack, "", @progbits
""".format(characters=", ".join(str(ord(c)) for c in MARKER))


def build_minimal_app(work):
    source = os.path.join(work, "minimal.S")
    with open(source, "w") as f:
        f.write(MINIMAL_APP)
    elf = os.path.join(work, "minimal.so")
    efi = os.path.join(work, "minimal.efi")
    script = os.path.join(TOP, "src/system/boot/platform/efi/arch/x86_64/loader.ld")
    subprocess.run(["cc", "-nostdlib", "-shared", "-fPIC", "-Wl,-T," + script,
                    "-Wl,--build-id=none", "-Wl,--hash-style=sysv",
                    "-o", elf, source], check=True)
    subprocess.run(["objcopy", "-j", ".text", "-j", ".rodata", "-j",
                    ".dynamic", "-j", ".rela", "-j", ".reloc",
                    "--target=efi-app-x86_64", "--subsystem=10", elf, efi],
                   check=True)
    image = os.path.join(work, "minimal.img")
    subprocess.run(["sh", os.path.join(TOP, "scripts/make-esp-image"), efi,
                    image], check=True, stdout=subprocess.DEVNULL)
    return image


def time_to(work, image, marker):
    """Seconds from QEMU's start until marker is on the serial line."""
    serial = os.path.join(work, "serial.log")
    if os.path.exists(serial):
        os.remove(serial)
    command = handoff.qemu_command(work, image, 512, serial)
    started = time.monotonic()
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - started < handoff.BOOT_TIMEOUT:
            if os.path.exists(serial):
                with open(serial, "rb") as f:
                    if marker.encode() in f.read():
                        return time.monotonic() - started
            if qemu.poll() is not None:
                break
            time.sleep(0.02)
        return None
    finally:
        if qemu.poll() is None:
            qemu.kill()
        qemu.wait()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    work = tempfile.mkdtemp(prefix="kelvo-boot-time-")
    try:
        baseline_image = build_minimal_app(work)
        loader_image = handoff.build_disk(
            work, "gpt", os.path.join(build, "efi/loader.efi"),
            os.path.join(build, "probe_kernel/probe_kernel"),
            os.path.join(build, "tools/mkdisk"))
        baseline, loader = [], []
        for _ in range(runs):
            baseline.append(time_to(work, baseline_image, MARKER))
            loader.append(time_to(work, loader_image, '{"kernel_args"'))
        if None in baseline or None in loader:
            print("boot-time: a run did not reach its line", file=sys.stderr)
            return 1
        best_baseline, best_loader = min(baseline), min(loader)
        print("minimal EFI application, QEMU start to its line: "
              "%.2f s (best of %d)" % (best_baseline, runs))
        print("loader, QEMU start to the kernel entry:          "
              "%.2f s (best of %d)" % (best_loader, runs))
        print("ratio: %.2f" % (best_loader / best_baseline))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
