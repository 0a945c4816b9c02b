#!/bin/sh
# The fuzz targets' first inputs, one directory per format in SEED_DIR,
# made with the real tools (sgdisk, sfdisk, mkfs.fat and mtools, tar,
# mkbfs, mkkpkg), taken from the built probe kernel and from what QEMU and
# its firmware offer a guest (ACPI tables, the VGA device's EDID). Every
# seed stays below afl-fuzz's input limit of 1 MiB.
# usage: make_seeds.sh BUILD_DIR SEED_DIR
set -eu
fuzz=$(dirname "$(realpath "$0")")
build=$(realpath "$1")
seeds="$2"
rm -rf "$seeds"
mkdir -p "$seeds"
seeds=$(realpath "$seeds")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sh "$fuzz/seed_tree.sh" tree

# driver settings texts
mkdir "$seeds/driver_settings"
cp "$work/tree/home/config/kernel" "$seeds/driver_settings/plain"
cat >"$seeds/driver_settings/nested" <<'TEXT'
# the boot options
safemode false
disable_smp "yes" ; vesa_mode 1024 768 32
device {
	name "first disk" 'quoted \"name\"'
	options { a b \
		c }
}
TEXT
printf 'a\\\n  b "c d" e\r\n{ x { y { z } } }\n' >"$seeds/driver_settings/escapes"

# a kernel message with a fixed-size and a variable-size field
mkdir "$seeds/kernel_message"
python3 - "$seeds/kernel_message/two_fields" <<'PYTHON'
import struct, sys
def field(kind, element_size, count, name, data):
    header = struct.pack("<IiiiH", kind, element_size, count,
        24 + len(data), 24) + name + b"\0" * (6 - len(name))
    return header + data
ints = field(0x4c4f4e47, 4, 2, b"ints", struct.pack("<II", 1, 2))
blob = field(0x52415754, -1, 2, b"blob",
    struct.pack("<I", 3) + b"abc\0" + struct.pack("<I", 2) + b"de")
content = ints + blob
header = struct.pack("<IiIiiii", 0x6b4d7347, 28 + len(content), 0x77686174,
    -1, -1, -1, -1)
data = header + content
open(sys.argv[1], "wb").write(data + b"\0" * (-len(data) % 4))
PYTHON

# partition maps
mkdir "$seeds/gpt" "$seeds/intel"
truncate -s 256K gpt.img
sgdisk -o -a 8 -n 1:64:+64K -t 1:ef00 -c 1:"EFI system" \
	-n 2:0:+32K -t 2:42465331-3BA3-10F1-802A-4B656C766F21 -c 2:boot \
	gpt.img >/dev/null
cp gpt.img "$seeds/gpt/two_partitions"
truncate -s 256K intel.img
printf 'label: dos\nstart=64, size=128, type=c\nstart=256, type=5\n'\
'start=288, size=64, type=83\nstart=384, size=64, type=eb\n' \
	| sfdisk -q intel.img
cp intel.img "$seeds/intel/extended"

# A FAT32 volume of the smallest cluster count, with one FAT; the seed is
# its start up to the last byte in use, the rest of the volume being zeros
# (the target reads zeros past its input).
truncate -s 34M fat.img
mkfs.fat -F 32 -s 1 -f 1 -n KELVO fat.img >/dev/null
export MTOOLS_SKIP_CHECK=1
mcopy -s -i fat.img tree/system ::SYSTEM
mcopy -i fat.img tree/home/numbers ::NUMBERS.TXT
mcopy -i fat.img tree/home/numbers "::a long file name.txt"
# A second one with two FATs, a directory over several clusters with
# deleted entries among the live ones, and a file whose chain runs through
# the clusters they freed.
truncate -s 34M churned.img
mkfs.fat -F 32 -s 1 -f 2 -n CHURNED churned.img >/dev/null
for i in $(seq 1 24); do
	echo "$i" >"entry with a long name $i"
done
mcopy -i churned.img entry* ::
for i in $(seq 2 2 24); do
	mdel -i churned.img "::entry with a long name $i"
done
mcopy -i churned.img tree/home/numbers ::NUMBERS.TXT
mkdir "$seeds/fat"
for volume in fat:tree churned:churned; do
	python3 - "${volume%%:*}.img" "$seeds/fat/${volume#*:}" <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read().rstrip(b"\0")
open(sys.argv[2], "wb").write(data + b"\0" * (-len(data) % 512))
PYTHON
done

mkdir "$seeds/bfs"
"$build/tools/mkbfs" --name boot tree "$seeds/bfs/tree" >/dev/null
"$build/tools/mkbfs" --block-size 1024 --fragment tree bfs.img >/dev/null
cp bfs.img "$seeds/bfs/fragmented"

mkdir "$seeds/tar"
tar -C tree -cf - . | gzip -9 >"$seeds/tar/tree.tgz"
tar -C tree --format=ustar -cf "$seeds/tar/tree.tar" .
# the old magic, as GNU tar writes it
tar -C tree --format=gnu -cf "$seeds/tar/tree-gnu.tar" .

mkdir "$seeds/package"
for compression in zstd zlib none; do
	"$build/tools/mkkpkg" --compression "$compression" --name demo \
		--version 1.2-3 --summary "fuzz seed" tree \
		"$seeds/package/$compression.kpkg"
done

mkdir "$seeds/elf"
cp "$build/probe_kernel/probe_kernel" "$seeds/elf/probe_kernel"

# The ACPI tables of QEMU's firmware on two machines, and hand-made ones
# QEMU does not offer (the RSDP of revision 2 and its XSDT, processors past
# the kernel's 64, broken MADT entries).
mkdir "$seeds/acpi"
python3 "$fuzz/acpi_memory.py" "$seeds/acpi"
python3 "$fuzz/dump-acpi-tables" "$seeds/acpi/qemu_q35" q35 4 &
acpiQ35=$!
python3 "$fuzz/dump-acpi-tables" "$seeds/acpi/qemu_pc" pc 2
wait "$acpiQ35"

# The EDID of QEMU's VGA device at two sizes, and damaged forms of it: cut
# short, and with extensions announced and absent.
mkdir "$seeds/edid"
python3 "$fuzz/../system/boot/platform/efi/dump-display-edid" "$seeds/edid" \
	1280x800 1024x768
python3 - "$seeds/edid" <<'PYTHON'
import sys
directory = sys.argv[1]
data = open(directory + "/vga-1280x800.edid", "rb").read()
open(directory + "/base_block_only", "wb").write(data[:128])
open(directory + "/cut_short", "wb").write(data[:200])
announced = bytearray(data)
announced[126] = 3
open(directory + "/extensions_absent", "wb").write(announced)
PYTHON
