#!/usr/bin/env python3
"""Dry runs of the whole boot: loader-host boots disks built here with
mkbfs, mkkpkg, sgdisk, mkfs.fat + mtools and tar, and its kernel-arguments
report is checked against what this script put on the disks, read from the
ELF files by its own reader (not by the loader).

usage: host_boot_test.py LOADER_HOST MKBFS MKKPKG PROBE_KERNEL PROBE_MODULE
                         MKDISK
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile

LOADER, MKBFS, MKKPKG, PROBE_KERNEL, PROBE_MODULE, MKDISK = sys.argv[1:7]
BFS_GPT_TYPE = "42465331-3BA3-10F1-802A-4B656C766F21"
PAGE = 4096
EXIT_GIVEN_UP = 3

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)
    return condition


# --- an ELF reader of this test's own -------------------------------------

PT_LOAD, PT_DYNAMIC = 1, 2
PF_X, PF_W, PF_R = 1, 2, 4
SHT_SYMTAB = 2


def elf_facts(path):
    data = open(path, "rb").read()
    (entry, phoff, shoff) = struct.unpack_from("<QQQ", data, 24)
    (phentsize, phnum, shentsize, shnum) = struct.unpack_from("<HHHH", data,
                                                              54)
    facts = {"entry": entry, "symbols": 0, "strings": 0}
    for i in range(phnum):
        (ptype, flags, _, vaddr, _, filesz, memsz, _) = struct.unpack_from(
            "<IIQQQQQQ", data, phoff + i * phentsize)
        if ptype == PT_DYNAMIC:
            facts["dynamic"] = (vaddr, filesz)
        if ptype != PT_LOAD:
            continue
        start = vaddr & ~(PAGE - 1)
        size = (vaddr + memsz - start + PAGE - 1) & ~(PAGE - 1)
        kind = "data" if flags & (PF_R | PF_W) == PF_R | PF_W else "text"
        facts[kind] = (start, size)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
                for i in range(shnum)]
    for section in sections:
        if section[1] == SHT_SYMTAB:
            facts["symbols"] = section[5] // 24
            facts["strings"] = sections[section[6]][5]
    return facts


def elf32_file():
    """The header of a 32-bit x86 executable with one loadable segment."""
    header = bytearray(52 + 32 + 64)
    header[0:16] = b"\x7fELF\x01\x01\x01" + bytes(9)
    struct.pack_into("<HHIIIIIHHHHHH", header, 16, 2, 3, 1, 0x1000, 52, 0, 0,
                     52, 32, 1, 40, 0, 0)
    struct.pack_into("<IIIIIIII", header, 52, PT_LOAD, 0, 0x1000, 0x1000,
                     len(header), len(header), PF_R | PF_X, 0x1000)
    return bytes(header)


# --- disks -----------------------------------------------------------------

def put(root, path, data=b"", source=None):
    target = os.path.join(root, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if source is not None:
        shutil.copyfile(source, target)
    else:
        open(target, "wb").write(data)


def make_tree(work, name, files):
    root = os.path.join(work, name)
    os.makedirs(root)
    for path, content in files.items():
        if content is None:
            os.makedirs(os.path.join(root, path), exist_ok=True)
        elif isinstance(content, bytes):
            put(root, path, content)
        else:
            put(root, path, source=content)
    return root


def bfs_volume(work, name, files):
    image = os.path.join(work, name + ".img")
    subprocess.run([MKBFS, "--size", "16777216",
                    make_tree(work, name, files), image], check=True)
    return image


def gpt_bfs_disk(work, name, files):
    image = os.path.join(work, name + ".img")
    with open(image, "wb") as disk:
        disk.truncate(24 * 1024 * 1024)
    subprocess.run(["sgdisk", "-o", "-n", "1:2048:+16M", "-t",
                    "1:" + BFS_GPT_TYPE, image], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([MKBFS, "--partition", "1", make_tree(work, name, files),
                    image], check=True)
    return image


def package(work, name, files):
    path = os.path.join(work, name + ".kpkg")
    subprocess.run([MKKPKG, "--name", "kelvo", "--version", "1",
                    make_tree(work, name + "-package", files), path],
                   check=True)
    return path


def fat_volume(work, name, files):
    image = os.path.join(work, name + ".img")
    subprocess.run(["mkfs.fat", "-C", "-F", "32", image, "40000"], check=True,
                   stdout=subprocess.DEVNULL)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    made = set()
    for path, source in files.items():
        parts = path.split("/")
        for depth in range(1, len(parts)):
            directory = "/".join(parts[:depth])
            if directory not in made:
                subprocess.run(["mmd", "-i", image, "::/" + directory],
                               check=True, env=env)
                made.add(directory)
        subprocess.run(["mcopy", "-i", image, source, "::/" + path],
                       check=True, env=env)
    return image


def tar_medium(work, name, files):
    image = os.path.join(work, name + ".tgz")
    with tarfile.open(image, "w:gz", format=tarfile.USTAR_FORMAT) as archive:
        for path, source in files.items():
            archive.add(source, arcname=path)
    return image


# --- runs ------------------------------------------------------------------

class Run:
    def __init__(self, work, disks, options=()):
        log = os.path.join(work, "boot.log")
        result = subprocess.run(
            [LOADER] + sum((["--disk", d] for d in disks), [])
            + ["--log", log, "--report", "-"] + list(options) + ["boot"],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.status = result.returncode
        self.stdout = result.stdout.decode("utf-8", "replace")
        self.stderr = result.stderr.decode("utf-8", "replace")
        self.log = open(log, errors="replace").read()
        self.report = None
        if self.status == 0:
            self.report = json.loads(self.stdout)

    def booted(self, case):
        """Whether the boot reached the kernel, checked as case's."""
        return check(self.status == 0, "%s: boots (%d: %s)"
                     % (case, self.status, self.stderr))


def check_image(case, image, name, path, symbols=True):
    facts = elf_facts(path)
    what = "%s: image %s" % (case, name)
    if not check(image is not None, what + " is recorded"):
        return
    check(image["name"] == name, what + " name " + repr(image["name"]))
    text, data = image["text_region"], image["data_region"]
    delta = int(text["delta"], 16)
    check(int(data["delta"], 16) == delta, what + " one delta")
    check(int(image["entry"], 16) == (facts["entry"] + delta) % 2**64,
          what + " entry point")
    for region, key in ((text, "text"), (data, "data")):
        start, size = facts[key]
        check(int(region["start"], 16) == (start + delta) % 2**64
              and region["size"] == size, what + " " + key + " region")
        check(int(region["start"], 16) >= 0xffffffff80000000,
              what + " " + key + " region at a kernel address")
    dynamic = image["dynamic_section"]
    check(int(dynamic["start"], 16) == (facts["dynamic"][0] + delta) % 2**64
          and dynamic["size"] == facts["dynamic"][1], what + " dynamic section")
    expected = (facts["symbols"], facts["strings"]) if symbols else (0, 0)
    check((image["symbol_count"], image["symbol_strings_size"]) == expected,
          what + " symbol tables %r" % ((image["symbol_count"],
                                         image["symbol_strings_size"]),))


def check_handover(case, run):
    """What holds for every report: the record's version and size, kernel
    addresses everywhere, the boot-volume message of the boot disk."""
    report = run.report
    args = report["kernel_args"]
    check(args["version"] == 1, case + ": version")
    check(args["kernel_args_size"] == 3732, case + ": kernel_args_size 3732")
    check("outside kernel memory" not in run.stdout,
          case + ": every pointer in kernel memory")
    check(args["kernel_image"] is not None
          and args["boot_volume_size"] > 0, case + ": records handed over")
    check(args["debug_syslog_enabled"] is True
          and args["save_previous_syslog"] == 1, case + ": syslog defaults")
    fields = {f["name"]: f for f in report["boot_volume_message"]}
    identifier = fields.get("disk identifier", {}).get("values", [""])
    check(fields.get("boot method", {}).get("values") == [0]
          and len(identifier[0]) == 79 * 2, case + ": boot disk described")
    inodes = [m["inode"] for m in report["modules"]]
    check(len(set(inodes)) == len(inodes), case + ": each module once")
    return fields


def message_values(fields, name):
    return fields[name]["values"] if name in fields else None


def case_unpackaged_bfs(work):
    case = "unpackaged BFS"
    long_name = "s" * 40
    disk = bfs_volume(work, "plain", {
        "system/kernel_x86_64": PROBE_KERNEL,
        "system/add-ons/kernel/boot/alpha": PROBE_MODULE,
        "system/add-ons/kernel/boot/beta": PROBE_MODULE,
        "home/config/add-ons/kernel/boot/gamma": PROBE_MODULE,
        "home/config/settings/kernel/drivers/aa": b"first on\n",
        "home/config/settings/kernel/drivers/bb": b"",
        "home/config/settings/kernel/drivers/" + long_name: b"x y\n",
    })
    run = Run(work, [disk])
    if not run.booted(case):
        return
    report = run.report
    fields = check_handover(case, run)
    check_image(case, report["kernel_image"], "kernel_x86_64", PROBE_KERNEL)
    # each module goes to the head of the list: the last loaded comes first
    names = [m["name"] for m in report["modules"]]
    check(names == ["gamma", "beta", "alpha"], case + ": modules " + repr(names))
    for module in report["modules"]:
        check_image(case, module, module["name"], PROBE_MODULE)
    settings = [(s["name"], s["size"], s["text"])
                for s in report["driver_settings"]]
    check(settings == [(long_name[:31], 4, "x y\n"), ("bb", 0, ""),
                       ("aa", 9, "first on\n")],
          case + ": settings records " + repr(settings))
    check(message_values(fields, "partition offset") == [0]
          and "packaged" not in fields, case + ": boot-volume message")
    check(report["safe_mode"] is None, case + ": no safe-mode text")


def case_packaged_bfs(work):
    case = "packaged BFS"
    kpkg = package(work, "system", {
        "kernel_x86_64": PROBE_KERNEL,
        "add-ons/kernel/boot/alpha": PROBE_MODULE,
    })
    disk = gpt_bfs_disk(work, "packaged", {
        "system/packages/kelvo.kpkg": kpkg,
        # the plain system directory is not looked in on a packaged volume
        "system/kernel_x86_64": b"not the kernel",
        "home/config/add-ons/kernel/boot/gamma": PROBE_MODULE,
        "home/config/settings/kernel/drivers/kernel": b"load_symbols false\n",
    })
    run = Run(work, [disk])
    if not run.booted(case):
        return
    report = run.report
    fields = check_handover(case, run)
    # "load_symbols false" of the kernel settings keeps every symbol table
    check_image(case, report["kernel_image"], "kernel_x86_64", PROBE_KERNEL,
                symbols=False)
    names = [m["name"] for m in report["modules"]]
    check(names == ["gamma", "alpha"], case + ": modules " + repr(names))
    for module in report["modules"]:
        check_image(case, module, module["name"], PROBE_MODULE, symbols=False)
    check(message_values(fields, "partition offset") == [2048 * 512],
          case + ": partition offset")
    check(message_values(fields, "packaged") == [True]
          and fields["packaged"]["type"] == "BOOL", case + ": packaged")
    check("packages state" not in fields, case + ": the latest state")
    check([s["name"] for s in report["driver_settings"]] == ["kernel"],
          case + ": settings")


FALLBACK = {
    "system/kernel_x86_64": PROBE_KERNEL,
    "system/add-ons/kernel/bus_managers/a": PROBE_MODULE,
    "system/add-ons/kernel/generic/b": PROBE_MODULE,
    "system/add-ons/kernel/partitioning_systems/c": PROBE_MODULE,
    "system/add-ons/kernel/file_systems/d": PROBE_MODULE,
    "system/add-ons/kernel/drivers/bin/e": PROBE_MODULE,
}


def case_second_candidate(work):
    """A candidate partition without a system directory is passed over for
    the next one of the boot disk."""
    image = os.path.join(work, "two.img")
    with open(image, "wb") as disk:
        disk.truncate(40 * 1024 * 1024)
    subprocess.run(["sgdisk", "-o", "-n", "1:2048:+16M", "-t",
                    "1:" + BFS_GPT_TYPE, "-n", "2:0:+16M", "-t",
                    "2:" + BFS_GPT_TYPE, image], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    trees = (make_tree(work, "first", {"data/file": b"x"}),
             make_tree(work, "second", {"system/kernel_x86_64": PROBE_KERNEL}))
    for number, tree in enumerate(trees, 1):
        subprocess.run([MKBFS, "--partition", str(number), tree, image],
                       check=True)
    second = subprocess.run(["sgdisk", "-i", "2", image], check=True,
                            capture_output=True, text=True).stdout
    first_sector = int(second.split("First sector: ")[1].split()[0])
    run = Run(work, [image])
    if not check(run.status == 0, "second candidate: boots"):
        return
    fields = check_handover("second candidate", run)
    check(message_values(fields, "partition offset") == [first_sector * 512],
          "second candidate: the partition with the system is booted")
    check("NT get_boot_file_system: " in run.log and " is not bootable, "
          "skipping\n" in run.log, "second candidate: the first is skipped")


def case_module_fallback(work):
    # no boot directory at all: the fallback directories, then file systems
    # and partitioning systems ("c" is met twice and loaded once)
    for name, extra, expected in (
            ("fallback", {}, ["d", "e", "c", "b", "a"]),
            ("empty boot directory",
             {"home/config/add-ons/kernel/boot": None}, ["c", "d"])):
        files = dict(FALLBACK, **extra)
        disk = bfs_volume(work, name.replace(" ", "-"), files)
        run = Run(work, [disk])
        if not check(run.status == 0, name + ": boots"):
            continue
        check_handover(name, run)
        names = [m["name"] for m in run.report["modules"]]
        check(names == expected, name + ": modules " + repr(names))


def case_other_media(work):
    files = {
        "system/kernel_x86_64": PROBE_KERNEL,
        "system/add-ons/kernel/boot/alpha": PROBE_MODULE,
    }
    for case, disk in (("FAT", fat_volume(work, "fat", files)),
                       ("gzip tar", tar_medium(work, "medium", files))):
        run = Run(work, [disk])
        if not run.booted(case):
            continue
        check_handover(case, run)
        check_image(case, run.report["kernel_image"], "kernel_x86_64",
                    PROBE_KERNEL)
        # FAT keeps a name that fits 8.3 in capitals
        check([m["name"].lower() for m in run.report["modules"]] == ["alpha"],
              case + ": module")


STATE = "state_2023-05-06_09:30:00"
# the kernel's settings and one more, in every volume below
MKDISK_SETTINGS = {"kernel": b"load_symbols true\n", "aa": b"first on\n"}


def mkdisk_description(table, volume, layout):
    """A description for mkdisk: the probe kernel and a module in the
    system, a module and the settings on the volume; a packaged volume also
    gets an older state whose kernel is not a kernel, so that booting it
    would fail."""
    lines = ["[disk]", "table " + table]
    if table == "gpt":
        lines += ["[esp]", "loader " + PROBE_MODULE]
    lines += ["[volume]", "format " + volume, "layout " + layout,
              "file %s home/config/add-ons/kernel/boot/gamma" % PROBE_MODULE]
    lines += ["driver-settings settings/%s %s" % (name, name)
              for name in MKDISK_SETTINGS]
    lines += ["[system]", "file %s kernel_x86_64" % PROBE_KERNEL,
              "file %s add-ons/kernel/boot/alpha" % PROBE_MODULE]
    if layout == "packaged":
        lines += ["[state %s]" % STATE, "file settings/aa kernel_x86_64",
                  "package-file kelvo-0.9-1.kpkg", "version 0.9-1"]
    return "\n".join(lines) + "\n"


def boot_partition_offset(image, table):
    """Where the boot volume starts, read with sgdisk or sfdisk: the last
    partition (the one after the EFI system partition, if any)."""
    if table == "none":
        return 0
    if table == "gpt":
        info = subprocess.run(["sgdisk", "-i", "2", image], check=True,
                              capture_output=True, text=True).stdout
        return int(info.split("First sector: ")[1].split()[0]) * 512
    table = json.loads(subprocess.run(
        ["sfdisk", "--json", image], check=True, capture_output=True,
        text=True).stdout)["partitiontable"]
    return table["partitions"][-1]["start"] * 512


def case_mkdisk_disks(work):
    """Disks built by mkdisk from small descriptions, booted, and checked
    against the ELF files and the partition tables read here."""
    settings = os.path.join(work, "settings")
    os.makedirs(settings)
    for name, text in MKDISK_SETTINGS.items():
        put(settings, name, text)
    for case, table, volume, layout, image_name in (
            ("mkdisk packaged BFS on GPT", "gpt", "bfs", "packaged",
             "disk.img"),
            ("mkdisk packaged BFS on MBR", "mbr", "bfs", "packaged",
             "disk.img"),
            ("mkdisk unpackaged BFS", "none", "bfs", "plain", "disk.img"),
            ("mkdisk FAT boot volume", "mbr", "fat", "plain", "disk.img"),
            ("mkdisk gzip tar medium", "none", "tar", "plain", "disk.tgz")):
        directory = os.path.join(work, case.replace(" ", "-"))
        os.makedirs(directory)
        description = os.path.join(directory, "disk.desc")
        open(description, "w").write(
            mkdisk_description(table, volume, layout).replace(
                "settings/", settings + "/"))
        image = os.path.join(directory, image_name)
        subprocess.run([MKDISK, description, image], check=True)
        run = Run(directory, [image])
        if not run.booted(case):
            continue
        report = run.report
        fields = check_handover(case, run)
        check_image(case, report["kernel_image"], "kernel_x86_64",
                    PROBE_KERNEL)
        # FAT keeps a name that fits 8.3 in capitals
        names = [m["name"].lower() for m in report["modules"]]
        check(names == ["gamma", "alpha"], case + ": modules " + repr(names))
        for module in report["modules"]:
            check_image(case, module, module["name"], PROBE_MODULE)
        records = [(r["name"].lower() if volume == "fat" else r["name"],
                    r["size"], r["text"].encode())
                   for r in report["driver_settings"]]
        expected = [(name, len(text), text)
                    for name, text in MKDISK_SETTINGS.items()]
        # each record goes to the head of the list: BFS lists names in
        # order, so the last name comes first; FAT (names in capitals) and
        # tar list them as written
        if volume == "bfs":
            expected = sorted(expected, reverse=True)
        else:
            records, expected = sorted(records), sorted(expected)
        check(records == expected, case + ": settings records "
              + repr(records))
        check(message_values(fields, "partition offset")
              == [boot_partition_offset(image, table)],
              case + ": partition offset")
        if layout == "packaged":
            check(message_values(fields, "packaged") == [True]
                  and "packages state" not in fields,
                  case + ": packaged, the latest state")
        else:
            check("packaged" not in fields, case + ": not packaged")


def case_large_blocks(work):
    """A GPT written for 4096-byte blocks: the boot finds its BFS partition
    with --block-size 4096, and only then."""
    small = os.path.join(work, "small.img")
    with open(small, "wb") as disk:
        disk.truncate(4 * 1024 * 1024)
    subprocess.run(["sgdisk", "-o", "-a", "1", "-n", "1:40:4135", "-t",
                    "1:" + BFS_GPT_TYPE, small], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    image = os.path.join(work, "large-blocks.img")
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                            "loader", "partitioning_systems", "gpt_fixtures.py")
    subprocess.run([sys.executable, fixtures, "blocks", small, image, "4096"],
                   check=True)
    offset = 40 * 4096
    subprocess.run([MKBFS, "--partition-offset", str(offset), "--size",
                    str(4096 * 4096), make_tree(work, "tree", {
                        "system/kernel_x86_64": PROBE_KERNEL}), image],
                   check=True)
    run = Run(work, [image], ["--block-size", "4096"])
    if run.booted("4096-byte blocks"):
        fields = check_handover("4096-byte blocks", run)
        check(message_values(fields, "partition offset") == [offset],
              "4096-byte blocks: the partition found by its block numbers")
    run = Run(work, [image])
    check(run.status == EXIT_GIVEN_UP,
          "4096-byte blocks: not found with 512 (%d)" % run.status)


def truncated(data, size):
    return data[:size]


def patched(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


def program_header(data, kind, second=False):
    """The offset of the first (or second) program header of the type."""
    (phoff,) = struct.unpack_from("<Q", data, 32)
    (phnum,) = struct.unpack_from("<H", data, 56)
    found = [phoff + i * 56 for i in range(phnum)
             if struct.unpack_from("<I", data, phoff + i * 56)[0] == kind]
    return found[1 if second else 0]


def hostile_kernels():
    kernel = open(PROBE_KERNEL, "rb").read()
    first_load = program_header(kernel, PT_LOAD)
    dynamic = program_header(kernel, PT_DYNAMIC)
    (memsz,) = struct.unpack_from("<Q", kernel, first_load + 40)
    (data_offset,) = struct.unpack_from("<Q", kernel, program_header(
        kernel, PT_LOAD, second=True) + 8)
    return [
        ("header only", truncated(kernel, 64)),
        ("cut in its data segment", truncated(kernel, data_offset + 8)),
        ("program headers past the end",
         patched(kernel, 32, "<Q", len(kernel) + 4096)),
        ("65535 program headers", patched(kernel, 56, "<H", 0xffff)),
        ("file size beyond the memory size",
         patched(kernel, first_load + 32, "<Q", memsz + PAGE)),
        ("no dynamic section", patched(kernel, dynamic, "<I", 0)),
        ("a segment of 2^63 bytes",
         patched(kernel, first_load + 40, "<Q", 1 << 63)),
        ("32-bit kernel", elf32_file()),
    ]


def nothing_handed_over(run):
    """Given up without a report: what stdout holds is the menu offered
    instead, never a kernel hand-off."""
    return (run.status == EXIT_GIVEN_UP and "{" not in run.stdout
            and "the kernel would start now" not in run.stdout)


def case_refused_kernels(work):
    """Kernels the loader refuses: the user is sent back to the menu path,
    which with no menu gives up the boot."""
    for name, data in hostile_kernels():
        disk = bfs_volume(work, "hostile-" + name.replace(" ", "-"), {
            "system/kernel_x86_64": data})
        run = Run(work, [disk])
        check(nothing_handed_over(run),
              "hostile kernel %s: given up (%d)" % (name, run.status))
        check("loading kernel failed: " in run.log
              or "relocating kernel failed: " in run.log,
              "hostile kernel %s: refusal logged" % name)

    # where both kernels lie, the 32-bit path comes first and is refused
    disk = bfs_volume(work, "both-kernels", {
        "system/kernel_x86": elf32_file(),
        "system/kernel_x86_64": PROBE_KERNEL})
    run = Run(work, [disk])
    check(run.status == EXIT_GIVEN_UP and "load kernel kernel_x86...\n"
          in run.log and "loading kernel failed: " in run.log,
          "both kernels: the 32-bit one is tried and refused")


def case_no_kernel(work):
    disk = bfs_volume(work, "no-kernel", {"system/add-ons": None})
    run = Run(work, [disk])
    check(nothing_handed_over(run),
          "no kernel: given up (%d)" % run.status)
    check("NT did not find kernel in " in run.log
          and "NT mount_file_systems: " in run.log,
          "no kernel: all volumes mounted for the menu")

    disk = bfs_volume(work, "no-system", {"kernel_x86_64": PROBE_KERNEL})
    run = Run(work, [disk])
    check(run.status == EXIT_GIVEN_UP
          and "NT BootVolume::_SetTo: no system dir " in run.log
          and "\tno boot path found, scan for all partitions...\n"
          in run.stdout, "no system directory: not a boot volume")


def case_hostile_module(work):
    kernel = open(PROBE_MODULE, "rb").read()
    disk = bfs_volume(work, "bad-module", {
        "system/kernel_x86_64": PROBE_KERNEL,
        "system/add-ons/kernel/boot/bad": truncated(kernel, 200),
        "system/add-ons/kernel/boot/good": PROBE_MODULE,
        "system/add-ons/kernel/boot/notes": b"not an ELF file\n"})
    run = Run(work, [disk])
    if not check(run.status == 0, "hostile module: boots"):
        return
    check([m["name"] for m in run.report["modules"]] == ["good"],
          "hostile module: only the good module is handed over")
    check('Could not load "bad" error ' in run.log
          and 'Could not load "notes" error ' in run.log,
          "hostile module: failures logged")


def case_report_file(work):
    disk = bfs_volume(work, "report-file", {
        "system/kernel_x86_64": PROBE_KERNEL})
    path = os.path.join(work, "report.json")
    result = subprocess.run([LOADER, "--disk", disk, "--report", path, "boot"],
                            capture_output=True, text=True)
    check(result.returncode == 0
          and result.stdout == "loader-host: the kernel would start now\n"
          and json.load(open(path))["kernel_image"]["name"] == "kernel_x86_64",
          "--report FILE: written to the file")
    result = subprocess.run([LOADER, "--disk", disk, "--report",
                             os.path.join(work, "missing", "r.json"), "boot"],
                            capture_output=True, text=True)
    check(result.returncode == 1 and result.stderr.startswith(
        "loader-host: --report: ") and "STATUS_" in result.stderr,
          "--report FILE: a path that cannot be created is refused")
    result = subprocess.run([LOADER, "--disk", disk, "--report", "/dev/full",
                             "boot"], capture_output=True, text=True)
    check(result.returncode == 1 and "STATUS_NO_SPACE" in result.stderr,
          "--report FILE: a report that cannot be written fails")


def microcode_file():
    """The update file the running processor looks for, from what Linux
    reports of it, or None for a vendor without one."""
    facts = {}
    for line in open("/proc/cpuinfo"):
        key, _, value = line.partition(":")
        facts.setdefault(key.strip(), value.strip())
        if not line.strip():
            break
    vendor = facts["vendor_id"]
    family, model, stepping = (int(facts[k]) for k in ("cpu family", "model",
                                                       "stepping"))
    base = "system/non-packaged/data/firmware/"
    if vendor == "GenuineIntel":
        return base + "intel-ucode/%02x-%02x-%02x" % (family, model, stepping)
    if vendor != "AuthenticAMD":
        return None
    if family <= 0x14:
        return base + "amd-ucode/microcode_amd.bin"
    return base + "amd-ucode/microcode_amd_fam%02xh.bin" % family


def case_microcode(work):
    case = "microcode"
    path = microcode_file()
    update = bytes(range(256)) * 13 + b"end"
    unpackaged = {"system/kernel_x86_64": PROBE_KERNEL}
    runs = [("without the file", dict(unpackaged), None,
             "ucode_load: couldn't find microcode"),
            ("with a directory in its place", dict(unpackaged), None,
             "ucode_load: couldn't read microcode file")]
    if path is not None:
        runs[0][1][path.rsplit("/", 1)[0] + "/other"] = b"x"
        runs[1][1][path] = None
        runs.append(("with the file", dict(unpackaged, **{path: update}),
                     update, "ucode_load: microcode file read in memory"))
    for number, (what, files, expected, message) in enumerate(runs):
        name = "%s %s" % (case, what)
        disk = bfs_volume(work, "microcode%d" % number, files)
        run = Run(work, [disk])
        if not run.booted(name):
            continue
        args = run.report["kernel_args"]
        if path is None:
            check(args["microcode"] is None and "ucode_load" not in run.log,
                  name + ": no file for this vendor")
            continue
        check("ucode_load: %s\n" % path in run.log, name + ": path logged")
        check(message + "\n" in run.log, name + ": " + message)
        if expected is None:
            check(args["microcode"] is None and args["microcode_size"] == 0
                  and args["kernel_args_size"] == 3732,
                  name + ": both fields cleared, the shorter record")
            continue
        check(args["microcode_size"] == len(expected)
              and args["kernel_args_size"] == 3744,
              name + ": handed over with its size, the whole record")
        check(args["microcode"] is not None
              and int(args["microcode"], 16) % 16 == 0,
              name + ": 16-byte aligned " + repr(args["microcode"]))


def main():
    with tempfile.TemporaryDirectory() as work:
        for case in (case_unpackaged_bfs, case_packaged_bfs,
                     case_second_candidate, case_module_fallback, case_other_media,
                     case_refused_kernels, case_no_kernel, case_hostile_module,
                     case_report_file, case_mkdisk_disks, case_large_blocks,
                     case_microcode):
            directory = os.path.join(work, case.__name__)
            os.makedirs(directory)
            case(directory)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
