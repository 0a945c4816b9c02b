// The debug options menu: log output options, the logs in the pager, saving
// the previous session's syslog, and options typed in directly.

#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>

#include <boot/console.h>
#include <boot/kernel_args.h>
#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/safe_mode_options.h>
#include <boot/vfs.h>

#include "boot_menus.h"
#include "pager.h"
#include "size_notation.h"
#include "syslog_buffer.h"
#include "syslog_saving.h"

namespace {

// Builds the debug options menu and carries out what its items ask for. add_debug_menu assembles
// it from gKernelArgs and the log buffers, so the items for a previous session's syslog appear
// only when that buffer has readable bytes. When an item is chosen, its hook copies the item's
// mark into gKernelArgs, shows a log in the pager, saves the syslog to the item's volume, or
// appends typed text to the safe mode options. Items that cannot be allocated are left out, and
// the rest of the menu is still built.
const char* const kSaveSyslogHelp = "Currently only FAT32 volumes are "
	"supported. Newly plugged in removable devices are only recognized after "
	"rebooting.";
// Compared with a partition's content_type by strcmp, so it has to match that string exactly, case
// included.
const char* const kFAT32ContentType = "FAT32 Filesystem";


// Lets the pager fetch pieces of the ring buffer by offset through Peek. It keeps only a
// reference, so the ring buffer object must outlive it.
class SyslogTextSource : public PagerTextSource {
public:
	SyslogTextSource(const SyslogRingBuffer& syslog) : fSyslog(syslog) {}

	virtual size_t BytesAvailable() const { return fSyslog.Readable(); }
	virtual size_t Read(size_t offset, void* buffer, size_t size) const
		{ return fSyslog.Peek(offset, buffer, size); }

private:
	const SyslogRingBuffer& fSyslog;
};


bool
debug_menu_toggle_debug_syslog(Menu* menu, MenuItem* item)
{
	gKernelArgs.debug_syslog_enabled = item->IsMarked();
	return true;
}


bool
debug_menu_toggle_previous_debug_syslog(Menu* menu, MenuItem* item)
{
	gKernelArgs.save_previous_syslog = item->IsMarked() ? 1 : 0;
	return true;
}


bool
debug_menu_display_current_log(Menu* menu, MenuItem* item)
{
	size_t capacity;
	const char* log = platform_debug_get_log_buffer(&capacity);
	if (log == NULL)
		return true;
	// strnlen stops at the buffer's capacity, so a log that fills it without a terminating zero is
	// not read past its end.
	pager(MemoryTextSource(log, strnlen(log, capacity)));
	return true;
}


bool
debug_menu_display_previous_syslog(Menu* menu, MenuItem* item)
{
	if (gKernelArgs.debug_log == NULL)
		return true;
	// The text source refers to this local, which lives until the pager returns.
	SyslogRingBuffer syslog = SyslogRingBuffer::Previous();
	pager(SyslogTextSource(syslog));
	return true;
}


bool
debug_menu_save_previous_syslog(Menu* menu, MenuItem* item)
{
	console_clear_screen();
	// The item's data is the volume that add_save_syslog_item attached to it.
	save_syslog((Directory*)item->Data(), SyslogRingBuffer::Previous());
	printf("\nPress any key to continue\n");
	// Keeps the text on the screen until the user has read it.
	console_wait_for_key();
	return true;
}


bool
debug_menu_add_advanced_option(Menu* menu, MenuItem* item)
{
	char buffer[256];
	size_t length = platform_get_user_input_text(menu, item, buffer,
		sizeof(buffer));
	// Empty input leaves the options buffer alone. A failed append is only logged, and the menu
	// carries on.
	if (length > 0
		&& !safe_mode_append_advanced_option(safe_mode_options_buffer(),
			buffer)) {
		dprintf("debug_menu_add_advanced_option(): failed to append option "
			"to buffer\n");
	}
	return true;
}


// Adds an entry that triggers target instead of holding a choice. Callers must expect null when no
// item was added; target may be null for an entry that only informs.
MenuItem*
add_action_item(Menu* menu, const char* label, menu_item_hook target,
	const char* helpText)
{
	MenuItem* item = add_menu_item(menu, new(std::nothrow) MenuItem(label));
	if (item != NULL) {
		item->SetType(ITEM_TYPE_NO_CHOICE);
		item->SetTarget(target);
		item->SetHelpText(helpText);
	}
	return item;
}


// "Name (FAT32 Filesystem, offset 1 MB, size 33 MB)"
void
add_save_syslog_item(Menu* menu, Directory* volume,
	boot::Partition* partition)
{
	char name[256];
	// A volume whose name cannot be read is still offered, labelled "unnamed".
	if (volume->GetName(name, sizeof(name)) != STATUS_OK)
		strlcpy(name, "unnamed", sizeof(name));
	char offset[SIZE_NOTATION_LENGTH];
	char size[SIZE_NOTATION_LENGTH];
	size_to_string(partition->offset, offset, sizeof(offset));
	size_to_string(partition->size, size, sizeof(size));
	char label[256];
	// The name alone may take 255 characters, so a long one can push the rest out; snprintf then
	// cuts the label to 255 characters and still terminates it.
	snprintf(label, sizeof(label), "%s (%s, offset %s, size %s)", name,
		partition->content_type, offset, size);

	MenuItem* item = add_action_item(menu, label,
		debug_menu_save_previous_syslog, kSaveSyslogHelp);
	if (item != NULL)
		item->SetData(volume);
}


// Only FAT32 volumes can be written.
bool
add_fat32_volume_item(Menu* menu, Directory* volume)
{
	boot::Partition* partition;
	// The content type can be null, which strcmp must not be given, so the order of these tests
	// matters.
	if (gRoot->GetPartitionFor(volume, &partition) != STATUS_OK
		|| partition->content_type == NULL
		|| strcmp(partition->content_type, kFAT32ContentType) != 0) {
		return false;
	}
	add_save_syslog_item(menu, volume, partition);
	return true;
}


// Offers an entry for each volume that add_fat32_volume_item accepts, or a single disabled one
// when it accepts none. Null means the menu itself could not be allocated. The caller has to
// attach the result to an item or delete it.
Menu*
add_save_debug_syslog_menu()
{
	Menu* menu = new(std::nothrow) Menu(MENU_TYPE_STANDARD,
		"Save syslog to volume ...");
	if (menu == NULL)
		return NULL;

	if (add_items_for_volumes(menu, add_fat32_volume_item) == 0) {
		MenuItem* item = add_action_item(menu, "No supported volumes found",
			NULL, kSaveSyslogHelp);
		if (item != NULL)
			item->SetEnabled(false);
	}

	menu->AddSeparatorItem();
	MenuItem* back = add_menu_item(menu,
		new(std::nothrow) MenuItem("Return to debug menu"));
	if (back != NULL)
		back->SetHelpText(kSaveSyslogHelp);
	return menu;
}


// separated says that a separator already precedes this group, as it does when the item for the
// current log was added; another one would double it. If the save menu cannot be built, the
// display item stays.
void
add_previous_syslog_items(Menu* menu, bool separated)
{
	if (!separated)
		menu->AddSeparatorItem();
	add_action_item(menu, "Display syslog from previous session",
		debug_menu_display_previous_syslog,
		"Displays the syslog from the previous Kelvo session.");

	Menu* saveMenu = add_save_debug_syslog_menu();
	if (saveMenu == NULL)
		return;
	MenuItem* item = add_menu_item(menu, new(std::nothrow)
		MenuItem("Save syslog from previous session", saveMenu));
	if (item == NULL) {
		delete saveMenu;
		return;
	}
	item->SetHelpText("Saves the syslog from the previous Kelvo session to "
		"disk. Currently only FAT32 volumes are supported.");
}

}	// namespace


Menu*
add_debug_menu()
{
	Menu* menu = new(std::nothrow) Menu(MENU_TYPE_STANDARD, "Debug Options");
	if (menu == NULL)
		return NULL;

	// debug_log is tested first, so the ring buffer is examined only when there is a log. An empty
	// one counts as no previous syslog.
	bool previousSyslog = gKernelArgs.debug_log != NULL
		&& SyslogRingBuffer::Previous().Readable() > 0;

	add_option_item(menu, "Enable serial debug output",
		SAFE_MODE_OPTION_SERIAL_DEBUG_OUTPUT,
		"Turns on forwarding the syslog output to the serial interface "
		"(default: 115200, 8N1).");
	add_option_item(menu, "Enable on screen debug output",
		SAFE_MODE_OPTION_DEBUG_SCREEN,
		"Displays debug output on screen while the system is booting, "
		"instead of the normal boot logo.");
	add_option_item(menu, "Disable on screen paging",
		SAFE_MODE_OPTION_DISABLE_ONSCREEN_PAGING,
		"Disables paging when on screen debug output is enabled.");
	// No option name is given because this setting lives in gKernelArgs, not among the safe mode
	// options. Its mark and hook are therefore set by hand, as for the next item.
	MenuItem* item = add_option_item(menu, "Enable debug syslog", NULL,
		"Enables a special in-memory syslog buffer for this session that the "
		"boot loader will be able to access after rebooting.");
	if (item != NULL) {
		item->SetMarked(gKernelArgs.debug_syslog_enabled);
		item->SetTarget(debug_menu_toggle_debug_syslog);
	}
	if (previousSyslog) {
		item = add_option_item(menu,
			"Save syslog from previous session during boot", NULL,
			"Saves the syslog from the previous Kelvo session to "
			"/var/log/previous_syslog when booting.");
		if (item != NULL) {
			item->SetMarked(gKernelArgs.save_previous_syslog != 0);
			item->SetTarget(debug_menu_toggle_previous_debug_syslog);
		}
	}

	// Only the existence of the buffer matters here, so no capacity is asked for.
	bool hasLog = platform_debug_get_log_buffer(NULL) != NULL;
	if (hasLog) {
		menu->AddSeparatorItem();
		add_action_item(menu, "Display current boot loader log",
			debug_menu_display_current_log,
			"Displays the debug info the boot loader has logged.");
	}
	if (previousSyslog)
		add_previous_syslog_items(menu, hasLog);

	menu->AddSeparatorItem();
	add_action_item(menu, "Add advanced debug option",
		debug_menu_add_advanced_option,
		"Allows advanced debugging options to be entered directly.");
	menu->AddSeparatorItem();
	add_menu_item(menu, new(std::nothrow) MenuItem("Return to main menu"));
	return menu;
}
