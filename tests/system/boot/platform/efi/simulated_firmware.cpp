// The simulated firmware of the EFI platform's tests.

#include "simulated_firmware.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <efi/efi_platform.h>
#include <generic/debug_log.h>
#include <host/process.h>

// Plays the firmware's side of EFI inside a host process: the service tables and protocols the
// loader calls are filled with functions that take their answers from gFirmware and leave there
// what was asked of them. A test calls firmware_reset() first, which clears that state and points
// the loader's globals at the tables, then shapes the machine through the setters or the fields of
// gFirmware, and runs loader code. Many calls also append a line to one event log, so a test can
// check their order with firmware_event_index(). Misuse that a status could hide ends the process
// through fail().
SimulatedFirmware gFirmware;

namespace {

// Linux's MAP_32BIT: firmware memory of a small machine lies low, and far
// below the 512 GiB the loader can hand to the kernel.
const int kMapBelow2GB = 0x40;

EFI_SYSTEM_TABLE sSystemTable;
EFI_BOOT_SERVICES sBootServices;
EFI_RUNTIME_SERVICES sRuntimeServices;
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL sTextOutput;
SIMPLE_TEXT_OUTPUT_MODE sTextOutputMode;
EFI_SIMPLE_TEXT_INPUT_PROTOCOL sTextInput;
EFI_SERIAL_IO_PROTOCOL sSerialIO;
EFI_APPLE_SET_OS_PROTOCOL sAppleSetOS;
EFI_GRAPHICS_OUTPUT_PROTOCOL sGraphicsOutput;
EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE sGraphicsOutputMode;
// One slot for a mode number. Queries hand out these copies, and free_pool() recognises a returned
// record by its address lying in this array.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION sModeInfoCopies[
	SIMULATED_MAX_GRAPHICS_MODES];
// The mapping includes the inaccessible page at its end. It is kept outside gFirmware because
// firmware_reset() clears that before it unmaps the old frame buffer.
uint8* sFrameBufferMapping;
size_t sFrameBufferMappingSize;
// Only the addresses of these two count: one is the image handle, the other the keyboard's event.
int sImage;
int sKeyEvent;


// Appends one line to the event log. An event that no longer fits is dropped whole, never cut in
// the middle by the end of the log.
void
record(const char* format, ...)
{
	char line[256];
	va_list args;
	va_start(args, format);
	int length = vsnprintf(line, sizeof(line), format, args);
	va_end(args);
	// vsnprintf() returns the length the full text would have had, not what it stored. A text of
	// 300 characters is cut to 254 here, and the newline makes it 255.
	if (length < 0 || (size_t)length >= sizeof(line) - 1)
		length = sizeof(line) - 2;
	line[length++] = '\n';
	// The comparison keeps at least one byte behind the last event unused, so the log cleared by
	// firmware_reset() still ends in a zero for the strchr() in firmware_event_index().
	if (gFirmware.eventsLength + length >= sizeof(gFirmware.events))
		return;
	memcpy(gFirmware.events + gFirmware.eventsLength, line, length);
	gFirmware.eventsLength += length;
}


// Does not return. Callers depend on that: they index an array or copy into a buffer right after
// the check that calls this.
void
fail(const char* message)
{
	host_write_string(HOST_STDERR, "simulated firmware: ");
	host_write_string(HOST_STDERR, message);
	host_write_string(HOST_STDERR, "\n");
	host_exit(1);
}


// No boot service may be called once the boot services are left.
void
after_exit_fails()
{
	if (gFirmware.exited)
		fail("a boot service was called after ExitBootServices");
}


// text output

EFI_STATUS EFIAPI
text_reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN extended)
{
	record("ConOut.Reset %d", extended);
	// The pieces and their count stay, so the indexes for firmware_piece_is() run on across a
	// console reset.
	gFirmware.screenLength = 0;
	return EFI_SUCCESS;
}


// Keeps the text twice: as one 16 bit piece per call, to check how the loader splits its output,
// and narrowed to char in the running screen text. A full screen buffer drops the rest silently,
// while too many or too long pieces fail the test.
EFI_STATUS EFIAPI
text_output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, CHAR16* string)
{
	if (gFirmware.pieceCount >= SIMULATED_MAX_PIECES)
		fail("too many OutputString calls");
	CHAR16* piece = gFirmware.pieces[gFirmware.pieceCount++];
	size_t length = 0;
	for (; string[length] != 0; length++) {
		// Leaves room for the terminating zero, so a piece holds at most
		// SIMULATED_MAX_PIECE_LENGTH - 1 characters.
		if (length + 1 >= SIMULATED_MAX_PIECE_LENGTH)
			fail("OutputString text too long");
		piece[length] = string[length];
		if (gFirmware.screenLength < sizeof(gFirmware.screen))
			gFirmware.screen[gFirmware.screenLength++] = (char)string[length];
	}
	piece[length] = 0;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
text_query_mode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN mode,
	UINTN* columns, UINTN* rows)
{
	if (mode >= (UINTN)sTextOutputMode.MaxMode)
		return EFI_UNSUPPORTED;
	const SimulatedMode& entry = gFirmware.modes[mode];
	if (entry.status != EFI_SUCCESS)
		return entry.status;
	*columns = entry.columns;
	*rows = entry.rows;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
text_set_mode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN mode)
{
	// Recorded before the checks, so a refused attempt shows in the log too. The current mode
	// changes only on success.
	record("ConOut.SetMode %lu", (unsigned long)mode);
	if (mode >= (UINTN)sTextOutputMode.MaxMode)
		return EFI_UNSUPPORTED;
	if (gFirmware.modes[mode].setModeStatus != EFI_SUCCESS)
		return gFirmware.modes[mode].setModeStatus;
	sTextOutputMode.Mode = mode;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
text_set_attribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN attribute)
{
	record("ConOut.SetAttribute %#lx", (unsigned long)attribute);
	sTextOutputMode.Attribute = attribute;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
text_clear_screen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This)
{
	record("ConOut.ClearScreen");
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
text_set_cursor_position(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN column,
	UINTN row)
{
	record("ConOut.SetCursorPosition %lu %lu", (unsigned long)column,
		(unsigned long)row);
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
text_enable_cursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN visible)
{
	record("ConOut.EnableCursor %d", visible);
	sTextOutputMode.CursorVisible = visible;
	return EFI_SUCCESS;
}


// keyboard

EFI_STATUS EFIAPI
input_read_key(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, EFI_INPUT_KEY* key)
{
	record("ConIn.ReadKeyStroke");
	// An empty queue is the normal "no key yet" answer. A queued entry with an error status is
	// used up like a key but leaves *key unwritten, so a test can place a failure between two
	// keys.
	if (gFirmware.nextKey >= gFirmware.keyCount)
		return EFI_NOT_READY;
	const SimulatedKey& next = gFirmware.keys[gFirmware.nextKey++];
	if (next.status == EFI_SUCCESS) {
		key->ScanCode = next.scanCode;
		key->UnicodeChar = next.character;
	}
	return next.status;
}


// boot services

EFI_STATUS EFIAPI
allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType,
	UINTN pages, EFI_PHYSICAL_ADDRESS* memory)
{
	record("AllocatePages %d %d %lu", type, memoryType, (unsigned long)pages);
	after_exit_fails();
	// Any attempt, even one that fails below, makes the key of an earlier GetMemoryMap stale. A
	// loader that allocates after fetching the map has to fetch it again before ExitBootServices.
	gFirmware.mapKey++;
	if (gFirmware.failAllocations)
		return EFI_OUT_OF_RESOURCES;
	if (pages == 0 || gFirmware.allocationCount >= SIMULATED_MAX_ALLOCATIONS)
		return EFI_INVALID_PARAMETER;

	size_t size = pages * EFI_PAGE_SIZE;
	void* address;
	if (type == AllocateAnyPages) {
		address = host_mmap(NULL, size, HOST_PROT_READ | HOST_PROT_WRITE,
			HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | kMapBelow2GB, -1, 0);
	} else if (type == AllocateMaxAddress) {
		address = host_mmap(NULL, size, HOST_PROT_READ | HOST_PROT_WRITE,
			HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | kMapBelow2GB, -1, 0);
		// The limit is the last usable byte, not the one after it: 0x2000 bytes at 0x10000 end at
		// 0x11fff, so a limit of 0x11fff passes and 0x11ffe does not. No lower place is tried; the
		// pages are given back and the call fails.
		if (address != HOST_MAP_FAILED
			&& (addr_t)address + size - 1 > *memory) {
			host_munmap(address, size);
			return EFI_NOT_FOUND;
		}
	} else if (type == AllocateAddress) {
		void* wanted = (void*)(addr_t)*memory;
		// Without HOST_MAP_FIXED the address is just a hint, and the host picks another place when
		// the range is taken. That counts as not found. Forcing the address would instead replace
		// whatever the test process has mapped there.
		address = host_mmap(wanted, size, HOST_PROT_READ | HOST_PROT_WRITE,
			HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS, -1, 0);
		if (address != HOST_MAP_FAILED && address != wanted) {
			host_munmap(address, size);
			return EFI_NOT_FOUND;
		}
	} else
		return EFI_INVALID_PARAMETER;
	if (address == HOST_MAP_FAILED)
		return EFI_OUT_OF_RESOURCES;

	// free_pages() and firmware_find_allocation() know pages by this record alone.
	gFirmware.allocations[gFirmware.allocationCount++]
		= { (addr_t)address, pages, type, memoryType };
	*memory = (addr_t)address;
	return EFI_SUCCESS;
}


// Like the firmware, only whole allocations can be given back here.
EFI_STATUS EFIAPI
free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN pages)
{
	record("FreePages %lu", (unsigned long)pages);
	after_exit_fails();
	// As with allocating, the key moves on even if the request is refused below.
	gFirmware.mapKey++;
	SimulatedAllocation* allocation = firmware_find_allocation(memory);
	if (allocation == NULL || allocation->pages != pages)
		return EFI_NOT_FOUND;
	// After the unmapping the last record moves into the freed slot. The records are therefore not
	// in order of allocation once something was freed, and a pointer from
	// firmware_find_allocation() may then show another allocation.
	host_munmap((void*)(addr_t)memory, pages * EFI_PAGE_SIZE);
	*allocation = gFirmware.allocations[--gFirmware.allocationCount];
	return EFI_SUCCESS;
}


// Only the keyboard's event is known; waiting without a key left would
// never end.
EFI_STATUS EFIAPI
wait_for_event(UINTN count, EFI_EVENT* events, UINTN* index)
{
	record("WaitForEvent");
	if (count != 1 || events[0] != (EFI_EVENT)&sKeyEvent)
		fail("WaitForEvent for an unknown event");
	if (gFirmware.nextKey >= gFirmware.keyCount)
		fail("WaitForEvent without any key left to press");
	// Waiting does not use up the key; input_read_key() does. A second wait before the read
	// returns at once as well.
	gFirmware.waitCount++;
	*index = 0;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
stall(UINTN microseconds)
{
	record("Stall %lu", (unsigned long)microseconds);
	after_exit_fails();
	// In the child of EXPECT_PANIC the first stall is where the loader shows its panic, so the
	// process ends here. The screen text, a summary line and the event log go to the parent as the
	// panic's message.
	if (gHostPanicCaptureFd >= 0) {
		char summary[128];
		snprintf(summary, sizeof(summary), "[stall %lu, serial %lu, log %lu]",
			(unsigned long)microseconds, (unsigned long)gFirmware.serialLength,
			(unsigned long)debug_log_position());
		host_write_all(gHostPanicCaptureFd, gFirmware.screen,
			gFirmware.screenLength);
		host_write_string(gHostPanicCaptureFd, summary);
		host_write_string(gHostPanicCaptureFd, "\n");
		host_write_all(gHostPanicCaptureFd, gFirmware.events,
			gFirmware.eventsLength);
		host_exit(2);
	}
	// Otherwise no time passes: the delay is noted and the call returns at once. Delays beyond the
	// array's end are not kept.
	if (gFirmware.stallCount < SIMULATED_MAX_STALLS)
		gFirmware.stalls[gFirmware.stallCount++] = microseconds;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
get_memory_map(UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key,
	UINTN* descriptorSize, UINT32* descriptorVersion)
{
	record("GetMemoryMap %lu", (unsigned long)*size);
	after_exit_fails();
	*descriptorSize = gFirmware.descriptorSize;
	*descriptorVersion = 1;
	// The usual first call with a small buffer learns the needed size here. The descriptor size is
	// already set, so the caller can add room for further entries, but it gets no key.
	if (*size < gFirmware.memoryMapSize) {
		*size = gFirmware.memoryMapSize;
		return EFI_BUFFER_TOO_SMALL;
	}
	// The map is the one set by firmware_set_memory_map(); allocations do not change its entries,
	// only the key that goes with it.
	memcpy(map, gFirmware.memoryMap, gFirmware.memoryMapSize);
	*size = gFirmware.memoryMapSize;
	*key = gFirmware.mapKey;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
exit_boot_services(EFI_HANDLE image, UINTN key)
{
	record("ExitBootServices %lu", (unsigned long)key);
	after_exit_fails();
	gFirmware.exitCalls++;
	if (image != &sImage || key != gFirmware.mapKey)
		return EFI_INVALID_PARAMETER;
	// Acts as if the memory map had changed just before the call, so the same key cannot work
	// again. With one refusal and key 5, the first call fails and moves the key to 6; a retry with
	// 5 fails in the check above, and one with 6 succeeds.
	if (gFirmware.exitRefusals > 0) {
		gFirmware.exitRefusals--;
		gFirmware.mapKey++;
		return EFI_INVALID_PARAMETER;
	}
	gFirmware.exited = true;
	return EFI_SUCCESS;
}


// The protocols the simulated machine may have; the call is recorded with
// the protocol's name.
EFI_STATUS EFIAPI
locate_protocol(EFI_GUID* protocol, VOID* registration, VOID** interface)
{
	static const EFI_GUID kSerialIOGUID = EFI_SERIAL_IO_PROTOCOL_GUID;
	static const EFI_GUID kAppleSetOSGUID = EFI_APPLE_SET_OS_PROTOCOL_GUID;
	static const EFI_GUID kGraphicsOutputGUID
		= EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
	static const EFI_GUID kEdidActiveGUID = EFI_EDID_ACTIVE_PROTOCOL_GUID;
	// Copied at each lookup and not in firmware_reset(), so that a test can choose the version
	// after the reset.
	sAppleSetOS.Version = gFirmware.appleSetOSVersion;
	const struct {
		const EFI_GUID* guid;
		const char* name;
		bool present;
		VOID* interface;
	} kProtocols[] = {
		{ &kSerialIOGUID, "serial", gFirmware.hasSerial, &sSerialIO },
		{ &kAppleSetOSGUID, "apple_set_os", gFirmware.hasAppleSetOS,
			&sAppleSetOS },
		{ &kGraphicsOutputGUID, "graphics_output", gFirmware.hasGraphics,
			&sGraphicsOutput },
		{ &kEdidActiveGUID, "edid_active", gFirmware.hasEdid,
			&gFirmware.edid },
	};
	for (const auto& known : kProtocols) {
		if (memcmp(protocol, known.guid, sizeof(EFI_GUID)) != 0)
			continue;
		record("LocateProtocol %s", known.name);
		after_exit_fails();
		// A known but absent protocol is recorded by name all the same, and *interface is left
		// alone.
		if (!known.present)
			return EFI_NOT_FOUND;
		*interface = known.interface;
		return EFI_SUCCESS;
	}
	record("LocateProtocol other");
	after_exit_fails();
	return EFI_NOT_FOUND;
}


// Pool memory is only handed out as the graphics modes' records.
EFI_STATUS EFIAPI
free_pool(VOID* buffer)
{
	record("FreePool");
	after_exit_fails();
	EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info
		= (EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*)buffer;
	if (info < sModeInfoCopies
		|| info >= sModeInfoCopies + SIMULATED_MAX_GRAPHICS_MODES
		|| gFirmware.modeInfoHeld == 0) {
		fail("FreePool of memory the firmware did not hand out");
	}
	// Counts the records still out, so a test can see whether the loader gave back as many as it
	// got.
	gFirmware.modeInfoHeld--;
	return EFI_SUCCESS;
}


// graphics output protocol

EFI_STATUS EFIAPI
graphics_query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 number,
	UINTN* size, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info)
{
	// Queries are counted instead of recorded, so they leave no lines in the event log.
	gFirmware.queryModeCalls++;
	after_exit_fails();
	if (number >= (UINT32)gFirmware.graphicsModeCount)
		return EFI_INVALID_PARAMETER;
	const SimulatedGraphicsMode& mode = gFirmware.graphicsModes[number];
	if (mode.queryStatus != EFI_SUCCESS)
		return mode.queryStatus;
	// The caller gets a copy, so writing to it cannot change the simulated mode. Two queries of
	// one mode return the same address but count as two held records.
	sModeInfoCopies[number] = mode.info;
	*info = &sModeInfoCopies[number];
	*size = mode.infoSize != 0 ? mode.infoSize : sizeof(mode.info);
	gFirmware.modeInfoHeld++;
	return EFI_SUCCESS;
}


// The frame buffer ends where an inaccessible page begins.
void
make_current(UINT32 number)
{
	const SimulatedGraphicsMode& mode = gFirmware.graphicsModes[number];
	UINTN size = mode.frameBufferSize;
	// Zero asks for the natural size at 4 bytes a pixel: 1024 pixels a line and 768 lines give
	// 3145728 bytes. The cast makes the multiplication run in UINTN instead of 32 bits.
	if (size == 0) {
		size = (UINTN)mode.info.PixelsPerScanLine
			* mode.info.VerticalResolution * 4;
	}
	// The previous frame buffer goes away, so a base address kept from before a mode change faults
	// when used.
	if (sFrameBufferMapping != NULL)
		host_munmap(sFrameBufferMapping, sFrameBufferMappingSize);
	size_t pages = (size + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;
	sFrameBufferMappingSize = (pages + 1) * EFI_PAGE_SIZE;
	// The whole range is first reserved without access, then all but its last page is opened in
	// place. HOST_MAP_FIXED is harmless to other mappings here because it replaces part of this
	// reservation. A size of zero skips the second step, as mapping zero bytes would fail.
	sFrameBufferMapping = (uint8*)host_mmap(NULL, sFrameBufferMappingSize, 0,
		HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | kMapBelow2GB, -1, 0);
	if (sFrameBufferMapping == HOST_MAP_FAILED
		|| (pages > 0 && host_mmap(sFrameBufferMapping, pages * EFI_PAGE_SIZE,
			HOST_PROT_READ | HOST_PROT_WRITE,
			HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | HOST_MAP_FIXED, -1, 0)
			== HOST_MAP_FAILED)) {
		fail("no memory for the frame buffer");
	}
	sGraphicsOutputMode.Mode = number;
	sGraphicsOutputMode.Info = &gFirmware.graphicsModes[number].info;
	sGraphicsOutputMode.SizeOfInfo
		= mode.infoSize != 0 ? mode.infoSize : sizeof(mode.info);
	// The buffer is pushed against the inaccessible page, so the first byte past its end faults.
	// With 5000 bytes and 4096 byte pages, two pages are opened and the base lies 3192 bytes into
	// them; it need not be page aligned.
	sGraphicsOutputMode.FrameBufferBase
		= (addr_t)sFrameBufferMapping + pages * EFI_PAGE_SIZE - size;
	sGraphicsOutputMode.FrameBufferSize = size;
}


EFI_STATUS EFIAPI
graphics_set_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 number)
{
	record("GraphicsOutput.SetMode %u", (unsigned)number);
	after_exit_fails();
	if (number >= (UINT32)gFirmware.graphicsModeCount)
		return EFI_UNSUPPORTED;
	// A refusal leaves the current mode and its frame buffer as they were.
	if (gFirmware.graphicsModes[number].setModeStatus != EFI_SUCCESS)
		return gFirmware.graphicsModes[number].setModeStatus;
	make_current(number);
	return EFI_SUCCESS;
}


// Apple's set-OS protocol

EFI_STATUS EFIAPI
apple_set_os_version(const char* version)
{
	record("Apple.SetOsVersion \"%s\"", version);
	return gFirmware.setOsVersionStatus;
}


EFI_STATUS EFIAPI
apple_set_os_vendor(const char* vendor)
{
	record("Apple.SetOsVendor \"%s\"", vendor);
	return gFirmware.setOsVendorStatus;
}


// serial I/O protocol

EFI_STATUS EFIAPI
serial_set_attributes(EFI_SERIAL_IO_PROTOCOL* This, UINT64 baudRate,
	UINT32 receiveFifoDepth, UINT32 timeout, EFI_PARITY_TYPE parity,
	UINT8 dataBits, EFI_STOP_BITS_TYPE stopBits)
{
	record("Serial.SetAttributes");
	SimulatedSerialAttributes& attributes = gFirmware.serialAttributes;
	// Only the last call's settings are kept; the count tells whether there were more. They are
	// stored even when the status is an error, so a test can also check what was refused.
	attributes.calls++;
	attributes.baudRate = baudRate;
	attributes.receiveFifoDepth = receiveFifoDepth;
	attributes.timeout = timeout;
	attributes.parity = parity;
	attributes.dataBits = dataBits;
	attributes.stopBits = stopBits;
	return gFirmware.setAttributesStatus;
}


EFI_STATUS EFIAPI
serial_write(EFI_SERIAL_IO_PROTOCOL* This, UINTN* size, VOID* buffer)
{
	// The output is taken whole or the test fails; a short write is never reported through *size.
	if (gFirmware.serialLength + *size > sizeof(gFirmware.serialOutput))
		fail("too much serial output");
	memcpy(gFirmware.serialOutput + gFirmware.serialLength, buffer, *size);
	gFirmware.serialLength += *size;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
locate_handle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID* key,
	UINTN* size, EFI_HANDLE* buffer)
{
	static const EFI_GUID kBlockIoGUID = EFI_BLOCK_IO_PROTOCOL_GUID;
	record("LocateHandle %d %lu", type, (unsigned long)*size);
	if (type != ByProtocol || key != NULL
		|| memcmp(protocol, &kBlockIoGUID, sizeof(EFI_GUID)) != 0) {
		return EFI_NOT_FOUND;
	}
	// Applies just to the call that asks for the size, so a test can make that first step fail on
	// its own.
	if (*size == 0 && gFirmware.locateSizeStatus != EFI_SUCCESS)
		return gFirmware.locateSizeStatus;
	if (gFirmware.blockDeviceCount == 0)
		return EFI_NOT_FOUND;
	UINTN needed = gFirmware.blockDeviceCount * sizeof(EFI_HANDLE);
	// Sizes are in bytes, not handles: three devices need 24 bytes where a pointer has 8.
	if (*size < needed) {
		*size = needed;
		return EFI_BUFFER_TOO_SMALL;
	}
	for (int32 i = 0; i < gFirmware.blockDeviceCount; i++)
		buffer[i] = &gFirmware.blockDevices[i];
	*size = needed;
	return EFI_SUCCESS;
}


// A handle is its block device.
EFI_STATUS EFIAPI
handle_protocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface)
{
	static const EFI_GUID kBlockIoGUID = EFI_BLOCK_IO_PROTOCOL_GUID;
	record("HandleProtocol");
	SimulatedBlockDevice* device = (SimulatedBlockDevice*)handle;
	// The handle is compared with the array's bounds before anything is read through it, so a
	// foreign handle gets a status instead of a crash.
	if (device < gFirmware.blockDevices
		|| device >= gFirmware.blockDevices + gFirmware.blockDeviceCount
		|| memcmp(protocol, &kBlockIoGUID, sizeof(EFI_GUID)) != 0) {
		return EFI_UNSUPPORTED;
	}
	if (device->handleStatus != EFI_SUCCESS)
		return device->handleStatus;
	*interface = &device->protocol;
	return EFI_SUCCESS;
}


// block I/O protocol

EFI_STATUS EFIAPI
read_blocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32 mediaId, EFI_LBA lba,
	UINTN size, VOID* buffer)
{
	record("ReadBlocks %lu %lu", (unsigned long)lba, (unsigned long)size);
	// The loader passes back the protocol pointer from handle_protocol(). The cast is right only
	// as long as protocol is the first member of SimulatedBlockDevice.
	SimulatedBlockDevice* device = (SimulatedBlockDevice*)This;
	const EFI_BLOCK_IO_MEDIA& media = device->media;
	// Counted before the checks, so refused reads are included.
	device->readCount++;
	device->lastBuffer = buffer;
	if (!media.MediaPresent)
		return EFI_NO_MEDIA;
	if (mediaId != media.MediaId)
		return EFI_MEDIA_CHANGED;
	if (size % media.BlockSize != 0)
		return EFI_BAD_BUFFER_SIZE;
	// An IoAlign of 0 or 1 asks for no alignment.
	if (media.IoAlign > 1 && (UINTN)buffer % media.IoAlign != 0)
		return EFI_INVALID_PARAMETER;
	UINTN blocks = size / media.BlockSize;
	// Subtracting keeps a huge lba or size from wrapping around. With LastBlock 99 and lba 98, two
	// blocks are left: a read of 2 passes and one of 3 is refused.
	if (lba > media.LastBlock || blocks > media.LastBlock + 1 - lba)
		return EFI_INVALID_PARAMETER;
	// One bad block fails every read that covers it, and the buffer stays untouched. A loader that
	// then reads block by block can still get the others.
	if (device->failReads && device->failBlock >= lba
		&& device->failBlock < lba + blocks) {
		return EFI_DEVICE_ERROR;
	}

	size_t start = lba * media.BlockSize;
	// The medium may be larger than its data, and what lies behind the data reads as zeros. With
	// 1000 bytes of data, 512 byte blocks and LastBlock raised to 1, block 1 gets 488 bytes of
	// data and 24 zeros.
	memset(buffer, 0, size);
	if (start < device->dataSize) {
		size_t available = device->dataSize - start;
		memcpy(buffer, device->data + start, size < available ? size : available);
	}
	return EFI_SUCCESS;
}


// runtime services

EFI_STATUS EFIAPI
set_virtual_address_map(UINTN size, UINTN descriptorSize,
	UINT32 descriptorVersion, EFI_MEMORY_DESCRIPTOR* map)
{
	record("SetVirtualAddressMap %lu %lu", (unsigned long)size,
		(unsigned long)descriptorSize);
	if (size > sizeof(gFirmware.virtualMap))
		fail("SetVirtualAddressMap with too large a map");
	// The map is copied for the test to inspect; no address is converted.
	gFirmware.virtualMapCalls++;
	memcpy(gFirmware.virtualMap, map, size);
	gFirmware.virtualMapSize = size;
	gFirmware.virtualMapDescriptorSize = descriptorSize;
	return EFI_SUCCESS;
}


VOID EFIAPI
reset_system(EFI_RESET_TYPE type, EFI_STATUS status, UINTN dataSize,
	VOID* data)
{
	// The exit status is all the parent sees of a reset: either the reset type on top of the base,
	// or the code for a reset with unexpected arguments. beforeReset runs in the process about to
	// end, so what it finds has to leave by other means than memory.
	if (status != EFI_SUCCESS || dataSize != 0 || data != NULL)
		host_exit(SIMULATED_BAD_RESET);
	if (gFirmware.beforeReset != NULL)
		gFirmware.beforeReset();
	host_exit(SIMULATED_RESET_EXIT_BASE + type);
}

}	// namespace


// Makes a fresh machine with one 80 x 25 text mode and no keys, devices or optional protocols. It
// has to come before the setters, since it wipes what they store.
void
firmware_reset()
{
	memset(&gFirmware, 0, sizeof(gFirmware));
	const SimulatedMode kDefaultMode = { 80, 25, EFI_SUCCESS };
	firmware_set_modes(&kDefaultMode, 1);

	memset(&sTextOutputMode, 0, sizeof(sTextOutputMode));
	// Set again because the memset above also cleared the count from firmware_set_modes().
	sTextOutputMode.MaxMode = 1;
	memset(&sTextOutput, 0, sizeof(sTextOutput));
	sTextOutput.Reset = text_reset;
	sTextOutput.OutputString = text_output_string;
	sTextOutput.QueryMode = text_query_mode;
	sTextOutput.SetMode = text_set_mode;
	sTextOutput.SetAttribute = text_set_attribute;
	sTextOutput.ClearScreen = text_clear_screen;
	sTextOutput.SetCursorPosition = text_set_cursor_position;
	sTextOutput.EnableCursor = text_enable_cursor;
	sTextOutput.Mode = &sTextOutputMode;

	memset(&sTextInput, 0, sizeof(sTextInput));
	sTextInput.ReadKeyStroke = input_read_key;
	sTextInput.WaitForKey = &sKeyEvent;

	memset(&sSerialIO, 0, sizeof(sSerialIO));
	sSerialIO.Revision = EFI_SERIAL_IO_PROTOCOL_REVISION;
	sSerialIO.SetAttributes = serial_set_attributes;
	sSerialIO.Write = serial_write;

	memset(&sAppleSetOS, 0, sizeof(sAppleSetOS));
	sAppleSetOS.SetOsVersion = apple_set_os_version;
	sAppleSetOS.SetOsVendor = apple_set_os_vendor;

	memset(&sGraphicsOutput, 0, sizeof(sGraphicsOutput));
	sGraphicsOutput.QueryMode = graphics_query_mode;
	sGraphicsOutput.SetMode = graphics_set_mode;
	sGraphicsOutput.Mode = &sGraphicsOutputMode;
	memset(&sGraphicsOutputMode, 0, sizeof(sGraphicsOutputMode));
	if (sFrameBufferMapping != NULL)
		host_munmap(sFrameBufferMapping, sFrameBufferMappingSize);
	sFrameBufferMapping = NULL;

	// services the loader must not call yet stay null: a call crashes
	memset(&sBootServices, 0, sizeof(sBootServices));
	sBootServices.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
	sBootServices.AllocatePages = allocate_pages;
	sBootServices.FreePages = free_pages;
	sBootServices.WaitForEvent = wait_for_event;
	sBootServices.Stall = stall;
	sBootServices.LocateProtocol = locate_protocol;
	sBootServices.LocateHandle = locate_handle;
	sBootServices.HandleProtocol = handle_protocol;
	sBootServices.FreePool = free_pool;
	sBootServices.GetMemoryMap = get_memory_map;
	sBootServices.ExitBootServices = exit_boot_services;
	gFirmware.descriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);

	memset(&sRuntimeServices, 0, sizeof(sRuntimeServices));
	sRuntimeServices.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
	sRuntimeServices.ResetSystem = reset_system;
	sRuntimeServices.SetVirtualAddressMap = set_virtual_address_map;

	memset(&sSystemTable, 0, sizeof(sSystemTable));
	sSystemTable.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
	sSystemTable.ConIn = &sTextInput;
	sSystemTable.ConOut = &sTextOutput;
	// Both outputs are the same console, so error text lands in the same pieces and screen.
	sSystemTable.StdErr = &sTextOutput;
	sSystemTable.BootServices = &sBootServices;
	sSystemTable.RuntimeServices = &sRuntimeServices;
	sSystemTable.ConfigurationTable = gFirmware.configurationTables;

	// Sets the loader's globals directly, so a test can call single parts of the loader without
	// going through its entry point.
	kImage = firmware_image_handle();
	kSystemTable = &sSystemTable;
	kBootServices = &sBootServices;
	kRuntimeServices = &sRuntimeServices;
}


EFI_HANDLE
firmware_image_handle()
{
	return &sImage;
}


EFI_SYSTEM_TABLE*
firmware_system_table()
{
	return &sSystemTable;
}


// The modes are copied, and the new count hides entries left from a longer list. The current mode
// number is not touched.
void
firmware_set_modes(const SimulatedMode* modes, int32 count)
{
	if (count > SIMULATED_MAX_MODES)
		fail("too many text modes");
	memcpy(gFirmware.modes, modes, count * sizeof(SimulatedMode));
	sTextOutputMode.MaxMode = count;
}


// Replaces the queue and starts it from the front; keys not yet read are lost.
void
firmware_set_keys(const SimulatedKey* keys, int32 count)
{
	if (count > SIMULATED_MAX_KEYS)
		fail("too many keys");
	memcpy(gFirmware.keys, keys, count * sizeof(SimulatedKey));
	gFirmware.keyCount = count;
	gFirmware.nextKey = 0;
}


void
firmware_record(const char* event)
{
	// The "%s" keeps a percent sign in the event from being read as a format.
	record("%s", event);
}


// Returns the byte offset of the first line that starts with the event, or -1. Offsets are good
// for comparing order, not for counting lines. As a prefix is enough, "LocateProtocol" finds any
// lookup, but "Stall 1" also finds "Stall 10". Setting eventsLength to 0 beforehand limits the
// search to later events.
int32
firmware_event_index(const char* event)
{
	size_t length = strlen(event);
	const char* line = gFirmware.events;
	const char* end = gFirmware.events + gFirmware.eventsLength;
	while (line < end) {
		if ((size_t)(end - line) >= length && strncmp(line, event, length) == 0)
			return line - gFirmware.events;
		const char* next = strchr(line, '\n');
		if (next == NULL)
			break;
		line = next + 1;
	}
	return -1;
}


bool
firmware_piece_is(int32 index, const char* text)
{
	if (index < 0 || index >= gFirmware.pieceCount)
		return false;
	const CHAR16* piece = gFirmware.pieces[index];
	size_t i = 0;
	for (; text[i] != '\0'; i++) {
		// The cast stops a char above 0x7f from turning negative: 0xe9 has to match 0x00e9. A
		// piece shorter than the text fails here at its terminating zero, and a longer one fails
		// at the return below.
		if (piece[i] != (uint8)text[i])
			return false;
	}
	return piece[i] == 0;
}


// Finds an allocation by its first address only; an address inside it gives NULL.
SimulatedAllocation*
firmware_find_allocation(EFI_PHYSICAL_ADDRESS address)
{
	for (int32 i = 0; i < gFirmware.allocationCount; i++) {
		if (gFirmware.allocations[i].address == address)
			return &gFirmware.allocations[i];
	}
	return NULL;
}


void
firmware_set_memory_map(const efi_memory_descriptor* entries, int32 count,
	UINTN descriptorSize)
{
	if (descriptorSize < sizeof(efi_memory_descriptor)
		|| count * descriptorSize > sizeof(gFirmware.memoryMap)) {
		fail("memory map does not fit");
	}
	memset(gFirmware.memoryMap, 0, sizeof(gFirmware.memoryMap));
	for (int32 i = 0; i < count; i++) {
		// Entries are laid out descriptorSize apart, with zeros in between, as firmware may use
		// larger descriptors than the struct. At 48 bytes, entry 2 starts at byte 96, so a loader
		// that steps by the struct's own size reads wrong entries.
		memcpy(gFirmware.memoryMap + i * descriptorSize, &entries[i],
			sizeof(efi_memory_descriptor));
	}
	gFirmware.memoryMapSize = count * descriptorSize;
	gFirmware.descriptorSize = descriptorSize;
}


// Keeps the pointer to the data, not a copy, so the data must outlive the device's use. The test
// may change the returned device, for example its media or failing block, until the next
// firmware_reset().
SimulatedBlockDevice*
firmware_add_block_device(const uint8* data, size_t size, uint32 blockSize)
{
	if (gFirmware.blockDeviceCount >= SIMULATED_MAX_BLOCK_DEVICES)
		fail("too many block devices");
	SimulatedBlockDevice* device
		= &gFirmware.blockDevices[gFirmware.blockDeviceCount++];
	memset(device, 0, sizeof(*device));
	device->data = data;
	device->dataSize = size;
	device->media.MediaId = 7;
	device->media.MediaPresent = true;
	device->media.BlockSize = blockSize;
	// The last block's number, not the count: 4096 bytes in blocks of 512 give 7.
	device->media.LastBlock = size / blockSize - 1;
	device->protocol.Revision = 0x00010000;
	device->protocol.Media = &device->media;
	device->protocol.ReadBlocks = read_blocks;
	return device;
}


void
firmware_set_graphics_modes(const SimulatedGraphicsMode* modes, int32 count)
{
	if (count < 1 || count > SIMULATED_MAX_GRAPHICS_MODES)
		fail("a graphics output protocol has 1 to 16 modes here");
	memcpy(gFirmware.graphicsModes, modes, count * sizeof(*modes));
	gFirmware.graphicsModeCount = count;
	gFirmware.hasGraphics = true;
	sGraphicsOutputMode.MaxMode = count;
	// Mode 0 is current at once, so a frame buffer exists before any SetMode. This must follow the
	// copy, as make_current() reads the mode from gFirmware.
	make_current(0);
}


EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE*
firmware_graphics_mode()
{
	return &sGraphicsOutputMode;
}


void
firmware_add_configuration_table(const EFI_GUID& guid, void* table)
{
	// A reference into the system table, so the increment below also makes the new entry visible
	// to the loader.
	UINTN& count = sSystemTable.NumberOfTableEntries;
	if (count >= SIMULATED_MAX_CONFIGURATION_TABLES)
		fail("too many configuration tables");
	gFirmware.configurationTables[count++] = { guid, table };
}


// Gives zeroed memory at a low address for tables a test builds itself. It is not among the
// recorded allocations, so free_pages() does not accept it.
void*
firmware_low_memory(size_t size)
{
	void* memory = host_mmap(NULL, size, HOST_PROT_READ | HOST_PROT_WRITE,
		HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | kMapBelow2GB, -1, 0);
	if (memory == HOST_MAP_FAILED)
		fail("no low memory");
	return memory;
}
