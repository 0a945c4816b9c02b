// The microcode update file of the running processor, found by its vendor
// and signature below the boot volume's root.

#include "microcode_loading.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/boot_volume.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/vfs.h>

#include "cpu_id.h"


// Identifies the processor with CPUID, turns vendor and signature into a file path, and reads that
// file into memory for the kernel. microcode_load runs these steps in order and owns the file
// descriptor, while read_microcode owns the buffer until it is complete. The kernel arguments are
// set only after a full read, so a failure on the way leaves them untouched.
void
processor_identity_read(processor_identity& identity)
{
	uint32 registers[4];
	cpu_id(0, registers);
	// the vendor text stands in EBX, EDX, ECX
	memcpy(identity.vendor, &registers[1], 4);
	// EDX is the fourth element of the array and ECX the third, hence index 3 before index 2.
	memcpy(identity.vendor + 4, &registers[3], 4);
	memcpy(identity.vendor + 8, &registers[2], 4);
	identity.vendor[12] = '\0';
	cpu_id(1, registers);
	identity.signature = registers[0];
}


// Family and model with their extensions, which count only where the base
// family says so (6 and 15).
static void
decode_signature(uint32 signature, uint32* family, uint32* model,
	uint32* stepping)
{
	uint32 baseFamily = (signature >> 8) & 0xf;
	*family = baseFamily;
	*model = (signature >> 4) & 0xf;
	*stepping = signature & 0xf;
	// Signature 0x906ea has base family 6, so the extended model 9 is placed above the base model
	// 0xe: family 0x06, model 0x9e, stepping 0x0a, which microcode_path formats as 06-9e-0a.
	if (baseFamily == 6 || baseFamily == 15) {
		*family += (signature >> 20) & 0xff;
		*model |= ((signature >> 16) & 0xf) << 4;
	}
}


bool
microcode_path(const processor_identity& identity,
	char path[MICROCODE_PATH_SIZE])
{
	uint32 family;
	uint32 model;
	uint32 stepping;
	decode_signature(identity.signature, &family, &model, &stepping);

	if (strcmp(identity.vendor, "GenuineIntel") == 0) {
		snprintf(path, MICROCODE_PATH_SIZE,
			"system/non-packaged/data/firmware/intel-ucode/%02x-%02x-%02x",
			family, model, stepping);
		return true;
	}
	if (strcmp(identity.vendor, "AuthenticAMD") != 0)
		return false;
	// Families up to 0x14 share one file, later ones have one each. Base family 15 with extended
	// family 10 gives 25, so the name ends in fam19h.
	if (family <= 0x14) {
		strlcpy(path,
			"system/non-packaged/data/firmware/amd-ucode/microcode_amd.bin",
			MICROCODE_PATH_SIZE);
	} else {
		snprintf(path, MICROCODE_PATH_SIZE, "system/non-packaged/data/"
			"firmware/amd-ucode/microcode_amd_fam%02xh.bin", family);
	}
	return true;
}


// Reads the open file whole into kernel-arguments memory.
static status_code
read_microcode(int fd)
{
	struct stat stat;
	if (fstat(fd, &stat) != 0) {
		dprintf("ucode_load: couldn't stat microcode file\n");
		return STATUS_ERROR;
	}
	// the kernel receives a 32-bit size
	if ((uint64)stat.st_size > UINT32_MAX) {
		dprintf("ucode_load: couldn't read microcode file\n");
		return STATUS_BAD_DATA;
	}
	size_t size = stat.st_size;
	void* buffer = kernel_args_malloc(size, 16);
	if (buffer == NULL)
		return STATUS_NO_MEMORY;
	ssize_t bytesRead = read_pos(fd, 0, buffer, size);
	// A short read counts as a failure too, since the kernel would otherwise get a partly filled
	// update. The buffer is released here because nothing refers to it yet.
	if (bytesRead < 0 || (size_t)bytesRead < size) {
		dprintf("ucode_load: couldn't read microcode file\n");
		kernel_args_free(buffer);
		return STATUS_IO_ERROR;
	}
	gKernelArgs.microcode = buffer;
	gKernelArgs.microcode_size = size;
	dprintf("ucode_load: microcode file read in memory\n");
	return STATUS_OK;
}


status_code
microcode_load(BootVolume& volume)
{
	processor_identity identity;
	processor_identity_read(identity);
	char path[MICROCODE_PATH_SIZE];
	// A vendor without update files is no error, so the caller sees success and the kernel
	// arguments stay as they were.
	if (!microcode_path(identity, path))
		return STATUS_OK;
	dprintf("ucode_load: %s\n", path);

	int fd = open_from(volume.RootDirectory(), path, O_RDONLY);
	if (fd < 0) {
		dprintf("ucode_load: couldn't find microcode\n");
		return STATUS_NO_SUCH_ENTRY;
	}
	status_code status = read_microcode(fd);
	close(fd);
	return status;
}
