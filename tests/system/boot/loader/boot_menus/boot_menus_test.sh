#!/bin/sh
# The boot menus driven by scripted keys through loader-host on a disk made
# by mkdisk: an older package state chosen and booted, safe-mode options
# and a blocked component handed to the kernel, and no bootable volume.
# usage: boot_menus_test.sh LOADER_HOST MKDISK PROBE_KERNEL PROBE_MODULE
set -u
loader="$1"
mkdisk="$2"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../../support/checks.sh"
cd "$work"

mkdir old
cp "$3" kernel
cp "$3" old/kernel_x86_64
cp "$4" module
cat >disk.desc <<'END'
[disk]
table gpt

[volume]
format bfs
name Kelvo
layout packaged

[system]
file kernel kernel_x86_64
file module add-ons/kernel/boot/alpha
file module add-ons/kernel/boot/beta
version 1.0-1

[state state_2023-05-06_09:30:00]
file old/kernel_x86_64 kernel_x86_64
package-file kelvo-0.9-1.kpkg
version 0.9-1
END
"$mkdisk" disk.desc disk.img || fail "mkdisk builds the disk"

# boot KEYS: the boot with the menu; the screens go to screen.txt
boot() {
	"$loader" --disk disk.img --menu --keys "$1" --report report.json boot \
		>screen.txt 2>err.txt </dev/null
}

report() {
	python3 -c "import json, sys; r = json.load(open('report.json')); $1"
}

# Kelvo, its state menu, the older state, back to the main menu, continue.
check "an older state boots" boot enter,enter,down,enter,esc,text:b
check "the main menu names the state" \
	grep -qF "Select boot volume/state (Current: Kelvo (2023-05-06 09:30:" \
		screen.txt
check "the boot-volume message names the state" report "
f = {x['name']: x['values'] for x in r['boot_volume_message']}
sys.exit(f.get('packages state') != ['state_2023-05-06_09:30:00']
	or f.get('user selected') != [True])"
check "the older package has no modules" report \
	"sys.exit(r['modules'] != [])"

# Safe mode and Disable IDE DMA marked; in the components (above the
# last item), add-ons/, kernel/, boot/ entered and alpha marked.
check "options and a blocked component boot" \
	boot down,enter,space,down,down,space,end,up,enter,enter,enter,enter,space,esc,esc,esc,esc,esc,text:b
check "the safe-mode record" report "
sys.exit(r['safe_mode'] != 'safemode true\ndisable_ide_dma true\n'
	'BlockedEntries {\nadd-ons/kernel/boot/alpha\n}\n'
	'EntryBlacklist {\nadd-ons/kernel/boot/alpha\n}\n')"
check "the blocked module is not loaded" report \
	"sys.exit([m['name'] for m in r['modules']] != ['beta'])"

mkdir empty
"$(cd "$(dirname "$mkdisk")" && pwd)/mkbfs" empty empty.img >/dev/null
check "without a bootable volume the menu still runs" sh -c \
	"'$loader' --disk empty.img --keys enter boot >screen.txt 2>err.txt </dev/null; [ \$? = 3 ]"
check "continuing is refused" \
	grep -qF "Cannot continue booting (Boot volume is not valid)" screen.txt
check "no boot volume is found" grep -qF "<No boot volume found>" screen.txt

finish
