// Loading ELF images: the header and program headers of the file, its text
// and data segments in one platform region, and the image records of the
// kernel arguments. Every number of the file is checked before it sizes a
// read, a region or a write.

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/driver_settings.h>
#include <boot/elf.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/vfs.h>

#include "elf_class.h"

static const uint8 kImageProtection = 7;	// read, write, execute
// The kernel's page tables map at most this much of the kernel area, so a
// larger image could never run.
static const uint64 kMaxImageSpan = 1ULL << 30;
// Types every value of which with bit 1 cleared is this are
// processor-specific headers of no meaning to the loader.
static const uint32 kIgnoredProcessorType = 0x70000001;

static bool sLoadElfSymbols = true;


void
elf_init()
{
	void* settings = load_driver_settings("kernel");
	if (settings == NULL)
		return;
	sLoadElfSymbols = get_driver_boolean_parameter(settings, "load_symbols",
		false, false);
	unload_driver_settings(settings);
}


bool
elf_read_exactly(int fd, uint64 offset, void* buffer, size_t size)
{
	uint64 end;
	if (__builtin_add_overflow(offset, size, &end) || end > (uint64)INT64_MAX)
		return false;
	return read_pos(fd, (off_t)offset, buffer, size) == (ssize_t)size;
}


namespace {

// The program headers that fill the two regions, by index; -1 for none.
struct ChosenSegments {
	int32 text;
	int32 data;
};


template<typename Class>
class ELFLoader {
public:
	typedef typename Class::ImageType ImageType;
	typedef typename Class::Header Header;
	typedef typename Class::ProgramHeader ProgramHeader;

	static status_code Create(int fd, ImageType** _image);
	static status_code Load(int fd, ImageType* image);

private:
	static status_code _ReadProgramHeaders(int fd, const Header& header,
		ProgramHeader** _headers);
	static status_code _MapSegments(ImageType* image,
		const ProgramHeader* headers, int32 count, ChosenSegments& chosen,
		bool* hasDynamic);
	static status_code _AddSegment(ImageType* image,
		const ProgramHeader& header, int32 index, ChosenSegments& chosen);
	static status_code _CheckLayout(ImageType* image, bool hasDynamic);
	static status_code _AllocateRegion(ImageType* image, void** _address,
		uint64* _size);
	static status_code _ReadSegments(int fd, ImageType* image,
		const ProgramHeader* headers, int32 count,
		const ChosenSegments& chosen);
};


// The data segment is the one both readable and writable; of the others,
// an executable one is the text segment.
inline bool
is_data_segment(uint32 flags)
{
	return (flags & (PF_R | PF_W)) == (PF_R | PF_W);
}


inline bool
is_text_segment(uint32 flags)
{
	return !is_data_segment(flags) && (flags & PF_X) != 0;
}


template<typename Class>
status_code
ELFLoader<Class>::Create(int fd, ImageType** _image)
{
	ImageType* image = (ImageType*)kernel_args_malloc(sizeof(ImageType), 1);
	if (image == NULL)
		return STATUS_NO_MEMORY;
	memset(image, 0, sizeof(ImageType));

	Header& header = image->elf_header;
	if (!elf_read_exactly(fd, 0, &header, sizeof(Header))
		|| memcmp(header.e_ident, "\x7f" "ELF", 4) != 0
		|| header.e_ident[EI_CLASS] != Class::kIdentClass
		|| header.e_phoff == 0
		|| header.e_ident[EI_DATA] != ELFDATA2LSB
		|| header.e_phentsize != sizeof(ProgramHeader)) {
		kernel_args_free(image);
		return STATUS_BAD_ARGUMENT_TYPE;
	}

	image->elf_class = Class::kIdentClass;
	*_image = image;
	return STATUS_OK;
}


template<typename Class>
status_code
ELFLoader<Class>::_ReadProgramHeaders(int fd, const Header& header,
	ProgramHeader** _headers)
{
	size_t size = (size_t)header.e_phnum * header.e_phentsize;
	ProgramHeader* headers = (ProgramHeader*)malloc(size > 0 ? size : 1);
	if (headers == NULL) {
		dprintf("error allocating space for program headers\n");
		return STATUS_NO_MEMORY;
	}
	if (!elf_read_exactly(fd, header.e_phoff, headers, size)) {
		free(headers);
		return STATUS_ERROR;
	}
	*_headers = headers;
	return STATUS_OK;
}


// A segment's numbers must describe memory and file bytes that exist: no
// more file bytes than memory bytes, and neither range wrapping around.
template<typename Class>
status_code
ELFLoader<Class>::_AddSegment(ImageType* image, const ProgramHeader& header,
	int32 index, ChosenSegments& chosen)
{
	int32* slot;
	elf_region* region;
	if (is_data_segment(header.p_flags)) {
		slot = &chosen.data;
		region = &image->data_region;
	} else if (is_text_segment(header.p_flags)) {
		slot = &chosen.text;
		region = &image->text_region;
	} else
		return STATUS_OK;

	if (*slot >= 0) {
		dprintf(slot == &chosen.data ? "elf: rw already handled!\n"
			: "elf: ro already handled!\n");
		return STATUS_OK;
	}

	uint64 fileEnd;
	uint64 memoryEnd;
	if (header.p_filesz > header.p_memsz) {
		dprintf("elf: segment %d has more file than memory bytes\n",
			(int)index);
		return STATUS_BAD_DATA;
	}
	if (__builtin_add_overflow(header.p_offset, header.p_filesz, &fileEnd)
		|| fileEnd > (uint64)INT64_MAX
		|| __builtin_add_overflow(header.p_vaddr, header.p_memsz, &memoryEnd)
		|| memoryEnd > ~(uint64)0 - (kPageSize - 1)) {
		dprintf("elf: segment %d runs past the end of the file or the address "
			"space\n", (int)index);
		return STATUS_BAD_DATA;
	}

	*slot = index;
	region->start = ROUNDDOWN(header.p_vaddr, kPageSize);
	region->size = ROUNDUP(header.p_vaddr % kPageSize + header.p_memsz,
		kPageSize);
	// negated as an unsigned number: a start of 2^63 has no signed negation
	region->delta = (int64)(0 - region->start);
	return STATUS_OK;
}


template<typename Class>
status_code
ELFLoader<Class>::_MapSegments(ImageType* image, const ProgramHeader* headers,
	int32 count, ChosenSegments& chosen, bool* hasDynamic)
{
	image->text_region.size = 0;
	image->data_region.size = 0;
	for (int32 i = 0; i < count; i++) {
		const ProgramHeader& header = headers[i];
		switch (header.p_type) {
			case PT_LOAD:
			{
				status_code status = _AddSegment(image, header, i, chosen);
				if (status != STATUS_OK)
					return status;
				break;
			}
			case PT_DYNAMIC:
				image->dynamic_section.start = header.p_vaddr;
				image->dynamic_section.size = header.p_memsz;
				*hasDynamic = true;
				break;
			case PT_INTERP:
			case PT_PHDR:
			case PT_GNU_EH_FRAME:
				break;
			default:
				if ((header.p_type & ~(uint32)2) != kIgnoredProcessorType)
					dprintf("unhandled pheader type 0x%x\n", header.p_type);
				break;
		}
	}
	return STATUS_OK;
}


// The two regions share one platform region and so must not overlap; the
// dynamic section must lie inside them, as it is read from there.
template<typename Class>
status_code
ELFLoader<Class>::_CheckLayout(ImageType* image, bool hasDynamic)
{
	const elf_region& text = image->text_region;
	const elf_region& data = image->data_region;
	if (text.size == 0 || data.size == 0) {
		dprintf("Couldn't find both text and data segment!\n");
		return STATUS_BAD_DATA;
	}
	if (text.start < data.start + data.size
		&& data.start < text.start + text.size) {
		dprintf("elf: text and data segments overlap\n");
		return STATUS_BAD_DATA;
	}
	if (hasDynamic && !boot_elf_image_holds(image,
			image->dynamic_section.start, image->dynamic_section.size)) {
		dprintf("elf: dynamic section outside the segments\n");
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


// One region from the lower segment's start to the higher one's end, asked
// for at the link address; both regions then move by the same amount.
template<typename Class>
status_code
ELFLoader<Class>::_AllocateRegion(ImageType* image, void** _address,
	uint64* _size)
{
	elf_region& text = image->text_region;
	elf_region& data = image->data_region;
	const elf_region& first = text.start < data.start ? text : data;
	const elf_region& last = text.start < data.start ? data : text;
	uint64 size = last.start + last.size - first.start;
	if (size > kMaxImageSpan) {
		dprintf("elf: image of %#lx bytes is too large\n", (unsigned long)size);
		return STATUS_BAD_DATA;
	}

	void* address = (void*)(addr_t)first.start;
	if (platform_allocate_region(&address, size, kImageProtection, false)
			!= STATUS_OK) {
		return STATUS_NO_MEMORY;
	}
	uint64 kernelAddress;
	status_code status = platform_bootloader_address_to_kernel_address(address,
		&kernelAddress);
	if (status != STATUS_OK) {
		platform_free_region(address, size);
		return status;
	}

	uint64 shift = kernelAddress - first.start;
	text.start += shift;
	data.start += shift;
	text.delta = (int64)shift;
	data.delta = (int64)shift;
	*_address = address;
	*_size = size;
	return STATUS_OK;
}


template<typename Class>
status_code
ELFLoader<Class>::_ReadSegments(int fd, ImageType* image,
	const ProgramHeader* headers, int32 count, const ChosenSegments& chosen)
{
	for (int32 i = 0; i < count; i++) {
		if (i != chosen.text && i != chosen.data)
			continue;
		const ProgramHeader& header = headers[i];
		const elf_region& region = i == chosen.data
			? image->data_region : image->text_region;
		uint8* base = Class::template Map<uint8>(region.start);
		uint64 offset = header.p_vaddr % kPageSize;
		if (!elf_read_exactly(fd, header.p_offset, base + offset,
				header.p_filesz)) {
			dprintf("error reading in seg %d\n", (int)i);
			return STATUS_BAD_DATA;
		}
		uint64 end = offset + header.p_filesz;
		if (end < region.size)
			memset(base + end, 0, region.size - end);
	}
	return STATUS_OK;
}


template<typename Class>
status_code
ELFLoader<Class>::Load(int fd, ImageType* image)
{
	Header& header = image->elf_header;
	ProgramHeader* headers;
	status_code status = _ReadProgramHeaders(fd, header, &headers);
	if (status != STATUS_OK)
		return status;

	ChosenSegments chosen = { -1, -1 };
	bool hasDynamic = false;
	void* region;
	uint64 regionSize;
	status = _MapSegments(image, headers, header.e_phnum, chosen, &hasDynamic);
	if (status == STATUS_OK)
		status = _CheckLayout(image, hasDynamic);
	if (status == STATUS_OK)
		status = _AllocateRegion(image, &region, &regionSize);
	if (status == STATUS_OK) {
		status = _ReadSegments(fd, image, headers, header.e_phnum, chosen);
		if (status != STATUS_OK)
			platform_free_region(region, regionSize);
	}
	free(headers);
	if (status != STATUS_OK)
		return status;

	// without a dynamic section the start stays 0, which says so
	if (hasDynamic)
		image->dynamic_section.start += image->text_region.delta;
	header.e_entry += image->text_region.delta;

	image->symbol_count = 0;
	image->symbols = NULL;
	image->symbol_strings = NULL;
	if (sLoadElfSymbols)
		elf_copy_symbols(fd, image);
	return STATUS_OK;
}

}	// namespace


status_code
elf_load_image(int fd, preloaded_image** _image)
{
	preloaded_image* kernel = gKernelArgs.kernel_image;
	if (kernel != NULL && kernel->elf_class != ELFCLASS64)
		return STATUS_ERROR;

	typedef ELFLoader<ELF64Class> Loader;
	ELF64Class::ImageType* image;
	status_code status = Loader::Create(fd, &image);
	if (status != STATUS_OK)
		return status;
	status = Loader::Load(fd, image);
	if (status != STATUS_OK) {
		kernel_args_free(image);
		return status;
	}
	*_image = image;
	return STATUS_OK;
}


static bool
is_image_loaded(ino_t inode)
{
	for (preloaded_image* image = gKernelArgs.preloaded_images; image != NULL;
			image = image->next) {
		if (image->inode == (uint64)inode)
			return true;
	}
	return false;
}


status_code
elf_load_image(Directory* directory, const char* name)
{
	int fd = open_from(directory, name, O_RDONLY);
	if (fd < 0)
		return fd;

	struct stat stat;
	if (fstat(fd, &stat) != 0) {
		status_code error = errno;
		close(fd);
		return error;
	}
	if (is_image_loaded(stat.st_ino)) {
		close(fd);
		return STATUS_OK;
	}

	preloaded_image* image;
	status_code status = elf_load_image(fd, &image);
	if (status == STATUS_OK) {
		image->name = kernel_args_strdup(name);
		image->inode = stat.st_ino;
		image->next = gKernelArgs.preloaded_images;
		gKernelArgs.preloaded_images = image;
	}
	close(fd);
	return status;
}
