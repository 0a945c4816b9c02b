"""The loader heap's peak for a whole host boot: loader-host boot of the
demo disk (made by mkdisk from demo/demo.disk with the probe kernel) up to
the kernel's start, from the heap statistics the loader logs there."""

import os
import subprocess

import measure


def measure_group(build, work, repetitions):
	mkdisk = measure.tool(build, "tools/mkdisk")
	loader = measure.tool(build, "host/loader-host")
	kernel = os.path.join(build, "probe_kernel/probe_kernel")
	disk = os.path.join(work, "boot.img")
	measure.run([mkdisk, "--define", "BUILD=" + build, "--define",
		"KERNEL=" + kernel, os.path.join(measure.TOP, "demo/demo.disk"),
		disk], stdout=subprocess.DEVNULL)
	log = os.path.join(work, "boot.log")
	measure.run([loader, "--disk", disk, "--log", log, "boot"],
		stdout=subprocess.DEVNULL)
	statistics = measure.heap_statistics(log)
	os.unlink(disk)
	if not statistics:
		raise SystemExit("host boot: the loader logged no heap statistics")
	peak = statistics[-1][0] / measure.MIB
	print("host boot of the demo disk: heap peak %.2f MiB" % peak)
	return [measure.Row("host boot: loader heap peak", peak, peak,
		unit=" MiB")]
