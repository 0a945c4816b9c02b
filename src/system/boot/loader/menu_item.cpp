// One line of a menu: label, kind, state flags, submenu and callback.

#include <boot/menu.h>

#include <stdlib.h>
#include <string.h>


MenuItem::MenuItem(const char* label, Menu* submenu)
	:
	fLabel(label != NULL ? strdup(label) : NULL),
	fTarget(NULL),
	fMarked(false),
	fSelected(false),
	fEnabled(true),
	fType(ITEM_TYPE_STANDARD),
	fMenu(NULL),
	fSubmenu(NULL),
	fData(NULL),
	fHelpText(NULL),
	fShortcut(0)
{
	SetSubmenu(submenu);
}


MenuItem::~MenuItem()
{
	delete fSubmenu;
	free(fLabel);
}


// The old label stays when the copy cannot be made.
void
MenuItem::SetLabel(const char* label)
{
	char* copy = strdup(label);
	if (copy == NULL)
		return;
	free(fLabel);
	fLabel = copy;
}


void
MenuItem::SetSubmenu(Menu* submenu)
{
	fSubmenu = submenu;
	if (submenu != NULL)
		submenu->SetSuperItem(this);
}


void
MenuItem::SetEnabled(bool enabled)
{
	if (fEnabled == enabled)
		return;
	fEnabled = enabled;
	if (fMenu != NULL)
		fMenu->Draw(this);
}


// Marking in a choice menu refreshes the choice text even when the item is
// marked already; unmarking leaves the text as it was.
void
MenuItem::SetMarked(bool marked)
{
	bool inChoiceMenu = fMenu != NULL && fMenu->Type() == MENU_TYPE_CHOICE;
	if (marked && inChoiceMenu)
		fMenu->SetChoiceText(fLabel);
	if (fMarked == marked)
		return;

	if (marked && inChoiceMenu) {
		MenuItem* previous = fMenu->FindMarked();
		if (previous != NULL)
			previous->SetMarked(false);
	}
	fMarked = marked;
	if (fMenu != NULL)
		fMenu->Draw(this);
}


// The previously selected item is unselected, and so redrawn, first.
void
MenuItem::Select(bool selected)
{
	if (fSelected == selected)
		return;

	if (selected && fMenu != NULL) {
		MenuItem* previous = fMenu->FindSelected();
		if (previous != NULL)
			previous->Select(false);
	}
	fSelected = selected;
	if (fMenu != NULL)
		fMenu->Draw(this);
}
