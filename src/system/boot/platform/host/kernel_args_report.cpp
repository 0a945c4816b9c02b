// The kernel-arguments report of a dry run: the records as the loader hands
// them over, with every pointer converted to the kernel address the
// hand-off gives it. Lists and texts are read only within their bounds.

#include "kernel_args_report.h"

#include <stdio.h>
#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/preloaded_image.h>
#include <boot/safe_mode_options.h>
#include <util/KMessage.h>

#include "host_file.h"
#include "host_messages.h"
#include "host_output.h"
#include "host_platform.h"
#include "json_output.h"
#include "process.h"

namespace {

// bounds for lists that a damaged record could make endless
const int32 kMaxImages = 1024;
// Both walks over the driver settings stop at this many records, so a list that loops back on
// itself still ends. The report carries no sign of the cut: a 1025th record is simply absent.
const int32 kMaxSettingsFiles = 1024;

// Stands where an address string would, so a reader of the report has to expect text that is not
// hexadecimal in any pointer member.
const char* const kOutsideKernelMemory = "outside kernel memory";

// HOST_STDOUT for "-"; -1 while no report was asked for
int sReportFd = -1;
// Only the pointer is kept, for the failure messages of a later write, so the caller's string has
// to stay valid until the report is written.
const char* sReportPath = NULL;


// Addresses go out as strings, since many JSON readers hold numbers as doubles and lose digits
// above 2^53. The width is fixed: 0x100000 becomes "0x0000000000100000", 18 characters that fit
// the buffer with their terminator.
void
write_hex(JsonWriter& json, uint64 value)
{
	char text[24];
	snprintf(text, sizeof(text), "0x%016llx", (unsigned long long)value);
	json.String(text);
}


// Gives one of three values: null for a null pointer, the kernel address in hexadecimal, or
// kOutsideKernelMemory when the platform cannot convert the pointer. The loader's own address is
// never printed.
void
write_pointer(JsonWriter& json, const char* key, const void* pointer)
{
	json.Key(key);
	uint64 address;
	if (pointer == NULL)
		json.Null();
	else if (platform_bootloader_address_to_kernel_address(
			const_cast<void*>(pointer), &address) != STATUS_OK) {
		json.String(kOutsideKernelMemory);
	} else
		write_hex(json, address);
}


// For values that are addresses already: nothing is converted, and zero is written as sixteen zero
// digits, not as null as in write_pointer.
void
write_address(JsonWriter& json, const char* key, uint64 value)
{
	json.Key(key);
	write_hex(json, value);
}


void
write_integer(JsonWriter& json, const char* key, int64 value)
{
	json.Key(key);
	json.Integer(value);
}


void
write_range(JsonWriter& json, uint64 start, uint64 size)
{
	json.BeginObject(JsonWriter::kOneLine);
	write_address(json, "start", start);
	write_integer(json, "size", size);
	json.EndObject();
}


// Writes two members, the count as the record states it and the array. The array is capped at the
// capacity while the count is not, so a damaged count stays visible: 40 with a capacity of 32
// reports 40 and lists 32 ranges.
void
write_ranges(JsonWriter& json, const char* countKey, const char* key,
	const addr_range* ranges, uint32 count, uint32 capacity)
{
	write_integer(json, countKey, count);
	json.Key(key);
	json.BeginArray();
	for (uint32 i = 0; i < count && i < capacity; i++)
		write_range(json, ranges[i].start, ranges[i].size);
	json.EndArray();
}


// Unsigned values of valueSize bytes each; the record is packed, so they
// are copied out rather than read in place.
void
write_integers(JsonWriter& json, const char* key, const void* values,
	size_t valueSize, uint32 count)
{
	json.Key(key);
	json.BeginArray(JsonWriter::kOneLine);
	for (uint32 i = 0; i < count; i++) {
		// Has to start at zero, as memcpy fills only the low valueSize bytes (little-endian
		// order). The two bytes f8 03 give 0x03f8, written as 1016.
		uint64 value = 0;
		memcpy(&value, (const uint8*)values + i * valueSize, valueSize);
		json.Integer(value);
	}
	json.EndArray();
}


// All members are written whether or not the buffer is enabled, so the object has the same shape
// in every report.
void
write_frame_buffer(JsonWriter& json, const frame_buffer_info& frameBuffer)
{
	json.Key("frame_buffer");
	json.BeginObject();
	write_address(json, "base", frameBuffer.base);
	write_integer(json, "size", frameBuffer.size);
	write_integer(json, "bytes_per_row", frameBuffer.bytes_per_row);
	write_integer(json, "width", frameBuffer.width);
	write_integer(json, "height", frameBuffer.height);
	write_integer(json, "depth", frameBuffer.depth);
	json.Key("enabled");
	json.Bool(frameBuffer.enabled != 0);
	json.EndObject();
}


// Every field in the order of the record; the reserved bytes are left out.
void
write_kernel_args(JsonWriter& json, const kernel_args& args)
{
	// Limits the reads of the two per-CPU APIC arrays to their slots. The cpu_count member itself
	// is written unlimited, through write_ranges.
	uint32 cpuCount = args.cpu_count < SMP_MAX_CPUS
		? args.cpu_count : SMP_MAX_CPUS;

	json.Key("kernel_args");
	json.BeginObject();
	write_integer(json, "kernel_args_size", args.kernel_args_size);
	write_integer(json, "version", args.version);
	write_pointer(json, "kernel_image", args.kernel_image);
	write_pointer(json, "preloaded_images", args.preloaded_images);
	write_ranges(json, "num_physical_memory_ranges", "physical_memory_range",
		args.physical_memory_range, args.num_physical_memory_ranges,
		MAX_PHYSICAL_MEMORY_RANGE);
	write_ranges(json, "num_physical_allocated_ranges",
		"physical_allocated_range", args.physical_allocated_range,
		args.num_physical_allocated_ranges, MAX_PHYSICAL_ALLOCATED_RANGE);
	write_ranges(json, "num_virtual_allocated_ranges",
		"virtual_allocated_range", args.virtual_allocated_range,
		args.num_virtual_allocated_ranges, MAX_VIRTUAL_ALLOCATED_RANGE);
	write_ranges(json, "num_kernel_args_ranges", "kernel_args_range",
		args.kernel_args_range, args.num_kernel_args_ranges,
		MAX_KERNEL_ARGS_RANGE);
	write_integer(json, "ignored_physical_memory",
		args.ignored_physical_memory);
	// This call also writes the cpu_count member, so a separate write_integer for it would put the
	// key into the object twice.
	write_ranges(json, "cpu_count", "cpu_kernel_stacks", args.cpu_kernel_stacks,
		args.cpu_count, SMP_MAX_CPUS);
	write_pointer(json, "boot_volume", args.boot_volume);
	write_integer(json, "boot_volume_size", args.boot_volume_size);
	write_pointer(json, "driver_settings", args.driver_settings);
	write_frame_buffer(json, args.frame_buffer);
	write_pointer(json, "video_modes", args.video_modes);
	write_integer(json, "video_modes_size", args.video_modes_size);
	write_pointer(json, "edid_data", args.edid_data);
	write_pointer(json, "debug_log", args.debug_log);
	write_integer(json, "debug_log_size", args.debug_log_size);
	write_integer(json, "save_previous_syslog", args.save_previous_syslog);
	json.Key("debug_syslog_enabled");
	json.Bool(args.debug_syslog_enabled);
	// The record's count of ports is not consulted here: all MAX_SERIAL_PORTS slots are written,
	// the unused ones included.
	write_integers(json, "serial_ports", &args.serial_ports,
		sizeof(args.serial_ports[0]), MAX_SERIAL_PORTS);
	write_integer(json, "apm_version", args.apm_version);
	write_integer(json, "time_conversion_factor", args.time_conversion_factor);
	write_integer(json, "cpu_clock_speed", args.cpu_clock_speed);
	write_address(json, "page_root_physical", args.page_root_physical);
	write_address(json, "page_root_virtual", args.page_root_virtual);
	write_address(json, "kernel_virtual_end", args.kernel_virtual_end);
	write_integer(json, "apic_timer_factor", args.apic_timer_factor);
	write_address(json, "apic_physical", args.apic_physical);
	write_pointer(json, "apic", args.apic);
	write_address(json, "ioapic_physical", args.ioapic_physical);
	write_integers(json, "cpu_apic_ids", &args.cpu_apic_ids,
		sizeof(args.cpu_apic_ids[0]), cpuCount);
	write_integers(json, "cpu_apic_versions", &args.cpu_apic_versions,
		sizeof(args.cpu_apic_versions[0]), cpuCount);
	write_address(json, "hpet_physical", args.hpet_physical);
	write_pointer(json, "hpet", args.hpet);
	write_address(json, "acpi_rsdp", args.acpi_rsdp);
	write_address(json, "splash_icons", args.splash_icons);
	write_pointer(json, "microcode", args.microcode);
	write_integer(json, "microcode_size", args.microcode_size);
	json.EndObject();
}


void
write_region(JsonWriter& json, const char* key, const elf_region& region)
{
	json.Key(key);
	json.BeginObject(JsonWriter::kOneLine);
	write_address(json, "start", region.start);
	write_integer(json, "size", region.size);
	write_address(json, "delta", region.delta);
	json.EndObject();
}


// Writes exactly one value in every case, because the caller has already written a key or is
// inside an array. Without the null, the key "kernel_image" would be left with no value.
void
write_image(JsonWriter& json, const preloaded_image* image)
{
	// The class has to be checked before the cast below, which is valid only for a record that
	// really is a preloaded_elf64_image.
	if (image == NULL || image->elf_class != ELFCLASS64) {
		json.Null();
		return;
	}
	const preloaded_elf64_image* elfImage
		= static_cast<const preloaded_elf64_image*>(image);
	json.BeginObject();
	json.Key("name");
	json.String(image->name);
	write_address(json, "entry", elfImage->elf_header.e_entry);
	write_region(json, "text_region", elfImage->text_region);
	write_region(json, "data_region", elfImage->data_region);
	json.Key("dynamic_section");
	write_range(json, image->dynamic_section.start,
		image->dynamic_section.size);
	write_integer(json, "symbol_count", image->symbol_count);
	write_integer(json, "symbol_strings_size", image->symbol_strings_size);
	write_integer(json, "inode", image->inode);
	json.EndObject();
}


// Follows the list in its own order; an image that is not 64-bit appears as null and so keeps its
// position. An empty list gives [].
void
write_modules(JsonWriter& json, const kernel_args& args)
{
	json.Key("modules");
	json.BeginArray();
	const preloaded_image* image = args.preloaded_images;
	for (int32 i = 0; image != NULL && i < kMaxImages; i++) {
		write_image(json, image);
		image = image->next;
	}
	json.EndArray();
}


void
write_driver_settings(JsonWriter& json, const kernel_args& args)
{
	json.Key("driver_settings");
	json.BeginArray();
	const driver_settings_file* file = args.driver_settings;
	for (int32 i = 0; file != NULL && i < kMaxSettingsFiles; i++) {
		char name[sizeof(file->name) + 1];
		strlcpy(name, file->name, sizeof(name));
		json.BeginObject();
		json.Key("name");
		json.String(name);
		write_integer(json, "size", file->size);
		json.Key("text");
		json.String(file->buffer);
		json.EndObject();
		file = file->next;
	}
	json.EndArray();
}


// The text the kernel's safe-mode lookup finds: the newest safe-mode record.
void
write_safe_mode(JsonWriter& json, const kernel_args& args)
{
	const driver_settings_file* file = args.driver_settings;
	for (int32 i = 0; file != NULL && i < kMaxSettingsFiles; i++) {
		// The comparison ends with the field, so a name that fills it without a terminator is not
		// read past its end. The first match wins, and later records of the same name are ignored.
		if (strncmp(file->name, SAFE_MODE_SETTINGS_NAME,
				sizeof(file->name)) == 0) {
			break;
		}
		file = file->next;
	}
	json.Key("safe_mode");
	json.String(file != NULL ? (const char*)file->buffer : NULL);
}


// Shows the code as its four characters, the highest byte first: 0x424f4f4c gives "BOOL". Bytes
// that are not printable ASCII become question marks, so the text always has four characters.
void
write_type_code(JsonWriter& json, type_code type)
{
	char text[5];
	for (int i = 0; i < 4; i++) {
		char c = (type >> (24 - 8 * i)) & 0xff;
		text[i] = c >= 0x20 && c < 0x7f ? c : '?';
	}
	text[4] = '\0';
	json.String(text);
}


// Two lower-case digits per byte in memory order, without separators: the bytes 01 and ab give
// "01ab".
void
write_bytes(JsonWriter& json, const uint8* data, int32 size)
{
	OutputText digits;
	for (int32 i = 0; i < size; i++) {
		char pair[3];
		snprintf(pair, sizeof(pair), "%02x", data[i]);
		digits.Append(pair);
	}
	// This buffer is separate from the report's text, which does not learn of a failure here. Null
	// is written in its place, so that shortened digits cannot pass for the whole element.
	json.String(digits.IsComplete() ? digits.String() : NULL);
}


// An element of a type the message knows by name, when its size fits the
// type; anything else is written as its bytes in hexadecimal.
void
write_element(JsonWriter& json, type_code type, const void* data, int32 size)
{
	const uint8* bytes = (const uint8*)data;
	// Each case returns once it has written its value. A break means that the size or the
	// terminator does not fit, and leads to the hexadecimal form below, as an unlisted type does.
	switch (type) {
		case kBoolType:
			if (size != 1)
				break;
			json.Bool(bytes[0] != 0);
			return;
		case kInt8Type:
			if (size != 1)
				break;
			json.Integer((int8)bytes[0]);
			return;
		case kInt16Type:
		case kInt32Type:
		case kInt64Type:
		{
			int32 expected = type == kInt16Type ? 2
				: type == kInt32Type ? 4 : 8;
			if (size != expected)
				break;
			int64 value = 0;
			memcpy(&value, data, size);
			// sign-extend the narrower values
			int32 shift = 64 - 8 * size;
			// The value's top bit is moved to bit 63 and back, which copies it into the upper
			// bits. Two bytes holding 0xfffe are shifted by 48 and come out as -2; for eight bytes
			// the shift is 0. The left shift is done unsigned, so that no negative number is
			// shifted left.
			json.Integer((int64)((uint64)value << shift) >> shift);
			return;
		}
		case kStringType:
			// The last byte has to be NUL, as String reads up to a terminator and would otherwise
			// run past the element. An earlier NUL ends the text there.
			if (size < 1 || bytes[size - 1] != '\0')
				break;
			json.String((const char*)data);
			return;
	}
	write_bytes(json, bytes, size);
}


void
write_boot_volume_message(JsonWriter& json, const kernel_args& args)
{
	// Written before the message is examined, so that a missing volume and a message that cannot
	// be read both give the member with the value null.
	json.Key("boot_volume_message");
	KMessage message;
	if (args.boot_volume == NULL
		|| message.SetTo((const void*)args.boot_volume, args.boot_volume_size)
			!= STATUS_OK) {
		json.Null();
		return;
	}

	json.BeginArray();
	KMessageField field;
	while (message.GetNextField(&field) == STATUS_OK) {
		json.BeginObject(JsonWriter::kOneLine);
		json.Key("name");
		json.String(field.Name());
		json.Key("type");
		write_type_code(json, field.TypeCode());
		json.Key("values");
		json.BeginArray(JsonWriter::kOneLine);
		// An element without data is left out with no placeholder, so a position in "values"
		// matches the element's index only while none is missing.
		for (int32 i = 0; i < field.CountElements(); i++) {
			int32 size;
			const void* data = field.ElementAt(i, &size);
			if (data != NULL)
				write_element(json, field.TypeCode(), data, size);
		}
		json.EndArray();
		json.EndObject();
	}
	json.EndArray();
}


// Two keys occur on both levels with different content: inside "kernel_args", "kernel_image" and
// "driver_settings" are bare addresses, while here they hold the image's details and the settings'
// texts.
void
build_report(OutputText& text)
{
	JsonWriter json(text);
	json.BeginObject();
	write_kernel_args(json, gKernelArgs);
	json.Key("kernel_image");
	write_image(json, gKernelArgs.kernel_image);
	write_modules(json, gKernelArgs);
	write_driver_settings(json, gKernelArgs);
	write_boot_volume_message(json, gKernelArgs);
	write_safe_mode(json, gKernelArgs);
	json.EndObject();
	json.EndDocument();
}

}	// namespace


// A later call replaces the destination of an earlier one. The earlier file is closed but stays
// behind, emptied by its opening.
int
kernel_args_report_open(const char* path)
{
	if (sReportFd >= 0 && sReportFd != HOST_STDOUT)
		host_close(sReportFd);
	sReportPath = path;
	if (strcmp(path, "-") == 0) {
		sReportFd = HOST_STDOUT;
		return HOST_EXIT_SUCCESS;
	}
	// Opening truncates, so an existing report is lost even when the boot never gets as far as
	// writing a new one.
	int fd = host_open(path, HOST_O_WRONLY | HOST_O_CREAT | HOST_O_TRUNC,
		0644);
	if (fd < 0) {
		host_report_failure("--report", path, host_error_to_status(fd));
		// The former descriptor is closed by now; -1 keeps kernel_args_report_write from using it.
		sReportFd = -1;
		return HOST_EXIT_FAILURE;
	}
	sReportFd = fd;
	return HOST_EXIT_SUCCESS;
}


bool
kernel_args_report_on_standard_output()
{
	return sReportFd == HOST_STDOUT;
}


int
kernel_args_report_write()
{
	if (sReportFd < 0)
		return HOST_EXIT_SUCCESS;

	// The whole document is built in memory before any byte is written, so running out of memory
	// while building leaves the file empty, not holding half a document.
	OutputText text;
	build_report(text);
	if (sReportFd == HOST_STDOUT)
		return host_write_result("boot", text.String(), text.Length(),
			text.IsComplete());

	if (!text.IsComplete()) {
		host_report_failure("--report", sReportPath, STATUS_NO_MEMORY);
		return HOST_EXIT_FAILURE;
	}
	int result = host_write_all(sReportFd, text.String(), text.Length());
	if (result < 0) {
		host_report_failure("--report", sReportPath,
			host_error_to_status(result));
		return HOST_EXIT_FAILURE;
	}
	return HOST_EXIT_SUCCESS;
}
