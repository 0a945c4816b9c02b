// The syslog ring buffer and the hand-over of the log at the kernel start.

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <efi/debug.h>
#include <efi/efi_platform.h>
#include <efi/syslog_buffer.h>
#include <generic/debug_log.h>

#include "heap_setup.h"
#include "simulated_firmware.h"
#include "test.h"


// Writes wrap at the end of the data; a full buffer drops the rest.
TEST(EFISyslogRing, WrapsAndDropsWhenFull)
{
	static uint8 memory[SYSLOG_RING_HEADER_SIZE + 8];
	EXPECT_TRUE(syslog_ring_create(memory, SYSLOG_RING_HEADER_SIZE) == NULL);
	syslog_ring_buffer* ring = syslog_ring_create(memory, sizeof(memory));
	ASSERT_TRUE(ring != NULL);
	EXPECT_EQ(ring->header.size, 8);

	EXPECT_EQ(syslog_ring_write(ring, "abcdef", 6), 6UL);
	// as the kernel would after reading four bytes
	ring->header.first = 4;
	ring->header.in = 2;
	EXPECT_EQ(syslog_ring_write(ring, "123456789", 9), 6UL);
	EXPECT_EQ(ring->header.in, 8);
	EXPECT_MEMEQ(ring->data, "3456ef12", 8);
	EXPECT_EQ(syslog_ring_write(ring, "x", 1), 0UL);
	EXPECT_MEMEQ(ring->data, "3456ef12", 8);
}


// Run in children: the redirection of the log stays for good.
TEST(EFISyslogRing, HandOver)
{
	firmware_reset();
	console_init();
	ensure_heap();
	dprintf("before the hand-over\n");

	// the ring buffer starts with the log, and later lines follow it
	EXPECT_PANIC((gKernelArgs.debug_syslog_enabled = true, debug_cleanup(),
		dprintf("after\n"),
		panic("%s", ((syslog_ring_buffer*)gKernelArgs.debug_log.Pointer())
			->data + debug_log_position() - 21)),
		"before the hand-over\r\nafter\r\n");
	EXPECT_PANIC((gKernelArgs.debug_syslog_enabled = true, debug_cleanup(),
		panic("%d %u", (int)(gKernelArgs.debug_log_size
			== 0x100000 - SYSLOG_RING_HEADER_SIZE),
			(unsigned)firmware_find_allocation(
				(addr_t)gKernelArgs.debug_log.Pointer())->pages)),
		"1 256");

	// syslog off: a flat copy of exactly the log so far
	EXPECT_PANIC((gKernelArgs.debug_syslog_enabled = false, debug_cleanup(),
		panic("%d %d", (int)(gKernelArgs.debug_log_size
			== debug_log_position()), memcmp(gKernelArgs.debug_log.Pointer(),
			platform_debug_get_log_buffer(NULL), debug_log_position()))),
		"1 0");

	// no ring buffer: the syslog is switched off, the copy is handed over
	EXPECT_PANIC((gFirmware.failAllocations = true,
		gKernelArgs.debug_syslog_enabled = true, debug_cleanup(),
		panic("%d", (int)gKernelArgs.debug_syslog_enabled)), "0");
}
