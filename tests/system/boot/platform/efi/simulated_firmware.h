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

#include <efi/uefi/protocols/serial_io.h>
#include <efi/uefi/system_table.h>

#define SIMULATED_MAX_MODES 8
#define SIMULATED_MAX_PIECES 64
#define SIMULATED_MAX_PIECE_LENGTH 640
#define SIMULATED_MAX_KEYS 16
#define SIMULATED_MAX_STALLS 64
#define SIMULATED_MAX_ALLOCATIONS 64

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

	// serial I/O protocol
	bool hasSerial;
	EFI_STATUS setAttributesStatus;
	SimulatedSerialAttributes serialAttributes;
	char serialOutput[131072];
	size_t serialLength;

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

// The recorded allocation that starts at address, or null.
SimulatedAllocation* firmware_find_allocation(EFI_PHYSICAL_ADDRESS address);

#endif
