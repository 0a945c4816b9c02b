/*
 * Holds one package-info attribute at a time: attributeID says which one it is, and with it which
 * member of the anonymous union is valid. A handler fills the value, through SetTo() for plain
 * strings and numbers or field by field for the structs, and the content handler gets it by
 * reference. Clear() between attributes matters, because the members share storage and SetTo()
 * writes just its own member.
 */
#ifndef KELVO_PACKAGE_KPKG_PACKAGE_INFO_ATTRIBUTE_VALUE_H
#define KELVO_PACKAGE_KPKG_PACKAGE_INFO_ATTRIBUTE_VALUE_H

// One attribute of the package's description, as reported to the content
// handler. Strings point into the reader's sections.

#include <system/defs.h>

namespace BPackageKit {

enum BPackageInfoAttributeID {
	B_PACKAGE_INFO_NAME = 0,
	B_PACKAGE_INFO_SUMMARY,
	B_PACKAGE_INFO_DESCRIPTION,
	B_PACKAGE_INFO_VENDOR,
	B_PACKAGE_INFO_PACKAGER,
	B_PACKAGE_INFO_ARCHITECTURE,
	B_PACKAGE_INFO_VERSION,
	B_PACKAGE_INFO_COPYRIGHTS,
	B_PACKAGE_INFO_LICENSES,
	B_PACKAGE_INFO_PROVIDES,
	B_PACKAGE_INFO_REQUIRES,
	B_PACKAGE_INFO_SUPPLEMENTS,
	B_PACKAGE_INFO_CONFLICTS,
	B_PACKAGE_INFO_FRESHENS,
	B_PACKAGE_INFO_REPLACES,
	B_PACKAGE_INFO_FLAGS,
	B_PACKAGE_INFO_URLS,
	B_PACKAGE_INFO_SOURCE_URLS,
	B_PACKAGE_INFO_CHECKSUM,
	B_PACKAGE_INFO_INSTALL_PATH,
	B_PACKAGE_INFO_BASE_PACKAGE,
	B_PACKAGE_INFO_GLOBAL_WRITABLE_FILES,
	B_PACKAGE_INFO_USER_SETTINGS_FILES,
	B_PACKAGE_INFO_USERS,
	B_PACKAGE_INFO_GROUPS,
	B_PACKAGE_INFO_POST_INSTALL_SCRIPTS,
	B_PACKAGE_INFO_PRE_UNINSTALL_SCRIPTS,
	// none
	B_PACKAGE_INFO_ENUM_COUNT,
};

// the highest values the reader accepts
static const uint64 kMaxPackageArchitecture = 10;
static const uint64 kMaxResolvableOperator = 5;
// Update types 0 to 2 are accepted from a package. The next number, 3, stands for "not given", so
// a package cannot supply it itself.
static const uint64 kMaxWritableFileUpdateType = 2;
// "not given"
static const uint32 kWritableFileUpdateTypeNone = 3;

namespace BKPKG {

// major is the string of the version attribute itself, the other fields come from its children and
// stay zero or NULL when those are absent.
struct BPackageVersionData {
	const char* major;
	const char* minor;
	const char* micro;
	const char* preRelease;
	uint32 revision;
};

struct BPackageResolvableData {
	const char* name;
	bool haveVersion;
	bool haveCompatibleVersion;
	BPackageVersionData version;
	BPackageVersionData compatibleVersion;
};

// op and version count only when haveOpAndVersion is set, otherwise the expression is a bare name.
struct BPackageResolvableExpressionData {
	const char* name;
	bool haveOpAndVersion;
	uint32 op;
	BPackageVersionData version;
};

struct BGlobalWritableFileInfoData {
	const char* path;
	uint32 updateType;
	bool isDirectory;
};

struct BUserSettingsFileInfoData {
	const char* path;
	const char* templatePath;
	bool isDirectory;
};

// groups points to an array owned by the handler that collects the user's groups, so it must not
// be used after the report.
struct BUserData {
	const char* name;
	const char* realName;
	const char* home;
	const char* shell;
	const char* const* groups;
	size_t groupCount;
};


struct BPackageInfoAttributeValue {
	union {
		uint64 unsignedInt;
		const char* string;
		BPackageVersionData version;
		BPackageResolvableData resolvable;
		BPackageResolvableExpressionData resolvableExpression;
		BGlobalWritableFileInfoData globalWritableFileInfo;
		BUserSettingsFileInfoData userSettingsFileInfo;
		BUserData user;
	};
	BPackageInfoAttributeID attributeID;

	BPackageInfoAttributeValue() { Clear(); }

	void SetTo(BPackageInfoAttributeID id, uint64 value)
	{
		attributeID = id;
		unsignedInt = value;
	}

	void SetTo(BPackageInfoAttributeID id, const char* value)
	{
		attributeID = id;
		string = value;
	}

	// number B_PACKAGE_INFO_ENUM_COUNT, every field zero
	void Clear();
};

}	// namespace BKPKG
}	// namespace BPackageKit

#endif
