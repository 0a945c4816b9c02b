// The serial line on the simulated firmware: its serial protocol, and the
// 8250 UART when there is none. The serial state lives on from test to
// test (a UART once made stays), so the tests run in the order of a boot:
// firmware protocol, refused protocol, UART, hand-off.

#include <stdio.h>
#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <efi/debug_uart.h>
#include <efi/efi_platform.h>
#include <efi/serial.h>
#include <generic/debug_log.h>

#include "simulated_firmware.h"
#include "test.h"

namespace {

// An 8250 whose registers are recorded instead of being ports; its line
// status reports a busy transmitter for the first reads.
class RecordingUART : public DebugUART8250 {
public:
	RecordingUART()
		:
		DebugUART8250(0x3f8, 1843200),
		fWriteCount(0),
		fBusyReads(0)
	{
		memset(fRegisters, 0, sizeof(fRegisters));
	}

	struct Write {
		int reg;
		uint8 value;
	};

	Write fWrites[64];
	int fWriteCount;
	int fBusyReads;

protected:
	virtual void Out8(int reg, uint8 value)
	{
		if (fWriteCount < 64)
			fWrites[fWriteCount++] = { reg, value };
		fRegisters[reg] = value;
	}

	virtual uint8 In8(int reg)
	{
		if (reg != 5)
			return fRegisters[reg];
		if (fBusyReads > 0) {
			fBusyReads--;
			return 0;
		}
		return 0x60;
	}

private:
	uint8 fRegisters[8];
};

RecordingUART sRecordingUART;


void
start_with_serial(bool hasSerial, EFI_STATUS setAttributesStatus)
{
	firmware_reset();
	gFirmware.hasSerial = hasSerial;
	gFirmware.setAttributesStatus = setAttributesStatus;
	serial_init();
	serial_enable();
}


bool
serial_output_is(const char* text)
{
	return gFirmware.serialLength == strlen(text)
		&& memcmp(gFirmware.serialOutput, text, gFirmware.serialLength) == 0;
}

}	// namespace


TEST(EFISerial, FirmwareProtocol)
{
	start_with_serial(true, EFI_SUCCESS);

	const SimulatedSerialAttributes& attributes = gFirmware.serialAttributes;
	EXPECT_EQ(attributes.calls, 1);
	EXPECT_EQ(attributes.baudRate, 115200ULL);
	EXPECT_EQ(attributes.receiveFifoDepth, 0U);
	EXPECT_EQ(attributes.timeout, 0U);
	EXPECT_EQ(attributes.parity, NoParity);
	EXPECT_EQ(attributes.dataBits, 8);
	EXPECT_EQ(attributes.stopBits, OneStopBit);
	EXPECT_TRUE(gUART == NULL);

	dprintf("line %d\n", 1);
	EXPECT_TRUE(serial_output_is("line 1\r\n"));
}


TEST(EFISerial, LineEnds)
{
	struct Case {
		const char* name;
		const char* text;
		const char* sent;
	};
	const Case kCases[] = {
		{ "newline", "a\nb\n", "a\r\nb\r\n" },
		{ "CR LF", "a\r\nb\r\n", "a\r\nb\r\n" },
		{ "lone CR dropped", "a\rb", "ab" },
		{ "empty lines", "\n\n", "\r\n\r\n" },
	};
	for (const Case& c : kCases) {
		test_set_context("%s", c.name);
		start_with_serial(true, EFI_SUCCESS);
		serial_puts(c.text, strlen(c.text));
		EXPECT_TRUE(serial_output_is(c.sent));
	}

	// longer than the firmware is handed at once, with a line end at
	// every position around the boundary
	for (size_t end = 250; end < 262; end++) {
		test_set_context("a line end at %zu", end);
		start_with_serial(true, EFI_SUCCESS);
		char text[600];
		char sent[700];
		size_t sentLength = 0;
		for (size_t i = 0; i < sizeof(text); i++) {
			bool lineEnd = i == end || i == 2 * end;
			text[i] = lineEnd ? '\n' : (char)('a' + i % 26);
			if (lineEnd)
				sent[sentLength++] = '\r';
			sent[sentLength++] = text[i];
		}
		serial_puts(text, sizeof(text));
		ASSERT_EQ(gFirmware.serialLength, sentLength);
		EXPECT_MEMEQ(gFirmware.serialOutput, sent, sentLength);
	}
	test_clear_context();
}


TEST(EFISerial, DisabledSendsNothing)
{
	start_with_serial(true, EFI_SUCCESS);
	serial_disable();
	size_t logged = debug_log_position();
	dprintf("quiet\n");
	EXPECT_EQ(gFirmware.serialLength, 0UL);
	EXPECT_EQ(debug_log_position(), logged + 6);

	serial_enable();
	serial_putc('x');
	EXPECT_TRUE(serial_output_is("x"));
}


// A protocol that refuses the settings is not used, and no UART replaces
// it: the log stays in memory only.
TEST(EFISerial, RefusedSettingsLeaveNoSerialLine)
{
	start_with_serial(true, EFI_DEVICE_ERROR);
	EXPECT_EQ(gFirmware.serialAttributes.calls, 1);
	dprintf("lost\n");
	EXPECT_EQ(gFirmware.serialLength, 0UL);
	EXPECT_TRUE(gUART == NULL);
}


TEST(EFISerial, UARTWithoutFirmwareProtocol)
{
	firmware_reset();
	memset(gKernelArgs.serial_ports, 0xff, sizeof(gKernelArgs.serial_ports));
	serial_init();
	ASSERT_TRUE(gUART != NULL);
	EXPECT_EQ(gUART->Base(), 0x3f8UL);
	EXPECT_EQ(gUART->Clock(), 1843200LL);
	EXPECT_TRUE(gUART->Enabled());
	EXPECT_EQ(gKernelArgs.serial_ports[0], 0x3f8);
	EXPECT_EQ(gKernelArgs.serial_ports[1], 0);
	EXPECT_EQ(gKernelArgs.serial_ports[2], 0);
	EXPECT_EQ(gKernelArgs.serial_ports[3], 0);

	// the same UART stays, now one that records its registers
	DebugUART* made = gUART;
	serial_init();
	EXPECT_TRUE(gUART == made);
	gUART = &sRecordingUART;
	serial_enable();

	const RecordingUART::Write kProgramming[] = {
		{ 3, 0x03 },	// 8 data bits, no parity, 1 stop bit
		{ 1, 0x00 },	// no interrupts
		{ 2, 0x00 },	// no FIFO
		{ 4, 0x03 },	// DTR, RTS
		{ 3, 0x83 },	// divisor latch
		{ 0, 0x01 },	// 1843200 / (16 * 115200)
		{ 1, 0x00 },
		{ 3, 0x03 },
	};
	ASSERT_EQ(sRecordingUART.fWriteCount, 8);
	for (int i = 0; i < 8; i++) {
		test_set_context("write %d", i);
		EXPECT_EQ(sRecordingUART.fWrites[i].reg, kProgramming[i].reg);
		EXPECT_EQ(sRecordingUART.fWrites[i].value, kProgramming[i].value);
	}
	test_clear_context();
	EXPECT_TRUE(sRecordingUART.Enabled());

	sRecordingUART.fWriteCount = 0;
	sRecordingUART.fBusyReads = 3;
	dprintf("hi\n");
	ASSERT_EQ(sRecordingUART.fWriteCount, 4);
	EXPECT_EQ(sRecordingUART.fBusyReads, 0);
	const char kSent[] = "hi\r\n";
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(sRecordingUART.fWrites[i].reg, 0);
		EXPECT_EQ(sRecordingUART.fWrites[i].value, (uint8)kSent[i]);
	}
}


// Registers above the port space are bytes in memory.
TEST(EFISerial, MemoryMappedUART)
{
	uint8 registers[8];
	memset(registers, 0, sizeof(registers));
	DebugUART8250 uart((addr_t)registers, 1843200);

	uart.InitPort(9600);
	EXPECT_EQ(registers[0], 12);
	EXPECT_EQ(registers[1], 0);
	EXPECT_EQ(registers[2], 0);
	EXPECT_EQ(registers[3], 0x03);
	EXPECT_EQ(registers[4], 0x03);

	registers[5] = 0x40;
	EXPECT_EQ(uart.PutChar('x'), 0);
	EXPECT_EQ(registers[0], 'x');
	EXPECT_EQ(uart.GetChar(false), -1);
	registers[5] |= 0x01;
	registers[0] = 'k';
	EXPECT_EQ(uart.GetChar(false), 'k');
	EXPECT_EQ(uart.GetChar(true), 'k');
}


// After the hand-off the firmware is not asked any more: the UART carries
// the log, and the console streams are gone.
TEST(EFISerial, HandoffLeavesTheFirmware)
{
	firmware_reset();
	gFirmware.hasSerial = true;
	console_init();
	ASSERT_TRUE(stdout != NULL && stderr != NULL);
	serial_kernel_handoff();
	EXPECT_TRUE(stdout == NULL);
	EXPECT_TRUE(stderr == NULL);

	gFirmware.eventsLength = 0;
	serial_init();
	EXPECT_EQ(firmware_event_index("LocateProtocol"), -1);
	serial_enable();
	sRecordingUART.fWriteCount = 0;
	dprintf("k\n");
	EXPECT_EQ(gFirmware.serialLength, 0UL);
	EXPECT_EQ(sRecordingUART.fWriteCount, 3);
}
