// The menu of boot volumes, each with its package states when it has more
// than one.

#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boot/boot_volume.h>
#include <boot/loader.h>
#include <boot/package_volume_info.h>
#include <boot/path_blocklist.h>
#include <boot/vfs.h>
#include <util/KMessage.h>

#include "boot_menus.h"

namespace {

// Lists the bootable volumes and points the shared boot volume record at what the user picks. A
// volume with several package states gets a submenu, whose items carry the volume, its package
// info and one state; any other volume is itself the choice. Both hooks do nothing when the pick
// is already in use. Otherwise they empty the blocklist, whose paths were chosen for the previous
// system, set the record, pass the resulting status to the continue item and note in gBootVolume
// that the user has chosen.
class BootVolumeMenuItem : public MenuItem {
public:
	BootVolumeMenuItem(const char* volumeName)
		:
		MenuItem(volumeName),
		fStateName(NULL)
	{
	}

	virtual ~BootVolumeMenuItem()
	{
		free(fStateName);
	}

	// The choice text of the menu names the state when it is an older one.
	void UpdateStateName(PackageVolumeState* state)
	{
		free(fStateName);
		fStateName = NULL;
		// A volume "Data" with an older state displayed as "X" becomes "Data (X)"; the buffer cuts
		// longer texts at 127 characters. A state without a name leaves fStateName null, and so
		// does a failed strdup(); the plain label is then the choice text.
		if (state != NULL && state->Name() != NULL && Label() != NULL) {
			char name[128];
			snprintf(name, sizeof(name), "%s (%s)", Label(),
				state->DisplayName());
			fStateName = strdup(name);
		}
		if (OwnerMenu() != NULL)
			OwnerMenu()->SetChoiceText(fStateName != NULL ? fStateName : Label());
	}

private:
	char* fStateName;
};


class PackageVolumeStateMenuItem : public MenuItem {
public:
	PackageVolumeStateMenuItem(const char* label, PackageVolumeInfo* volumeInfo,
		PackageVolumeState* volumeState)
		:
		MenuItem(label),
		fVolumeInfo(volumeInfo),
		fVolumeState(volumeState)
	{
		// The state belongs to the info's list, so this reference is what keeps fVolumeState valid
		// after new_state_menu() has released its own.
		fVolumeInfo->AcquireReference();
	}

	virtual ~PackageVolumeStateMenuItem()
	{
		fVolumeInfo->ReleaseReference();
	}

	PackageVolumeInfo* VolumeInfo() const { return fVolumeInfo; }
	PackageVolumeState* VolumeState() const { return fVolumeState; }

private:
	PackageVolumeInfo* fVolumeInfo;
	PackageVolumeState* fVolumeState;
};


const char* const kRescanHelp = "Please insert a Kelvo CD-ROM or attach a "
	"USB disk - depending on your system, you can then boot from there.";


void
set_user_selected()
{
	bool selected = true;
	gBootVolume.SetData("user selected", kBoolType, &selected, sizeof(selected));
}


bool
user_menu_boot_volume(Menu* menu, MenuItem* item)
{
	BootVolume& bootVolume = menu_boot_volume();
	Directory* volume = (Directory*)item->Data();
	// Choosing the current volume again keeps the blocklist and the chosen marks. After a failed
	// SetTo() the record has no root, so picking the same volume then tries it again.
	if (volume == bootVolume.RootDirectory())
		return true;

	menu_path_blocklist().MakeEmpty();
	update_continue_booting_menu_item(bootVolume.SetTo(volume));
	set_user_selected();
	return true;
}


bool
user_menu_boot_volume_state(Menu* menu, MenuItem* _item)
{
	PackageVolumeStateMenuItem* item
		= static_cast<PackageVolumeStateMenuItem*>(_item);
	BootVolume& bootVolume = menu_boot_volume();
	if (bootVolume.RootDirectory() != NULL
		&& bootVolume.GetPackageVolumeState() == item->VolumeState()) {
		return true;
	}

	BootVolumeMenuItem* volumeItem
		= static_cast<BootVolumeMenuItem*>(menu->SuperItem());
	if (volumeItem != NULL) {
		// The choice was made one menu further down, so the volume's item is marked from here.
		// UpdateStateName() comes last because it sets the final choice text.
		volumeItem->SetMarked(true);
		volumeItem->Select(true);
		volumeItem->UpdateStateName(item->VolumeState());
	}

	menu_path_blocklist().MakeEmpty();
	// SetTo() drops the record's old references first; the info passed here survives that because
	// the item holds a reference to it.
	update_continue_booting_menu_item(bootVolume.SetTo(
		(Directory*)item->Data(), item->VolumeInfo(), item->VolumeState()));
	set_user_selected();
	return true;
}


// The volume's package information with a reference for the caller, and the
// state it boots; null for an unpackaged volume.
PackageVolumeInfo*
get_package_info(Directory* volume, PackageVolumeState*& selectedState)
{
	BootVolume& bootVolume = menu_boot_volume();
	PackageVolumeInfo* info;
	// The record's own info is used for the current volume, so that its state pointers can be
	// compared with the record's state. A newly loaded info would have state objects of its own,
	// and none would match.
	if (volume == bootVolume.RootDirectory()) {
		info = bootVolume.GetPackageVolumeInfo();
		selectedState = bootVolume.GetPackageVolumeState();
		if (info != NULL)
			info->AcquireReference();
		return info;
	}

	info = new(std::nothrow) PackageVolumeInfo;
	if (info == NULL)
		return NULL;
	if (info->SetTo(volume, "system/packages") != STATUS_OK) {
		info->ReleaseReference();
		return NULL;
	}
	// The same default that BootVolume takes when it is given no state.
	selectedState = info->States().Head();
	return info;
}


// The states of the volume as a choice menu, or null when it has only one.
Menu*
new_state_menu(Directory* volume, BootVolumeMenuItem* volumeItem)
{
	PackageVolumeState* selectedState = NULL;
	PackageVolumeInfo* info = get_package_info(volume, selectedState);
	if (info == NULL)
		return NULL;

	Menu* menu = NULL;
	// If the old states cannot be loaded, no menu is made and the volume is offered without a
	// choice of states.
	if (info->LoadOldStates() == STATUS_OK)
		menu = new(std::nothrow) Menu(MENU_TYPE_CHOICE,
			"Select package activation state");
	bool isBootVolume = volume == menu_boot_volume().RootDirectory();
	const PackageVolumeInfo::StateList& states = info->States();
	for (PackageVolumeState* state = states.Head();
			menu != NULL && state != NULL; state = states.GetNext(state)) {
		MenuItem* item = add_menu_item(menu, new(std::nothrow)
			PackageVolumeStateMenuItem(state->DisplayName(), info, state));
		if (item == NULL)
			continue;
		item->SetData(volume);
		item->SetTarget(user_menu_boot_volume_state);
		if (state == selectedState) {
			item->SetMarked(true);
			item->Select(true);
			// The name goes into the choice text of the volume menu, which all volumes share, so
			// only the current boot volume may set it.
			if (isBootVolume)
				volumeItem->UpdateStateName(state);
		}
	}
	// Each state item has its own reference by now; if there are none, the info is freed here and
	// its states with it.
	info->ReleaseReference();

	// Two states make two items and the menu stays. With one item or none it is deleted, and
	// add_volume_item() makes the volume itself the choice.
	if (menu != NULL && menu->CountItems() <= 1) {
		delete menu;
		return NULL;
	}
	return menu;
}


void
add_volume_item(Menu* menu, Directory* volume, const char* name)
{
	BootVolumeMenuItem* item = new(std::nothrow) BootVolumeMenuItem(name);
	// In the menu before anything else is set, because UpdateStateName() reaches the choice text
	// through OwnerMenu().
	if (add_menu_item(menu, item) == NULL)
		return;

	// marked first, so that the state's name stays the choice text
	if (volume == menu_boot_volume().RootDirectory()) {
		item->SetMarked(true);
		item->Select(true);
	}

	if (Menu* stateMenu = new_state_menu(volume, item)) {
		item->SetSubmenu(stateMenu);
		item->SetHelpText("Enter to choose a different state to boot");
		return;
	}
	// Only a volume without a state menu gets the data and the hook; otherwise the state items
	// carry them.
	item->SetData(volume);
	item->SetTarget(user_menu_boot_volume);
}


bool
add_bootable_volume_item(Menu* menu, Directory* volume)
{
	char name[256];
	if (volume->GetName(name, sizeof(name)) != STATUS_OK)
		return false;
	// The volume already in use is listed without the test, while the others have to pass
	// is_bootable().
	if (volume != menu_boot_volume().RootDirectory() && !is_bootable(volume))
		return false;
	add_volume_item(menu, volume, name);
	return true;
}


bool
booted_from_image()
{
	const void* data;
	int32 size;
	// A missing value counts as false, and the size is checked before the single byte is read.
	return gBootVolume.FindData("booted from image", kBoolType, &data, &size)
			== STATUS_OK
		&& size == 1 && *(const uint8*)data != 0;
}

}	// namespace


Menu*
add_boot_volume_menu()
{
	Menu* menu = new(std::nothrow) Menu(MENU_TYPE_CHOICE,
		"Select Boot Volume/State");
	if (menu == NULL)
		return NULL;

	int32 count = add_items_for_volumes(menu, add_bootable_volume_item);
	// With no volume to offer, a disabled line says so and the rescan item below is selected
	// instead.
	if (count == 0) {
		MenuItem* item = add_menu_item(menu,
			new(std::nothrow) MenuItem("<No boot volume found>"));
		if (item != NULL) {
			item->SetType(ITEM_TYPE_NO_CHOICE);
			item->SetEnabled(false);
		}
	}

	menu->AddSeparatorItem();
	MenuItem* rescan = add_menu_item(menu,
		new(std::nothrow) MenuItem("Rescan volumes"));
	if (rescan != NULL) {
		rescan->SetType(ITEM_TYPE_NO_CHOICE);
		rescan->SetHelpText(kRescanHelp);
		if (count == 0)
			rescan->Select(true);
	}
	MenuItem* back = add_menu_item(menu,
		new(std::nothrow) MenuItem("Return to main menu"));
	if (back != NULL)
		back->SetType(ITEM_TYPE_NO_CHOICE);

	// Set after the volumes were added, since UpdateStateName() may have set the choice text while
	// they were.
	if (booted_from_image())
		menu->SetChoiceText("CD-ROM or hard drive");
	return menu;
}
