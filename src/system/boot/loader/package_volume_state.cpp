// One package state of a volume: its name, the name shown in the boot menu
// and the path of its system package.

#include <boot/package_volume_info.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const kStatePrefix = "state_";
static const char* const kAdministrativeDirectory = "administrative";


PackageVolumeState::PackageVolumeState()
	:
	fName(NULL),
	fDisplayName(NULL),
	fSystemPackage(NULL)
{
}


PackageVolumeState::~PackageVolumeState()
{
	Unset();
}


status_code
PackageVolumeState::SetTo(const char* stateName)
{
	Unset();
	if (stateName == NULL)
		return STATUS_OK;

	fName = strdup(stateName);
	if (fName == NULL)
		return STATUS_NO_MEMORY;

	size_t prefixLength = strlen(kStatePrefix);
	const char* displayName = strncmp(stateName, kStatePrefix, prefixLength)
		== 0 ? stateName + prefixLength : stateName;
	fDisplayName = strdup(displayName);
	if (fDisplayName == NULL) {
		Unset();
		return STATUS_NO_MEMORY;
	}
	for (char* c = fDisplayName; *c != '\0'; c++) {
		if (*c == '_')
			*c = ' ';
	}
	return STATUS_OK;
}


void
PackageVolumeState::Unset()
{
	free(fName);
	free(fDisplayName);
	free(fSystemPackage);
	fName = NULL;
	fDisplayName = NULL;
	fSystemPackage = NULL;
}


const char*
PackageVolumeState::DisplayName() const
{
	return fDisplayName != NULL ? fDisplayName : "Latest state";
}


// A null path forgets the stored one.
status_code
PackageVolumeState::SetSystemPackage(const char* path)
{
	char* copy = NULL;
	if (path != NULL && (copy = strdup(path)) == NULL)
		return STATUS_NO_MEMORY;
	free(fSystemPackage);
	fSystemPackage = copy;
	return STATUS_OK;
}


void
PackageVolumeState::GetPackagePath(const char* name, char* path,
	size_t pathSize) const
{
	if (fName == NULL)
		strlcpy(path, name, pathSize);
	else
		snprintf(path, pathSize, "%s/%s/%s", kAdministrativeDirectory, fName,
			name);
}


// State names carry their date and time, so later states sort higher.
bool
PackageVolumeState::IsNewer(const PackageVolumeState* a,
	const PackageVolumeState* b)
{
	if (b->fName == NULL)
		return false;
	if (a->fName == NULL)
		return true;
	return strcmp(a->fName, b->fName) > 0;
}
