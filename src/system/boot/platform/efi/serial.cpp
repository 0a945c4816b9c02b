// The serial line of the debug log. While the firmware runs, its serial I/O
// protocol is used when it has one; otherwise, and after the firmware is
// left, the 8250 UART at the PC's first serial port.

#include "serial.h"

#include <stdio.h>
#include <string.h>

#include <boot/kernel_args.h>
#include <generic/debug_log.h>

#include "debug_uart.h"
#include "efi_platform.h"
#include "uefi/protocols/serial_io.h"

static const addr_t kUARTPort = 0x3f8;
static const int64 kUARTClock = 1843200;
static const uint32 kBaudRate = 115200;
static const uint8 kDataBits = 8;
// bytes handed to the firmware at once
static const size_t kChunkSize = 256;

static EFI_GUID sSerialIOProtocolGUID = EFI_SERIAL_IO_PROTOCOL_GUID;

static bool sSerialEnabled = false;
static bool sEFIAvailable = true;
static EFI_SERIAL_IO_PROTOCOL* sEFISerialIO = NULL;

DebugUART* gUART = NULL;


// Returns whether the firmware has a serial protocol; a protocol that
// refuses the line settings is not used, and then no UART is either.
static bool
init_firmware_serial()
{
	EFI_SERIAL_IO_PROTOCOL* serial = NULL;
	if (kBootServices->LocateProtocol(&sSerialIOProtocolGUID, NULL,
			(void**)&serial) != EFI_SUCCESS || serial == NULL) {
		sEFISerialIO = NULL;
		return false;
	}
	// receive FIFO depth and time-out 0: the port's defaults
	EFI_STATUS status = serial->SetAttributes(serial, kBaudRate, 0, 0,
		NoParity, kDataBits, OneStopBit);
	sEFISerialIO = status == EFI_SUCCESS ? serial : NULL;
	return true;
}


void
serial_init()
{
	if (sEFIAvailable && init_firmware_serial())
		return;

	if (gUART == NULL) {
		gUART = arch_get_uart_8250(kUARTPort, kUARTClock);
		memset(gKernelArgs.serial_ports, 0, sizeof(gKernelArgs.serial_ports));
		gKernelArgs.serial_ports[0] = kUARTPort;
	}
	gUART->InitEarly();
}


void
serial_enable()
{
	sSerialEnabled = true;
	if (gUART != NULL)
		gUART->InitPort(kBaudRate);
}


void
serial_disable()
{
	sSerialEnabled = false;
}


// From here on no firmware service may be called.
void
serial_kernel_handoff()
{
	sEFIAvailable = false;
	sEFISerialIO = NULL;
	stdout = NULL;
	stderr = NULL;
}


void
serial_putc(char c)
{
	if (!sSerialEnabled)
		return;
	if (sEFISerialIO != NULL) {
		UINTN size = 1;
		sEFISerialIO->Write(sEFISerialIO, &size, &c);
	} else if (gUART != NULL)
		gUART->PutChar(c);
}


// Bytes as they are: through the firmware's protocol in one call, since
// each call costs the firmware its own bookkeeping whatever it carries (a
// call that times out drops the rest, as a byte that times out would be
// dropped); through the UART byte by byte.
static void
send(const char* bytes, size_t length)
{
	if (length == 0)
		return;
	if (sEFISerialIO == NULL) {
		for (size_t i = 0; i < length; i++)
			serial_putc(bytes[i]);
		return;
	}
	UINTN size = length;
	sEFISerialIO->Write(sEFISerialIO, &size, (void*)bytes);
}


// Lines go out with CR LF, whichever line ends the text had.
void
serial_puts(const char* text, size_t length)
{
	if (!sSerialEnabled)
		return;
	char chunk[kChunkSize];
	size_t used = 0;
	for (size_t i = 0; i < length; i++) {
		if (text[i] == '\r')
			continue;
		if (used + 2 > sizeof(chunk)) {
			send(chunk, used);
			used = 0;
		}
		if (text[i] == '\n')
			chunk[used++] = '\r';
		chunk[used++] = text[i];
	}
	send(chunk, used);
}
