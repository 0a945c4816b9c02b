#ifndef KELVO_BOOT_PLATFORM_H
#define KELVO_BOOT_PLATFORM_H

// The operations the platform-independent loader needs from the machine.
// Every platform (the EFI application and the host process) implements all
// of them.

#include <boot/stage2_args.h>
#include <system/defs.h>
#include <util/DoublyLinkedList.h>

class BootVolume;
class Menu;
class MenuItem;
class Node;
class PartitionList;
typedef DoublyLinkedList<Node> NodeList;

// boot option bits, set from the keys held at start
#define BOOT_OPTION_MENU 1
#define BOOT_OPTION_DEBUG_OUTPUT 2

// start-up and hand-off
uint32 platform_boot_options();
// The result is for the platform's own tests: booting goes on either way.
status_code platform_init_video();
void platform_switch_to_logo();
void platform_switch_to_text_mode();
status_code platform_load_ucode(BootVolume& volume);
void platform_cleanup_devices();
status_code platform_start_kernel();
void platform_exit() __attribute__((noreturn));

// memory
status_code platform_init_heap(stage2_args* args, void** base, void** top);
void platform_release_heap(stage2_args* args, void* base);
status_code platform_allocate_region(void** address, size_t size,
	uint8 protection, bool exactAddress);
status_code platform_free_region(void* address, size_t size);
status_code platform_bootloader_address_to_kernel_address(void* address,
	uint64* result);
status_code platform_kernel_address_to_bootloader_address(uint64 address,
	void** result);

// devices
status_code platform_add_boot_device(stage2_args* args, NodeList* devicesList);
// bootPartitions gets the partitions of bootDevice among partitions to try
// first; they stay in partitions as well.
status_code platform_get_boot_partitions(stage2_args* args, Node* bootDevice,
	NodeList* partitions, PartitionList* bootPartitions);
status_code platform_add_block_devices(stage2_args* args,
	NodeList* devicesList);
status_code platform_register_boot_device(Node* device);

// text user interface
void platform_add_menus(Menu* menu);
void platform_run_menu(Menu* menu);
void platform_update_menu_item(Menu* menu, MenuItem* item);
size_t platform_get_user_input_text(Menu* menu, MenuItem* item, char* buffer,
	size_t bufferSize);
char* platform_debug_get_log_buffer(size_t* size);

int console_wait_for_key();

// the clock
struct platform_time {
	uint16 year;
	uint8 month;			// 1 to 12
	uint8 day;				// 1 to 31
	uint8 hour;
	uint8 minute;
	uint8 second;
	uint32 nanosecond;
};

// The date and time of the machine's clock (the firmware's clock on EFI,
// the system clock in UTC on the host); STATUS_UNSUPPORTED, or the clock's
// failure, where there is none.
status_code platform_get_current_time(platform_time* time);

// diagnostics
extern "C" void dprintf(const char* format, ...)
	__attribute__((format(printf, 1, 2)));
extern "C" void panic(const char* format, ...)
	__attribute__((format(printf, 1, 2), noreturn));

#endif
