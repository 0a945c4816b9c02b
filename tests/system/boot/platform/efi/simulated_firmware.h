#ifndef KELVO_TEST_SIMULATED_FIRMWARE_H
#define KELVO_TEST_SIMULATED_FIRMWARE_H

// A simulated firmware for the EFI platform's tests: a system table whose
// services work on the host process and record what the loader asks of
// them. Pages come from anonymous mappings below 2 GiB (or at the address
// asked for), the text output records every OutputString call, the keyboard
// plays a script, and Stall records its calls. In a child of EXPECT_PANIC,
// Stall ends the process like a panic does on the host; its message is the
// screen's text, then "[stall N, serial N, log N]" (the stall's
// microseconds, the bytes sent on the serial line and the log's length),
// a newline and the recorded calls.

#include <efi/uefi/protocols/apple_set_os.h>
#include <efi/uefi/protocols/block_io.h>
#include <efi/uefi/protocols/edid_active.h>
#include <efi/uefi/protocols/graphics_output.h>
#include <efi/uefi/protocols/serial_io.h>
#include <efi/uefi/system_table.h>

#define SIMULATED_MAX_MODES 8
#define SIMULATED_MAX_PIECES 4096
#define SIMULATED_MAX_PIECE_LENGTH 640
#define SIMULATED_MAX_KEYS 16
#define SIMULATED_MAX_STALLS 64
#define SIMULATED_MAX_BLOCK_DEVICES 16
#define SIMULATED_MAX_CONFIGURATION_TABLES 8
#define SIMULATED_MAX_ALLOCATIONS 1024
#define SIMULATED_MAX_MEMORY_MAP 16384
#define SIMULATED_MAX_GRAPHICS_MODES 16

// ResetSystem ends the process with this plus the reset type when it was
// called with EFI_SUCCESS and no data, and with SIMULATED_BAD_RESET
// otherwise.
#define SIMULATED_RESET_EXIT_BASE 100
#define SIMULATED_BAD_RESET 99

// status answers QueryMode; a SetMode of the mode answers setModeStatus and
// changes the current mode only with EFI_SUCCESS.
struct SimulatedMode {
	UINTN columns;
	UINTN rows;
	EFI_STATUS status;
	EFI_STATUS setModeStatus;
};

// One answer of ReadKeyStroke; the key counts only with EFI_SUCCESS.
struct SimulatedKey {
	EFI_STATUS status;
	UINT16 scanCode;
	CHAR16 character;
};

struct SimulatedAllocation {
	EFI_PHYSICAL_ADDRESS address;
	UINTN pages;
	EFI_ALLOCATE_TYPE type;
	EFI_MEMORY_TYPE memoryType;
};

struct SimulatedSerialAttributes {
	int32 calls;
	UINT64 baudRate;
	UINT32 receiveFifoDepth;
	UINT32 timeout;
	EFI_PARITY_TYPE parity;
	UINT8 dataBits;
	EFI_STOP_BITS_TYPE stopBits;
};

// One handle with the block I/O protocol, over bytes of the test's (blocks
// beyond them read as zeroes). The medium's fields are the test's to change.
// HandleProtocol answers handleStatus; ReadBlocks refuses what the firmware
// refuses (another MediaId, no medium, a size that is not whole blocks, a
// buffer that misses IoAlign, blocks past LastBlock) and fails with EFI_DEVICE_ERROR when the blocks
// read include failBlock while failReads is set.
struct SimulatedBlockDevice {
	EFI_BLOCK_IO_PROTOCOL protocol;
	EFI_BLOCK_IO_MEDIA media;
	const uint8* data;
	size_t dataSize;
	EFI_STATUS handleStatus;
	bool failReads;
	EFI_LBA failBlock;
	int32 readCount;
	VOID* lastBuffer;		// that of the last read
};

// One mode of the graphics output protocol. QueryMode answers queryStatus,
// or a copy of info with infoSize (0: the record's size) as its size, to be
// given back with FreePool. SetMode answers setModeStatus and, with
// EFI_SUCCESS, makes the mode current with a frame buffer of
// frameBufferSize bytes (0: PixelsPerScanLine x VerticalResolution x 4)
// that ends where an inaccessible page begins, so that a write beyond it
// ends the test.
struct SimulatedGraphicsMode {
	EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;
	UINTN infoSize;
	EFI_STATUS queryStatus;
	EFI_STATUS setModeStatus;
	UINTN frameBufferSize;
};

struct SimulatedFirmware {
	// text output
	SimulatedMode modes[SIMULATED_MAX_MODES];
	CHAR16 pieces[SIMULATED_MAX_PIECES][SIMULATED_MAX_PIECE_LENGTH];
	int32 pieceCount;
	char screen[16384];		// low bytes of the text since the last Reset
	size_t screenLength;

	// keyboard
	SimulatedKey keys[SIMULATED_MAX_KEYS];
	int32 keyCount;
	int32 nextKey;
	int32 waitCount;

	UINTN stalls[SIMULATED_MAX_STALLS];
	int32 stallCount;

	// memory
	bool failAllocations;
	SimulatedAllocation allocations[SIMULATED_MAX_ALLOCATIONS];
	int32 allocationCount;

	// the memory map GetMemoryMap returns (descriptorSize bytes apart) and
	// its key, which every allocation and release changes; ExitBootServices
	// refuses a stale key, and refuses exitRefusals more calls besides as if
	// the map had just changed. After a successful exit every boot service
	// ends the test.
	uint8 memoryMap[SIMULATED_MAX_MEMORY_MAP];
	UINTN memoryMapSize;
	UINTN descriptorSize;
	UINTN mapKey;
	int32 exitRefusals;
	int32 exitCalls;
	bool exited;
	// what SetVirtualAddressMap was given
	int32 virtualMapCalls;
	uint8 virtualMap[SIMULATED_MAX_MEMORY_MAP];
	UINTN virtualMapSize;
	UINTN virtualMapDescriptorSize;

	// called by ResetSystem before the process ends with the reset's code
	void (*beforeReset)();

	// serial I/O protocol
	bool hasSerial;
	EFI_STATUS setAttributesStatus;
	SimulatedSerialAttributes serialAttributes;
	char serialOutput[131072];
	size_t serialLength;

	// Apple's set-OS protocol, when hasAppleSetOS: its Version, and what
	// each call answers; the calls are recorded with their texts
	bool hasAppleSetOS;
	UINT64 appleSetOSVersion;
	EFI_STATUS setOsVersionStatus;
	EFI_STATUS setOsVendorStatus;

	// graphics output protocol, when hasGraphics (firmware_set_graphics_modes)
	bool hasGraphics;
	SimulatedGraphicsMode graphicsModes[SIMULATED_MAX_GRAPHICS_MODES];
	int32 graphicsModeCount;
	int32 queryModeCalls;
	int32 modeInfoHeld;		// QueryMode records not given back yet

	// EDID active protocol, when hasEdid
	bool hasEdid;
	EFI_EDID_ACTIVE_PROTOCOL edid;

	// block I/O handles, in the order LocateHandle lists them; the first
	// LocateHandle of a search answers locateSizeStatus when it is set
	SimulatedBlockDevice blockDevices[SIMULATED_MAX_BLOCK_DEVICES];
	int32 blockDeviceCount;
	EFI_STATUS locateSizeStatus;

	// the system table's configuration table
	EFI_CONFIGURATION_TABLE configurationTables[
		SIMULATED_MAX_CONFIGURATION_TABLES];

	// the calls in order, one line each ("SetMode 2", "Stall 100000", ...)
	char events[65536];
	size_t eventsLength;
};

extern SimulatedFirmware gFirmware;

// Starts over: fresh tables with one 80x25 text mode, no keys, no serial
// protocol, nothing recorded. Stores the tables in kImage, kSystemTable,
// kBootServices and kRuntimeServices as efi_main would.
void firmware_reset();

EFI_HANDLE firmware_image_handle();
EFI_SYSTEM_TABLE* firmware_system_table();

void firmware_set_modes(const SimulatedMode* modes, int32 count);
void firmware_set_keys(const SimulatedKey* keys, int32 count);

// Records an event of the test's own among the calls.
void firmware_record(const char* event);

// Offset of the first recorded call that starts with the text, or -1.
int32 firmware_event_index(const char* event);

// Whether the recorded OutputString call equals the text, byte for
// character.
bool firmware_piece_is(int32 index, const char* text);

// The map of count entries, descriptorSize bytes apart (the bytes beyond
// an entry's 40 are zero).
void firmware_set_memory_map(const efi_memory_descriptor* entries,
	int32 count, UINTN descriptorSize);

// A block device of size bytes over data (not copied), with a medium
// present, not removable, not a partition, of blockSize-byte blocks.
SimulatedBlockDevice* firmware_add_block_device(const uint8* data,
	size_t size, uint32 blockSize);

// The graphics output protocol with these modes (MaxMode count), mode 0
// current.
void firmware_set_graphics_modes(const SimulatedGraphicsMode* modes,
	int32 count);
// The protocol's mode record, for the test to change (MaxMode, say).
EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* firmware_graphics_mode();

// Appends an entry to the configuration table.
void firmware_add_configuration_table(const EFI_GUID& guid, void* table);

// Zeroed memory below 2 GiB that stays for the rest of the test, as the
// firmware's own tables do (32-bit table addresses reach it).
void* firmware_low_memory(size_t size);

// The recorded allocation that starts at address, or null.
SimulatedAllocation* firmware_find_allocation(EFI_PHYSICAL_ADDRESS address);

#endif
