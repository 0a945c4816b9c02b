/*
 * Fixes, byte for byte, the layout of the record the loader hands to the kernel, and declares the
 * functions that fill its range lists and allocate memory for it. The structures are packed and
 * their pointers are 8 bytes wide, so a field's place depends only on the sizes of the fields
 * before it. A run of compile-time checks pins each field of the record to its offset, so a
 * changed type, array bound or field order stops the build. Ranges are kept in fixed arrays with a
 * separate count, which the generic list functions take as arguments.
 */
#ifndef KELVO_BOOT_KERNEL_ARGS_H
#define KELVO_BOOT_KERNEL_ARGS_H

// The kernel arguments record: everything the kernel learns from the loader.
// The layout is a contract with the kernel and must not change.

#include <boot/fixed_width_pointer.h>
#include <system/defs.h>

// A forward declaration is enough, since the record holds only FixedWidthPointer fields to this
// type and those store a plain uint64.
struct preloaded_image;

#define KERNEL_ARGS_VERSION 1
// The microcode pointer starts at 3732 (0xe94); its 8 bytes and the 4 of microcode_size bring the
// total to 3744.
#define KERNEL_ARGS_SIZE 3744
// The record without its trailing microcode pointer and size.
#define KERNEL_ARGS_SIZE_WITHOUT_MICROCODE 3732

// These bounds are part of the layout, not tuning values: 32 ranges of 16 bytes take 0x200 bytes,
// so physical_memory_range at 0x01c ends at 0x21c, where the next count must lie. Raising a bound
// moves all later fields.
#define MAX_PHYSICAL_MEMORY_RANGE 32
#define MAX_PHYSICAL_ALLOCATED_RANGE 32
#define MAX_VIRTUAL_ALLOCATED_RANGE 32
#define MAX_KERNEL_ARGS_RANGE 20
#define SMP_MAX_CPUS 64
#define MAX_SERIAL_PORTS 4

#define DRIVER_SETTINGS_NAME_LENGTH 32

// Holds a length, not an end address: the first address past the range is start + size.
struct addr_range {
	uint64 start;
	uint64 size;
} KELVO_PACKED;

// One node of a singly linked list. The name is stored in the node itself, while the contents lie
// in a separate block of size bytes.
struct driver_settings_file {
	FixedWidthPointer<driver_settings_file> next;
	char name[DRIVER_SETTINGS_NAME_LENGTH];
	FixedWidthPointer<char> buffer;
	uint32 size;
} KELVO_PACKED;

// Packing matters at the tail too: the fields add up to 26 bytes, which natural alignment would
// round up to 32.
struct frame_buffer_info {
	uint64 base;
	uint64 size;
	uint32 bytes_per_row;
	uint16 width;
	uint16 height;
	uint8 depth;
	uint8 enabled;
} KELVO_PACKED;

// Packed fields may start at any byte, as edid_data does at 0xbaf, so a plain pointer to a field
// must not be assumed to be aligned.
struct kernel_args {
	uint32 kernel_args_size;
	uint32 version;

	FixedWidthPointer<preloaded_image> kernel_image;
	FixedWidthPointer<preloaded_image> preloaded_images;

	// Each count directly precedes its array and takes 4 bytes, which is why this array starts at
	// 0x01c and not at a multiple of 8.
	uint32 num_physical_memory_ranges;
	addr_range physical_memory_range[MAX_PHYSICAL_MEMORY_RANGE];
	uint32 num_physical_allocated_ranges;
	addr_range physical_allocated_range[MAX_PHYSICAL_ALLOCATED_RANGE];
	uint32 num_virtual_allocated_ranges;
	addr_range virtual_allocated_range[MAX_VIRTUAL_ALLOCATED_RANGE];
	uint32 num_kernel_args_ranges;
	addr_range kernel_args_range[MAX_KERNEL_ARGS_RANGE];
	uint64 ignored_physical_memory;

	// Must not exceed SMP_MAX_CPUS, the length of the stack, APIC ID and APIC version arrays.
	uint32 cpu_count;
	addr_range cpu_kernel_stacks[SMP_MAX_CPUS];

	FixedWidthPointer<void> boot_volume;
	int32 boot_volume_size;

	FixedWidthPointer<driver_settings_file> driver_settings;

	frame_buffer_info frame_buffer;
	// The reserved arrays hold space so that the fields after them keep their offsets: 0xba2 plus
	// these 2 bytes gives 0xba4 for video_modes. Dropping or resizing one shifts the rest of the
	// record.
	uint8 reserved_after_frame_buffer[2];
	FixedWidthPointer<void> video_modes;
	uint16 video_modes_size;
	uint8 reserved_after_video_modes[1];
	FixedWidthPointer<void> edid_data;

	FixedWidthPointer<char> debug_log;
	uint8 reserved_after_debug_log[8];
	uint32 debug_log_size;
	uint32 save_previous_syslog;
	bool debug_syslog_enabled;

	// platform part
	uint16 serial_ports[MAX_SERIAL_PORTS];
	uint8 reserved_after_serial_ports[8];
	uint16 apm_version;
	uint8 reserved_after_apm[22];

	// architecture part
	uint32 time_conversion_factor;
	uint64 cpu_clock_speed;
	// Only 32 bits wide, so it can hold just an address below 4 GB; the virtual address next to it
	// has 64 bits.
	uint32 page_root_physical;
	uint64 page_root_virtual;
	uint8 reserved_after_page_root[68];
	uint64 kernel_virtual_end;
	uint8 reserved_after_virtual_end[8];
	uint32 apic_timer_factor;
	uint32 apic_physical;
	FixedWidthPointer<void> apic;
	uint32 ioapic_physical;
	uint32 cpu_apic_ids[SMP_MAX_CPUS];
	uint32 cpu_apic_versions[SMP_MAX_CPUS];
	uint32 hpet_physical;
	FixedWidthPointer<void> hpet;
	// This field and splash_icons are plain integers, so unlike the FixedWidthPointer fields they
	// cannot be dereferenced without a cast.
	uint64 acpi_rsdp;
	uint64 splash_icons;
	FixedWidthPointer<void> microcode;
	uint32 microcode_size;
} KELVO_PACKED;

// The field and offset are also turned into text for the message, so a failure reads, for example,
// "kernel_args.version is not at 0x004".
#define KERNEL_ARGS_CHECK_OFFSET(field, offset) \
	static_assert(__builtin_offsetof(kernel_args, field) == offset, \
		"kernel_args." #field " is not at " #offset)

// The checks follow the order of the fields, so the first one to fail points at the field just
// before it as the likely cause.
KERNEL_ARGS_CHECK_OFFSET(kernel_args_size, 0x000);
KERNEL_ARGS_CHECK_OFFSET(version, 0x004);
KERNEL_ARGS_CHECK_OFFSET(kernel_image, 0x008);
KERNEL_ARGS_CHECK_OFFSET(preloaded_images, 0x010);
KERNEL_ARGS_CHECK_OFFSET(num_physical_memory_ranges, 0x018);
KERNEL_ARGS_CHECK_OFFSET(physical_memory_range, 0x01c);
KERNEL_ARGS_CHECK_OFFSET(num_physical_allocated_ranges, 0x21c);
KERNEL_ARGS_CHECK_OFFSET(physical_allocated_range, 0x220);
KERNEL_ARGS_CHECK_OFFSET(num_virtual_allocated_ranges, 0x420);
KERNEL_ARGS_CHECK_OFFSET(virtual_allocated_range, 0x424);
KERNEL_ARGS_CHECK_OFFSET(num_kernel_args_ranges, 0x624);
KERNEL_ARGS_CHECK_OFFSET(kernel_args_range, 0x628);
KERNEL_ARGS_CHECK_OFFSET(ignored_physical_memory, 0x768);
KERNEL_ARGS_CHECK_OFFSET(cpu_count, 0x770);
KERNEL_ARGS_CHECK_OFFSET(cpu_kernel_stacks, 0x774);
// 64 stack ranges of 16 bytes take 0x400 bytes, from 0x774 to here.
KERNEL_ARGS_CHECK_OFFSET(boot_volume, 0xb74);
KERNEL_ARGS_CHECK_OFFSET(boot_volume_size, 0xb7c);
KERNEL_ARGS_CHECK_OFFSET(driver_settings, 0xb80);
KERNEL_ARGS_CHECK_OFFSET(frame_buffer, 0xb88);
KERNEL_ARGS_CHECK_OFFSET(reserved_after_frame_buffer, 0xba2);
KERNEL_ARGS_CHECK_OFFSET(video_modes, 0xba4);
KERNEL_ARGS_CHECK_OFFSET(video_modes_size, 0xbac);
KERNEL_ARGS_CHECK_OFFSET(reserved_after_video_modes, 0xbae);
KERNEL_ARGS_CHECK_OFFSET(edid_data, 0xbaf);
KERNEL_ARGS_CHECK_OFFSET(debug_log, 0xbb7);
KERNEL_ARGS_CHECK_OFFSET(reserved_after_debug_log, 0xbbf);
KERNEL_ARGS_CHECK_OFFSET(debug_log_size, 0xbc7);
KERNEL_ARGS_CHECK_OFFSET(save_previous_syslog, 0xbcb);
KERNEL_ARGS_CHECK_OFFSET(debug_syslog_enabled, 0xbcf);
KERNEL_ARGS_CHECK_OFFSET(serial_ports, 0xbd0);
KERNEL_ARGS_CHECK_OFFSET(reserved_after_serial_ports, 0xbd8);
KERNEL_ARGS_CHECK_OFFSET(apm_version, 0xbe0);
KERNEL_ARGS_CHECK_OFFSET(reserved_after_apm, 0xbe2);
KERNEL_ARGS_CHECK_OFFSET(time_conversion_factor, 0xbf8);
KERNEL_ARGS_CHECK_OFFSET(cpu_clock_speed, 0xbfc);
KERNEL_ARGS_CHECK_OFFSET(page_root_physical, 0xc04);
KERNEL_ARGS_CHECK_OFFSET(page_root_virtual, 0xc08);
KERNEL_ARGS_CHECK_OFFSET(reserved_after_page_root, 0xc10);
KERNEL_ARGS_CHECK_OFFSET(kernel_virtual_end, 0xc54);
KERNEL_ARGS_CHECK_OFFSET(reserved_after_virtual_end, 0xc5c);
KERNEL_ARGS_CHECK_OFFSET(apic_timer_factor, 0xc64);
KERNEL_ARGS_CHECK_OFFSET(apic_physical, 0xc68);
KERNEL_ARGS_CHECK_OFFSET(apic, 0xc6c);
KERNEL_ARGS_CHECK_OFFSET(ioapic_physical, 0xc74);
KERNEL_ARGS_CHECK_OFFSET(cpu_apic_ids, 0xc78);
KERNEL_ARGS_CHECK_OFFSET(cpu_apic_versions, 0xd78);
KERNEL_ARGS_CHECK_OFFSET(hpet_physical, 0xe78);
KERNEL_ARGS_CHECK_OFFSET(hpet, 0xe7c);
KERNEL_ARGS_CHECK_OFFSET(acpi_rsdp, 0xe84);
KERNEL_ARGS_CHECK_OFFSET(splash_icons, 0xe8c);
KERNEL_ARGS_CHECK_OFFSET(microcode, 0xe94);
KERNEL_ARGS_CHECK_OFFSET(microcode_size, 0xe9c);
// The offset checks say nothing about what follows the start of the last field; this one also
// fixes the width of microcode_size and rules out padding at the end.
static_assert(sizeof(kernel_args) == KERNEL_ARGS_SIZE,
	"kernel_args must be 3744 bytes");
static_assert(__builtin_offsetof(kernel_args, microcode)
	== KERNEL_ARGS_SIZE_WITHOUT_MICROCODE,
	"the record without microcode must end before the microcode pointer");
static_assert(sizeof(driver_settings_file) == 52,
	"driver_settings_file must be 52 bytes");
static_assert(__builtin_offsetof(driver_settings_file, name) == 8
	&& __builtin_offsetof(driver_settings_file, buffer) == 40
	&& __builtin_offsetof(driver_settings_file, size) == 48,
	"driver_settings_file layout");
static_assert(sizeof(addr_range) == 16, "addr_range must be 16 bytes");
static_assert(sizeof(frame_buffer_info) == 26, "frame buffer info is 26 bytes");

extern kernel_args gKernelArgs;

#ifdef __cplusplus
extern "C" {
#endif

// Address-range lists: arrays with a count and a capacity.
status_code insert_address_range(addr_range* ranges, uint32* count,
	uint32 capacity, uint64 start, uint64 size);
// Capacity matters for removal too: cutting 0x2000-0x3000 out of 0x1000-0x4000 leaves two ranges
// where there was one.
status_code remove_address_range(addr_range* ranges, uint32* count,
	uint32 capacity, uint64 start, uint64 size);
// The bool tells whether a base was found, and the base itself comes back through rangeBase; the
// count is passed by value.
bool get_free_address_range(addr_range* ranges, uint32 count, uint64 base,
	uint64 size, uint64* rangeBase);
bool is_address_range_covered(addr_range* ranges, uint32 count, uint64 base,
	uint64 size);
uint64 total_address_ranges_size(addr_range* ranges, uint32 count);
void sort_address_ranges(addr_range* ranges, uint32 count);

// Unlike the generic functions above, these take no list, count or capacity from the caller.
status_code insert_physical_memory_range(uint64 start, uint64 size);
status_code remove_physical_memory_range(uint64 start, uint64 size);
uint64 total_physical_memory();
status_code insert_physical_allocated_range(uint64 start, uint64 size);
status_code insert_virtual_allocated_range(uint64 start, uint64 size);
void ignore_physical_memory_ranges_beyond_4gb();

// Kernel-arguments memory: stays valid for the kernel, unlike heap memory.
void* kernel_args_malloc(size_t size, uint8 alignment);
char* kernel_args_strdup(const char* text);
// For blocks from kernel_args_malloc(); free() serves the loader heap instead.
void kernel_args_free(void* block);

#ifdef __cplusplus
}
#endif

#endif
