// The paths the user blocked in the boot menu.

#include <boot/path_blocklist.h>

#include <new>
#include <stdlib.h>
#include <string.h>

// Keeps the blocked paths as a list of separately allocated entries that the list owns and
// deletes. Adding, removing and testing a path all go through one linear search by text. An entry
// manages its own growing buffer, and a failed allocation leaves its previous text intact.
static const size_t kMinimumCapacity = 32;


// The length of text less one trailing "/"; a null text counts as empty.
static size_t
length_without_trailing_slash(const char* text)
{
	if (text == NULL)
		return 0;
	size_t length = strlen(text);
	if (length > 0 && text[length - 1] == '/')
		length--;
	return length;
}


BlockedPath::BlockedPath()
	:
	fPath(NULL),
	fLength(0),
	fCapacity(0)
{
}


BlockedPath::~BlockedPath()
{
	free(fPath);
}


bool
BlockedPath::SetTo(const char* path)
{
	size_t length = length_without_trailing_slash(path);
	if (!_Resize(length, false))
		return false;
	if (length > 0)
		memcpy(fPath, path, length);
	return true;
}


bool
BlockedPath::Append(const char* component)
{
	size_t componentLength = length_without_trailing_slash(component);
	if (componentLength == 0)
		return true;

	size_t oldLength = fLength;
	// The separator counts only when there is text before it: "a/b" plus "c/" gives 3 + 1 + 1 = 5,
	// the length of "a/b/c".
	size_t length = oldLength == 0 ? componentLength
		: oldLength + 1 + componentLength;
	if (!_Resize(length, true))
		return false;
	if (oldLength > 0)
		fPath[oldLength++] = '/';
	memcpy(fPath + oldLength, component, componentLength);
	return true;
}


bool
BlockedPath::_Resize(size_t length, bool keepData)
{
	if (length == 0) {
		free(fPath);
		fPath = NULL;
		fLength = 0;
		fCapacity = 0;
		return true;
	}

	// Strictly less, so that the terminator still fits: a capacity of 32 takes at most 31
	// characters.
	if (length < fCapacity) {
		fPath[length] = '\0';
		fLength = length;
		return true;
	}

	// A first length of 40 gets 41 bytes; growing to 32 from a capacity of 32 gets 64.
	size_t capacity = max_c(max_c(2 * fCapacity, kMinimumCapacity),
		length + 1);
	char* path;
	if (fLength > 0 && keepData) {
		path = (char*)realloc(fPath, capacity);
		if (path == NULL)
			return false;
	} else {
		// Allocated before the old block is freed, so that a failure leaves the old path valid.
		path = (char*)malloc(capacity);
		if (path == NULL)
			return false;
		free(fPath);
	}

	fPath = path;
	fPath[length] = '\0';
	fLength = length;
	fCapacity = capacity;
	return true;
}


PathBlocklist::PathBlocklist()
{
}


PathBlocklist::~PathBlocklist()
{
	MakeEmpty();
}


bool
PathBlocklist::Add(const char* path)
{
	if (_Find(path) != NULL)
		return true;

	BlockedPath* entry = new(std::nothrow) BlockedPath;
	if (entry == NULL)
		return false;
	if (!entry->SetTo(path)) {
		delete entry;
		return false;
	}
	// Linked only once its text is set, so a failed SetTo() leaves no half-built entry in the
	// list.
	fPaths.Add(entry);
	return true;
}


void
PathBlocklist::Remove(const char* path)
{
	BlockedPath* entry = _Find(path);
	if (entry == NULL)
		return;
	fPaths.Remove(entry);
	delete entry;
}


bool
PathBlocklist::Contains(const char* path) const
{
	return _Find(path) != NULL;
}


void
PathBlocklist::MakeEmpty()
{
	while (BlockedPath* entry = fPaths.RemoveHead())
		delete entry;
}


BlockedPath*
PathBlocklist::_Find(const char* path) const
{
	if (path == NULL)
		path = "";
	for (Iterator iterator = GetIterator(); iterator.HasNext();) {
		BlockedPath* entry = iterator.Next();
		if (strcmp(entry->Path(), path) == 0)
			return entry;
	}
	return NULL;
}
