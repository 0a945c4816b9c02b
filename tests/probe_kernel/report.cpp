// The report as one JSON document on a single line, in the schema of
// docs/kernel-args-report.md for the members the kernel reads. Addresses
// are strings of hexadecimal digits ("0xffffffff80000000"), as 64-bit
// values do not survive JSON readers that use doubles; sizes and counts
// are numbers.
// Lists and texts of the records are read only within their bounds, so a
// damaged record shows as a short list, never as a hang.

#include "report.h"

#include <boot/preloaded_image.h>

#include "com1.h"

namespace {

// Bounds the list walk, so links that form a loop still end.
const int32 kMaxImages = 64;
const int32 kMaxSettingsFiles = 64;
const size_t kMaxNameLength = 256;


// Sends JSON to COM1 as its methods are called, without building the document in memory. It does
// not track nesting, so callers must pair each Begin with its End and pass a key inside objects
// and none inside arrays. One comma flag serves every depth, since opening clears it and closing
// sets it.
class JsonWriter {
public:
	JsonWriter() : fNeedsComma(false) {}

	void BeginObject(const char* key = NULL) { _Open(key, '{'); }
	void EndObject() { _Close('}'); }
	void BeginArray(const char* key = NULL) { _Open(key, '['); }
	void EndArray() { _Close(']'); }

	void Number(const char* key, uint64 value)
	{
		_Key(key);
		// Enough for the 20 digits of the largest 64-bit value.
		char digits[24];
		size_t length = 0;
		do {
			// Digits come out lowest first, so they fill the buffer from its end: for 42, '2' goes
			// to index 23 and '4' to 22, and two bytes are sent from index 22. The do loop makes 0
			// print as one digit.
			digits[sizeof(digits) - ++length] = '0' + value % 10;
			value /= 10;
		} while (value != 0);
		com1_write(digits + sizeof(digits) - length, length);
	}

	void Address(const char* key, uint64 value)
	{
		_Key(key);
		// The opening quote and "0x" take three bytes and the digits 16, which gives the 19
		// written; the closing quote is sent separately.
		char text[20] = "\"0x";
		// Starts at the top four bits (shift 60) and ends at the lowest (shift 0), so leading
		// zeros are kept and the width is fixed.
		for (int i = 0; i < 16; i++)
			text[3 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xf];
		com1_write(text, 19);
		com1_puts("\"");
	}

	// A pointer: null is JSON's null.
	void Pointer(const char* key, uint64 value)
	{
		// String() with a null text writes the key and null.
		if (value == 0)
			String(key, NULL, 0);
		else
			Address(key, value);
	}

	void Boolean(const char* key, bool value)
	{
		_Key(key);
		com1_puts(value ? "true" : "false");
	}

	// At most length bytes, up to a NUL; null is JSON's null.
	void String(const char* key, const char* text, size_t length)
	{
		_Key(key);
		if (text == NULL)
			com1_puts("null");
		else
			_Quoted(text, length);
	}

private:
	// Comes before every value and opening bracket. In an array of two, the first element finds
	// the flag cleared by _Open() and writes no comma, the second finds it set here and writes
	// one.
	void _Key(const char* key)
	{
		if (fNeedsComma)
			com1_puts(",");
		fNeedsComma = true;
		if (key != NULL) {
			_Quoted(key, kMaxNameLength);
			com1_puts(":");
		}
	}

	void _Quoted(const char* text, size_t length)
	{
		com1_puts("\"");
		// The limit is tested before the byte is read, so a text that fills its field without a
		// NUL is not read past its end. The cast keeps bytes from 0x80 on positive for the
		// comparisons in _Character().
		for (size_t i = 0; i < length && text[i] != '\0'; i++)
			_Character((uint8)text[i]);
		com1_puts("\"");
	}

	void _Open(const char* key, char bracket)
	{
		_Key(key);
		com1_write(&bracket, 1);
		// Has to follow _Key(), which sets the flag; otherwise the first member would get a comma
		// in front.
		fNeedsComma = false;
	}

	void _Close(char bracket)
	{
		com1_write(&bracket, 1);
		// The closed object or array is itself a member of the one around it, so what follows
		// needs a comma.
		fNeedsComma = true;
	}

	void _Character(uint8 c)
	{
		if (c == '"' || c == '\\') {
			char escaped[2] = { '\\', (char)c };
			com1_write(escaped, 2);
		} else if (c < 0x20 || c >= 0x7f) {
			char escaped[6] = { '\\', 'u', '0', '0',
				"0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 0xf] };
			com1_write(escaped, 6);
		} else
			com1_write((const char*)&c, 1);
	}

	bool fNeedsComma;
};


void
write_range(JsonWriter& json, const char* key, const addr_range& range)
{
	json.BeginObject(key);
	json.Address("start", range.start);
	json.Number("size", range.size);
	json.EndObject();
}


// A list of the record with its count field before it.
void
write_ranges(JsonWriter& json, const char* countKey, const char* key,
	const addr_range* ranges, uint32 count, uint32 capacity)
{
	// The count is written as the record has it, while the list stops at the capacity, so a count
	// that is too large remains visible.
	json.Number(countKey, count);
	json.BeginArray(key);
	for (uint32 i = 0; i < count && i < capacity; i++)
		write_range(json, NULL, ranges[i]);
	json.EndArray();
}


void
write_frame_buffer(JsonWriter& json, const frame_buffer_info& frameBuffer)
{
	// The members are written whether or not enabled is set.
	json.BeginObject("frame_buffer");
	json.Address("base", frameBuffer.base);
	json.Number("size", frameBuffer.size);
	json.Number("bytes_per_row", frameBuffer.bytes_per_row);
	json.Number("width", frameBuffer.width);
	json.Number("height", frameBuffer.height);
	json.Number("depth", frameBuffer.depth);
	json.Boolean("enabled", frameBuffer.enabled);
	json.EndObject();
}


void
write_region(JsonWriter& json, const char* key, const elf_region& region)
{
	json.BeginObject(key);
	json.Address("start", region.start);
	json.Number("size", region.size);
	// Written as a 64-bit pattern, so a negative difference would appear with leading f digits.
	json.Address("delta", region.delta);
	json.EndObject();
}


void
write_image(JsonWriter& json, const char* key, const preloaded_image* image)
{
	// Writing null instead of nothing keeps the member, or the element's place in the module
	// array. The class has to be known before the cast to the 64-bit layout.
	if (image == NULL || image->elf_class != ELFCLASS64) {
		json.String(key, NULL, 0);
		return;
	}
	const preloaded_elf64_image* elfImage
		= (const preloaded_elf64_image*)image;
	json.BeginObject(key);
	json.String("name", image->name, kMaxNameLength);
	json.Address("entry", elfImage->elf_header.e_entry);
	write_region(json, "text_region", elfImage->text_region);
	write_region(json, "data_region", elfImage->data_region);
	write_range(json, "dynamic_section", image->dynamic_section);
	json.Number("symbol_count", image->symbol_count);
	json.Number("symbol_strings_size", image->symbol_strings_size);
	json.Number("inode", image->inode);
	json.EndObject();
}


void
write_kernel_args(JsonWriter& json, const kernel_args* args)
{
	json.BeginObject("kernel_args");
	json.Number("kernel_args_size", args->kernel_args_size);
	json.Number("version", args->version);
	write_ranges(json, "num_physical_memory_ranges", "physical_memory_range",
		args->physical_memory_range, args->num_physical_memory_ranges,
		MAX_PHYSICAL_MEMORY_RANGE);
	write_ranges(json, "num_physical_allocated_ranges",
		"physical_allocated_range", args->physical_allocated_range,
		args->num_physical_allocated_ranges, MAX_PHYSICAL_ALLOCATED_RANGE);
	write_ranges(json, "num_virtual_allocated_ranges",
		"virtual_allocated_range", args->virtual_allocated_range,
		args->num_virtual_allocated_ranges, MAX_VIRTUAL_ALLOCATED_RANGE);
	write_ranges(json, "num_kernel_args_ranges", "kernel_args_range",
		args->kernel_args_range, args->num_kernel_args_ranges,
		MAX_KERNEL_ARGS_RANGE);
	json.Number("ignored_physical_memory", args->ignored_physical_memory);
	// The stacks are address ranges too, so the shared helper writes them, with cpu_count as the
	// count of the list.
	write_ranges(json, "cpu_count", "cpu_kernel_stacks",
		args->cpu_kernel_stacks, args->cpu_count, SMP_MAX_CPUS);
	// The cast limits the value to 32 bits before Number() widens it to 64.
	json.Number("boot_volume_size", (uint32)args->boot_volume_size);
	write_frame_buffer(json, args->frame_buffer);
	// Written as null when absent, as is microcode below; debug_log goes through Address(), where
	// 0 shows as sixteen zero digits.
	json.Pointer("edid_data", args->edid_data.Get());
	json.Address("debug_log", args->debug_log.Get());
	json.Number("debug_log_size", args->debug_log_size);
	json.Boolean("debug_syslog_enabled", args->debug_syslog_enabled);
	json.Address("page_root_physical", args->page_root_physical);
	json.Address("page_root_virtual", args->page_root_virtual);
	json.Address("kernel_virtual_end", args->kernel_virtual_end);
	json.Pointer("microcode", args->microcode.Get());
	json.Number("microcode_size", args->microcode_size);
	json.EndObject();
}


void
write_modules(JsonWriter& json, const kernel_args* args)
{
	json.BeginArray("modules");
	const preloaded_image* image = args->preloaded_images;
	// Same walk and limit as in check_kernel_area(), so the modules listed are those whose mapping
	// was checked.
	for (int32 i = 0; image != NULL && i < kMaxImages; i++) {
		write_image(json, NULL, image);
		image = image->next;
	}
	json.EndArray();
}


void
write_driver_settings(JsonWriter& json, const kernel_args* args)
{
	json.BeginArray("driver_settings");
	const driver_settings_file* file = args->driver_settings;
	for (int32 i = 0; file != NULL && i < kMaxSettingsFiles; i++) {
		json.BeginObject();
		// The field's own size is the limit here, not kMaxNameLength.
		json.String("name", file->name, sizeof(file->name));
		json.Number("size", file->size);
		// The text ends at a NUL or after size bytes, whichever comes first, so it can be shorter
		// than the size reported before it.
		json.String("text", file->buffer, file->size);
		json.EndObject();
		file = file->next;
	}
	json.EndArray();
}


void
write_checks(JsonWriter& json, const self_checks& checks)
{
	json.BeginObject("checks");
	json.Boolean("relative_relocation", checks.relative);
	json.Boolean("absolute_relocation", checks.absolute);
	json.Boolean("global_data_relocation", checks.global_data);
	json.Boolean("jump_slot_relocation", checks.jump_slot);
	json.Boolean("pc_relative_relocation", checks.pc_relative);
	json.Boolean("zero_filled_data", checks.zero_filled);
	json.EndObject();
}

// The registers as the kernel found them, and the checks of what the
// hand-off promises.
void
write_machine_state(JsonWriter& json, const machine_state* state)
{
	// A null state still yields the member, with null as its value, so readers find the key in
	// either case.
	if (state == NULL) {
		json.String("machine", NULL, 0);
		return;
	}
	const probe_entry_registers& entry = state->entry;
	json.BeginObject("machine");
	// The raw values go out along with the results below, so a failed check can be traced to the
	// register that caused it.
	json.Address("cr0", state->cr0);
	json.Address("cr3", state->cr3);
	json.Address("cr4", state->cr4);
	json.Address("efer", state->efer);
	json.Number("gdt_limit", state->gdtLimit);
	json.Address("gdt_base", state->gdtBase);
	json.BeginArray("gdt");
	for (int i = 0; i < 6; i++)
		json.Address(NULL, state->gdt[i]);
	json.EndArray();
	// Selectors are written in decimal, unlike the control registers: a selector of 0x10 would
	// read 16.
	json.Number("cs", entry.cs);
	json.Number("ss", entry.ss);
	json.Number("ds", entry.ds);
	json.Number("es", entry.es);
	json.Number("fs", entry.fs);
	json.Number("gs", entry.gs);
	json.Address("rflags", entry.rflags);
	json.Address("rsp", entry.rsp);
	json.Address("rbp", entry.rbp);
	json.Address("rdi", entry.rdi);
	json.Number("rsi", entry.rsi);
	json.Address("mapped_limit", state->mappedLimit);
	json.Number("kernel_pages_checked", state->kernelPagesChecked);
	json.Number("log_bytes", state->logBytes);
	json.BeginObject("checks");
	json.Boolean("control_registers", state->controlRegisters);
	json.Boolean("descriptor_table", state->descriptorTable);
	json.Boolean("selectors", state->selectors);
	json.Boolean("flags", state->flags);
	json.Boolean("stack", state->stack);
	json.Boolean("arguments", state->arguments);
	json.Boolean("physical_map", state->physicalMap);
	json.Boolean("kernel_area", state->kernelArea);
	json.Boolean("unmapped_gap", state->unmappedGap);
	json.Boolean("log", state->log);
	json.EndObject();
	json.EndObject();
}


// Each processor the kernel arguments count, as it arrived.
void
write_processors(JsonWriter& json, const processors_state* state)
{
	if (state == NULL) {
		json.String("processors", NULL, 0);
		return;
	}
	json.BeginObject("processors");
	json.Number("count", state->count);
	json.Number("unexpected", state->unexpected);
	json.Number("strays", state->strays);
	json.Number("waited_cycles", state->waitedCycles);
	json.BeginArray("cpus");
	// count above is written unlimited, but the list ends at the 64 entries of the array.
	for (uint32 i = 0; i < state->count && i < SMP_MAX_CPUS; i++) {
		const processor_check& cpu = state->cpu[i];
		json.BeginObject();
		json.Number("index", i);
		json.Number("arrivals", cpu.arrivals);
		json.Number("apic_id", cpu.apicId);
		// Only RSP is kept for each processor; its other registers show through the three results
		// that follow.
		json.Address("rsp", cpu.rsp);
		json.Boolean("stack", cpu.stack);
		json.Boolean("identity", cpu.identity);
		json.Boolean("arguments", cpu.arguments);
		json.EndObject();
	}
	json.EndArray();
	json.Boolean("passed", state->passed);
	json.EndObject();
}

}	// namespace


void
write_report(const kernel_args* args, const self_checks& checks,
	const machine_state* machine, const processors_state* processors,
	bool passed)
{
	// The writer starts with its flag clear, so no comma precedes the outermost brace.
	JsonWriter json;
	json.BeginObject();
	write_kernel_args(json, args);
	write_image(json, "kernel_image", args->kernel_image);
	write_modules(json, args);
	write_driver_settings(json, args);
	write_checks(json, checks);
	write_machine_state(json, machine);
	write_processors(json, processors);
	// Written last, so a report cut off on the way lacks the overall result.
	json.Boolean("passed", passed);
	json.EndObject();
	// Newlines inside texts are escaped, so this is the one raw line break and marks the end of
	// the report.
	com1_puts("\n");
}
