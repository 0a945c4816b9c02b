// The menus of the system components to disable: one menu per directory of
// the boot volume's system directory, listed when entered and emptied when
// left; a marked entry is blocked.

#include <ctype.h>
#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <boot/boot_volume.h>
#include <boot/entry_name.h>
#include <boot/path_blocklist.h>
#include <boot/vfs.h>

#include "boot_menus.h"

namespace {

// Lets the user walk the tree of the system directory and mark entries, turning each mark into a
// path in the shared blocklist. Entering a menu rebuilds its items from the directory and leaving
// deletes them, so the blocklist is what remembers the marks between visits. An item finds its
// path by climbing from its menu to that menu's super item until it meets the root menu, which
// sBlocklistRootMenu identifies. The root menu takes its directory from the boot volume anew
// whenever it is entered.
const char* const kDefaultTitle = "Mark the components to disable";

class BlocklistMenu;
Menu* sBlocklistRootMenu = NULL;


class BlocklistMenuItem : public MenuItem {
public:
	BlocklistMenuItem(const char* label, Node* node, BlocklistMenu* subMenu);
	virtual ~BlocklistMenuItem();

	// The item's path relative to the system directory.
	bool GetPath(BlockedPath& path) const;

	// A blocked directory cannot be opened: it has no submenu while marked.
	virtual void SetMarked(bool marked);

	bool IsDirectoryItem() const { return fSubMenu != NULL; }

	static bool Less(const MenuItem* a, const MenuItem* b);

private:
	Node* fNode;
	// Kept apart from the base's submenu, which is null while the item is marked: unmarking
	// attaches this menu again, and a marked directory still counts as one in IsDirectoryItem().
	Menu* fSubMenu;
};


class BlocklistMenu : public Menu {
public:
	BlocklistMenu();
	virtual ~BlocklistMenu();

	virtual void Entered();
	virtual void Exited();

	void SetDirectory(Directory* directory);

protected:
	void _DeleteItems();

private:
	void _ListDirectory();

	Directory* fDirectory;
};


class BlocklistRootMenu : public BlocklistMenu {
public:
	BlocklistRootMenu();
	virtual ~BlocklistRootMenu();

	virtual void Entered();
	virtual void Exited();
};


BlocklistMenuItem::BlocklistMenuItem(const char* label, Node* node,
	BlocklistMenu* subMenu)
	:
	MenuItem(label, subMenu),
	fNode(node),
	fSubMenu(subMenu)
{
	fNode->Acquire();
	SetType(ITEM_TYPE_MARKABLE);
}


BlocklistMenuItem::~BlocklistMenuItem()
{
	// while marked the submenu is not the base's to delete
	if (fSubMenu != NULL && Submenu() == NULL)
		delete fSubMenu;
	fNode->Release();
}


// The recursion ends at an item directly in the root menu, whose label starts the path; the levels
// below append theirs on the way back. For "c" in "b/" in "a/" the calls are SetTo("a/"),
// Append("b/"), Append("c"). A failure at one level makes the whole result false.
bool
BlocklistMenuItem::GetPath(BlockedPath& path) const
{
	Menu* menu = OwnerMenu();
	if (menu == NULL || menu == sBlocklistRootMenu
		|| menu->SuperItem() == NULL) {
		return path.SetTo(Label());
	}
	const BlocklistMenuItem* parent
		= static_cast<const BlocklistMenuItem*>(menu->SuperItem());
	return parent->GetPath(path) && path.Append(Label());
}


void
BlocklistMenuItem::SetMarked(bool marked)
{
	if (marked == IsMarked())
		return;
	if (fSubMenu != NULL)
		SetSubmenu(marked ? NULL : fSubMenu);

	BlockedPath path;
	if (GetPath(path)) {
		if (marked)
			menu_path_blocklist().Add(path.Path());
		else
			menu_path_blocklist().Remove(path.Path());
	}
	MenuItem::SetMarked(marked);
}


// Directories first, then by label regardless of letter case.
bool
BlocklistMenuItem::Less(const MenuItem* _a, const MenuItem* _b)
{
	const BlocklistMenuItem* a = static_cast<const BlocklistMenuItem*>(_a);
	const BlocklistMenuItem* b = static_cast<const BlocklistMenuItem*>(_b);
	if (a->IsDirectoryItem() != b->IsDirectoryItem())
		return a->IsDirectoryItem();
	return strcasecmp(a->Label(), b->Label()) < 0;
}


// The name buffer holds the node's name and room for the "/" of a
// directory.
BlocklistMenuItem*
create_item(Node* node, char* name, size_t nameSize)
{
	BlocklistMenu* subMenu = NULL;
	if ((node->Type() & S_IFMT) == S_IFDIR) {
		strlcat(name, "/", nameSize);
		subMenu = new(std::nothrow) BlocklistMenu;
		if (subMenu == NULL)
			return NULL;
		subMenu->SetDirectory(static_cast<Directory*>(node));
	}

	BlocklistMenuItem* item = new(std::nothrow) BlocklistMenuItem(name, node,
		subMenu);
	if (item == NULL || item->Label() == NULL) {
		// An item that exists already has the submenu and disposes of it; deleting both would free
		// it twice. Only when no item was made is the submenu still on its own.
		if (item != NULL)
			delete item;
		else
			delete subMenu;
		return NULL;
	}
	return item;
}


BlocklistMenu::BlocklistMenu()
	:
	Menu(MENU_TYPE_STANDARD, kDefaultTitle),
	fDirectory(NULL)
{
}


BlocklistMenu::~BlocklistMenu()
{
	SetDirectory(NULL);
}


void
BlocklistMenu::Entered()
{
	_DeleteItems();
	// Sorted before the separator and the return item are added: Less() casts to
	// BlocklistMenuItem, which those two are not, and they have to stay at the end.
	if (fDirectory != NULL) {
		_ListDirectory();
		SortItems(&BlocklistMenuItem::Less);
	}
	if (CountItems() > 0)
		AddSeparatorItem();
	add_menu_item(this,
		new(std::nothrow) MenuItem("Return to parent directory"));
}


void
BlocklistMenu::Exited()
{
	_DeleteItems();
}


void
BlocklistMenu::SetDirectory(Directory* directory)
{
	// Acquired before the old one is released, so that setting the same directory again cannot
	// drop its last reference in between.
	if (directory != NULL)
		directory->Acquire();
	if (fDirectory != NULL)
		fDirectory->Release();
	fDirectory = directory;
}


void
BlocklistMenu::_DeleteItems()
{
	while (MenuItem* item = RemoveItemAt(0))
		delete item;
}


void
BlocklistMenu::_ListDirectory()
{
	void* cookie;
	if (fDirectory->Open(&cookie, O_RDONLY) != STATUS_OK)
		return;

	Node* node;
	while (fDirectory->GetNextNode(cookie, &node) == STATUS_OK) {
		// GetName() gets 256 bytes, which leaves one for the slash: a name of 255 characters, the
		// "/" and the terminator make 257.
		char name[257];
		if (node->GetName(name, 256) != STATUS_OK
			|| !is_valid_entry_name(name)) {
			continue;
		}
		BlocklistMenuItem* item = create_item(node, name, sizeof(name));
		if (item == NULL)
			break;
		// Added before its path is asked for: GetPath() climbs through OwnerMenu(), and an item
		// without an owner would give its bare label as the path.
		AddItem(item);

		// marked as listed; the blocklist already holds the path
		BlockedPath path;
		if (item->GetPath(path) && menu_path_blocklist().Contains(path.Path()))
			item->SetMarked(true);
	}
	fDirectory->Close(cookie);
}


BlocklistRootMenu::BlocklistRootMenu()
{
	sBlocklistRootMenu = this;
}


BlocklistRootMenu::~BlocklistRootMenu()
{
	sBlocklistRootMenu = NULL;
}


void
BlocklistRootMenu::Entered()
{
	BootVolume& bootVolume = menu_boot_volume();
	if (bootVolume.RootDirectory() != NULL && bootVolume.IsPackaged()) {
		SetDirectory(bootVolume.SystemDirectory());
		SetTitle(kDefaultTitle);
	} else {
		SetDirectory(NULL);
		SetTitle(bootVolume.RootDirectory() == NULL
			? "No boot volume selected!"
			: "The selected boot volume doesn't support disabling "
				"components!");
	}

	BlocklistMenu::Entered();
	// The base adds its return item last, so the last item is the one to relabel for the root
	// menu.
	if (MenuItem* last = ItemAt(CountItems() - 1))
		last->SetLabel("Return to safe mode menu");
}


void
BlocklistRootMenu::Exited()
{
	_DeleteItems();
	// No reference is held between visits: another volume may be chosen meanwhile, and Entered()
	// fetches the directory again.
	SetDirectory(NULL);
}

}	// namespace


Menu*
new_blocklist_root_menu()
{
	return new(std::nothrow) BlocklistRootMenu;
}
