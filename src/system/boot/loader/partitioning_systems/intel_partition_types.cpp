// Names of the partition type bytes.

#include "intel_partition_map.h"

#include <stdio.h>
#include <string.h>

namespace Intel {

namespace {

// One row of the name table; a null name, not a type of 0, marks the last row, because 0x00 is a
// type with a name of its own.
struct partition_type {
	uint8 type;
	const char* name;
};

// Searched from the top, so if a type were listed twice the first row would win. New rows must go
// before the closing null name, or the lookup never reaches them.
const partition_type kPartitionTypes[] = {
	{ 0x00, "empty" },
	{ 0x01, "FAT 12-bit" },
	{ 0x02, "Xenix root" },
	{ 0x03, "Xenix user" },
	{ 0x04, "FAT 16-bit (dos 3.0)" },
	{ 0x05, "Intel Extended Partition" },
	{ 0x06, "FAT 16-bit (dos 3.31)" },
	{ 0x07, "Windows NT, OS/2 IFS, Advanced Unix" },
	{ 0x08, "AIX" },
	{ 0x09, "AIX bootable" },
	{ 0x0a, "OS/2 Boot Manager" },
	{ 0x0b, "FAT 32-bit" },
	{ 0x0c, "FAT 32-bit, LBA-mapped" },
	{ 0x0e, "FAT 16-bit, LBA-mapped" },
	{ 0x0f, "Intel Extended Partition" },
	{ 0x10, "OPUS" },
	{ 0x11, "Hidden FAT 12-bit" },
	{ 0x12, "Compaq diagnostic" },
	{ 0x14, "Hidden FAT 16-bit" },
	{ 0x16, "Hidden FAT 16-bit" },
	{ 0x17, "Hidden HPFS/NTFS" },
	{ 0x18, "AST SmartSleep" },
	{ 0x1b, "Hidden W95 FAT 32-bit" },
	{ 0x1c, "Hidden W95 FAT 32-bit" },
	{ 0x1e, "Hidden W95 FAT 16-bit" },
	{ 0x24, "NEC DOS" },
	{ 0x39, "Plan 9" },
	{ 0x3c, "PartitionMagic" },
	{ 0x40, "Venix 80286" },
	{ 0x41, "PPC PReP Boot" },
	{ 0x42, "Windows 2000 marker (proprietary extended)" },
	{ 0x4d, "QNX 4" },
	{ 0x4e, "QNX 4 2nd part" },
	{ 0x4f, "QNX 4 3rd part" },
	{ 0x50, "OnTrack DM" },
	{ 0x51, "OnTrack DM6 Aux" },
	{ 0x52, "CP/M" },
	{ 0x53, "OnTrack DM6 Aux" },
	{ 0x54, "OnTrack DM6" },
	{ 0x55, "EZ-Drive" },
	{ 0x56, "Golden Bow" },
	{ 0x5c, "Priam Edisk" },
	{ 0x61, "SpeedStor" },
	{ 0x63, "GNU HURD" },
	{ 0x64, "Novell Netware" },
	{ 0x65, "Novell Netware" },
	{ 0x70, "DiskSecure Mult" },
	{ 0x75, "PC/IX" },
	{ 0x78, "XOSL boot loader" },
	{ 0x80, "Old Minix" },
	{ 0x81, "Minix" },
	{ 0x82, "Linux swap" },
	{ 0x83, "Linux native" },
	{ 0x84, "OS/2 hidden" },
	{ 0x85, "Intel Extended Partition" },
	{ 0x86, "NTFS volume set" },
	{ 0x87, "NTFS volume set" },
	{ 0x88, "Linux plaintext" },
	{ 0x8e, "Linux LVM" },
	{ 0x93, "Amoeba" },
	{ 0x94, "Amoeba BBT" },
	{ 0x9f, "BSD/OS" },
	{ 0xa0, "IBM Hibernation" },
	{ 0xa5, "FreeBSD" },
	{ 0xa6, "OpenBSD" },
	{ 0xa7, "NextSTEP" },
	{ 0xa8, "MacOS X" },
	{ 0xa9, "NetBSD" },
	{ 0xab, "MacOS X boot" },
	{ 0xaf, "MacOS X HFS/HFS+" },
	{ 0xb1, "QNX 6" },
	{ 0xb2, "QNX 6" },
	{ 0xb3, "QNX 6" },
	{ 0xb7, "BSDI fs" },
	{ 0xb8, "BSDI swap" },
	{ 0xbe, "Solaris 8 boot" },
	{ 0xbf, "Solaris 10" },
	{ 0xc1, "DR-DOS FAT" },
	{ 0xc4, "DR-DOS FAT" },
	{ 0xc6, "DR-DOS FAT" },
	{ 0xc7, "Syrinx" },
	{ 0xe4, "SpeedStor" },
	{ 0xeb, "Be File System" },
	{ 0xee, "GPT" },
	{ 0xef, "EFI system data" },
	{ 0xfb, "VMware VMFS" },
	{ 0xfc, "VMware VMKCORE" },
	{ 0xfd, "Linux raid auto" },
	{ 0, NULL }
};

}	// namespace


// Looks the type up row by row and falls back to printing its number, so a buffer that is not null
// always receives a terminated string.
void
get_partition_type_string(uint8 type, char* buffer)
{
	// The caller gets no sign that nothing was written.
	if (buffer == NULL)
		return;
	// The loop tests the name and not the type, otherwise it would stop at the first row.
	for (const partition_type* entry = kPartitionTypes; entry->name != NULL;
			entry++) {
		if (entry->type == type) {
			// The buffer's size is not passed in; a buffer shorter than kPartitionTypeNameSize
			// could be overrun here.
			strlcpy(buffer, entry->name, kPartitionTypeNameSize);
			return;
		}
	}
	// The number is not padded: type 0x0d, which has no row, gives "Unrecognized Type 0xd".
	snprintf(buffer, kPartitionTypeNameSize, "%s0x%x", "Unrecognized Type ",
		type);
}

}	// namespace Intel
