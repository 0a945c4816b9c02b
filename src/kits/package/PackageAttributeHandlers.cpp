// The package attributes section as package-info attributes.

#include "PackageAttributeHandlers.h"

#include <stdlib.h>
#include <string.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

static const size_t kInitialGroupCapacity = 8;


// Decides what an id means that the current handler does not know: nothing when unknown attributes
// are ignored, otherwise an error that ends the parse. The where text directly follows
// "encountered", so it is empty or begins with a space.
status_code
unexpected_package_attribute(AttributeHandlerContext* context, uint8 id,
	const char* where)
{
	if (context->ignoreUnknownAttributes)
		return STATUS_OK;
	context->errorOutput->PrintError("Error: Invalid package attribute "
		"section: unexpected package attribute id %d encountered%s\n", id,
		where);
	return STATUS_BAD_DATA;
}


// A number beyond the range of its attribute; `what` names it.
static status_code
invalid_package_attribute_value(AttributeHandlerContext* context,
	const char* what, uint64 value)
{
	context->errorOutput->PrintError("Error: Invalid package attribute "
		"section: %s %llu encountered\n", what, (unsigned long long)value);
	return STATUS_BAD_DATA;
}


namespace {

// Every child handler of a compound attribute fills (part of) the value
// the top-level handler started, and reports it when it is done if it is
// the outermost one.
class CompoundAttributeHandler : public AttributeHandler {
public:
	// The value is a reference to the one in the top-level handler, which must outlive this
	// handler. Nested handlers share the same value.
	CompoundAttributeHandler(BPackageInfoAttributeValue& value,
		bool notify = true)
		:
		fPackageInfoValue(value),
		fNotify(notify)
	{
	}

	virtual status_code NotifyDone(AttributeHandlerContext* context)
	{
		// A nested version leaves the report to the handler around it. Reporting here would send
		// the attribute before it is complete and clear it too early.
		if (!fNotify)
			return STATUS_OK;
		status_code status = context->ReportPackageAttribute(
			fPackageInfoValue);
		// Cleared even after a failed report, because the next attribute starts from this same
		// value and must not inherit strings or flags.
		fPackageInfoValue.Clear();
		return status;
	}

protected:
	BPackageInfoAttributeValue& fPackageInfoValue;
	bool fNotify;
};


// Collects the parts of a version below the major number. fVersion refers to a struct inside the
// shared value: the package's own version, or one of those in a resolvable or an expression.
class VersionAttributeHandler : public CompoundAttributeHandler {
public:
	VersionAttributeHandler(BPackageInfoAttributeValue& value,
		BPackageVersionData& version, bool notify)
		:
		CompoundAttributeHandler(value, notify),
		fVersion(version)
	{
	}

	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler)
	{
		switch (id) {
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MINOR:
				fVersion.minor = value.string;
				break;
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MICRO:
				fVersion.micro = value.string;
				break;
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_PRE_RELEASE:
				fVersion.preRelease = value.string;
				break;
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_REVISION:
				// The field has 32 bits, so higher bits of the number are dropped.
				fVersion.revision = value.unsignedInt;
				break;
			default:
				return unexpected_package_attribute(context, id,
					" when parsing package version");
		}
		return STATUS_OK;
	}

private:
	BPackageVersionData& fVersion;
};


// Starts a version, the package's (notify: reported when it is done) or
// that of a resolvable or expression.
status_code
start_version(BPackageInfoAttributeValue& value, BPackageVersionData& version,
	const char* major, AttributeHandler** _handler, bool notify = false)
{
	// The major part is the version attribute's own string, so it is stored before any child is
	// parsed. A version without children is complete with this.
	version.major = major;
	return new_child_handler<VersionAttributeHandler>(_handler, value,
		version, notify);
}


// Fills in what a package provides. The name is already set, and up to two versions follow, each
// read by a nested handler. For a resolvable of version 2.1 compatible back to 2, version gets
// major "2" and minor "1", and compatibleVersion gets major "2".
class ResolvableAttributeHandler : public CompoundAttributeHandler {
public:
	using CompoundAttributeHandler::CompoundAttributeHandler;

	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler)
	{
		BPackageResolvableData& resolvable = fPackageInfoValue.resolvable;
		switch (id) {
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MAJOR:
				// The flag is set by the presence of the attribute, so a receiver can tell a
				// missing version from one with empty parts.
				resolvable.haveVersion = true;
				return start_version(fPackageInfoValue, resolvable.version,
					value.string, _handler);
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_PROVIDES_COMPATIBLE:
				resolvable.haveCompatibleVersion = true;
				return start_version(fPackageInfoValue,
					resolvable.compatibleVersion, value.string, _handler);
			default:
				return unexpected_package_attribute(context, id,
					" when parsing package resolvable");
		}
	}
};


// Fills in a relation to another package, such as a requirement: a name, optionally followed by an
// operator and a version.
class ResolvableExpressionAttributeHandler : public CompoundAttributeHandler {
public:
	using CompoundAttributeHandler::CompoundAttributeHandler;

	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler)
	{
		BPackageResolvableExpressionData& expression
			= fPackageInfoValue.resolvableExpression;
		switch (id) {
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_RESOLVABLE_OPERATOR:
				// Operators 0 to 5 pass. The check comes before the value is narrowed to 32 bits,
				// otherwise 0x100000001 would be taken for operator 1.
				if (value.unsignedInt > kMaxResolvableOperator) {
					return invalid_package_attribute_value(context,
						"invalid package resolvable operator",
						value.unsignedInt);
				}
				expression.op = value.unsignedInt;
				return STATUS_OK;
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MAJOR:
				// The version sets the flag, not the operator, so an operator alone leaves the
				// expression a bare name.
				expression.haveOpAndVersion = true;
				return start_version(fPackageInfoValue, expression.version,
					value.string, _handler);
			default:
				return unexpected_package_attribute(context, id,
					" when parsing package resolvable-expression");
		}
	}
};


// Refines a writable file whose path is already set. Both children are optional, and
// _StartCompound() has stored the defaults for them.
class GlobalWritableFileInfoAttributeHandler
	: public CompoundAttributeHandler {
public:
	using CompoundAttributeHandler::CompoundAttributeHandler;

	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler)
	{
		BGlobalWritableFileInfoData& info
			= fPackageInfoValue.globalWritableFileInfo;
		switch (id) {
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_WRITABLE_FILE_UPDATE_TYPE:
				// Refusing values above 2 also keeps a package from passing
				// kWritableFileUpdateTypeNone as if it were a real update type.
				if (value.unsignedInt > kMaxWritableFileUpdateType) {
					return invalid_package_attribute_value(context,
						"invalid global settings file update type",
						value.unsignedInt);
				}
				info.updateType = value.unsignedInt;
				break;
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_IS_WRITABLE_DIRECTORY:
				info.isDirectory = value.unsignedInt != 0;
				break;
			default:
				return unexpected_package_attribute(context, id,
					" when parsing global settings file info");
		}
		return STATUS_OK;
	}
};


// Refines a settings file whose path is already set. Without a template child templatePath stays
// NULL.
class UserSettingsFileInfoAttributeHandler
	: public CompoundAttributeHandler {
public:
	using CompoundAttributeHandler::CompoundAttributeHandler;

	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler)
	{
		BUserSettingsFileInfoData& info
			= fPackageInfoValue.userSettingsFileInfo;
		switch (id) {
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_SETTINGS_FILE_TEMPLATE:
				info.templatePath = value.string;
				break;
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_IS_WRITABLE_DIRECTORY:
				info.isDirectory = value.unsignedInt != 0;
				break;
			default:
				return unexpected_package_attribute(context, id,
					" when parsing user settings file info");
		}
		return STATUS_OK;
	}
};


// Collects a user's details. A user may have several groups, so their names are gathered in an
// array of this handler and linked into the value just before the report.
class UserAttributeHandler : public CompoundAttributeHandler {
public:
	UserAttributeHandler(BPackageInfoAttributeValue& value)
		:
		CompoundAttributeHandler(value),
		fGroups(NULL),
		fGroupCount(0),
		fGroupCapacity(0)
	{
	}

	virtual ~UserAttributeHandler()
	{
		// Only the array belongs to the handler, not the strings it points to.
		free(fGroups);
	}

	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler)
	{
		BUserData& user = fPackageInfoValue.user;
		switch (id) {
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_USER_REAL_NAME:
				user.realName = value.string;
				break;
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_USER_HOME:
				user.home = value.string;
				break;
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_USER_SHELL:
				user.shell = value.string;
				break;
			case B_KPKG_ATTRIBUTE_ID_PACKAGE_USER_GROUP:
			{
				status_code status = _AddGroup(value.string);
				if (status != STATUS_OK)
					return status;
				break;
			}
			default:
				return unexpected_package_attribute(context, id,
					" when parsing user settings file info");
		}
		return STATUS_OK;
	}

	virtual status_code NotifyDone(AttributeHandlerContext* context)
	{
		// The value borrows the array for the report, which the base class makes next and follows
		// with Clear(). So no pointer to it remains in the value when the destructor frees it. A
		// user without groups gets NULL and 0.
		fPackageInfoValue.user.groups = fGroups;
		fPackageInfoValue.user.groupCount = fGroupCount;
		return CompoundAttributeHandler::NotifyDone(context);
	}

private:
	status_code _AddGroup(const char* group)
	{
		// Grows by doubling: the first group allocates 8 slots, the ninth raises them to 16.
		if (fGroupCount == fGroupCapacity) {
			size_t capacity = fGroupCapacity == 0
				? kInitialGroupCapacity : 2 * fGroupCapacity;
			// The result goes to a separate pointer, because a failed realloc() leaves the old
			// block allocated and fGroups must still reach it for the destructor.
			const char** groups = (const char**)realloc(fGroups,
				capacity * sizeof(const char*));
			if (groups == NULL)
				return STATUS_NO_MEMORY;
			fGroups = groups;
			fGroupCapacity = capacity;
		}
		fGroups[fGroupCount++] = group;
		return STATUS_OK;
	}

	const char** fGroups;
	size_t fGroupCount;
	size_t fGroupCapacity;
};


// The package-info number of a top-level attribute that is a plain string
// or number, or B_PACKAGE_INFO_ENUM_COUNT.
BPackageInfoAttributeID
simple_info_attribute(uint8 id)
{
	// The compound attributes are missing here, as _StartCompound() handles them before this is
	// asked.
	switch (id) {
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_NAME:
			return B_PACKAGE_INFO_NAME;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_SUMMARY:
			return B_PACKAGE_INFO_SUMMARY;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_DESCRIPTION:
			return B_PACKAGE_INFO_DESCRIPTION;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_VENDOR:
			return B_PACKAGE_INFO_VENDOR;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_PACKAGER:
			return B_PACKAGE_INFO_PACKAGER;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_FLAGS:
			return B_PACKAGE_INFO_FLAGS;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_ARCHITECTURE:
			return B_PACKAGE_INFO_ARCHITECTURE;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_COPYRIGHT:
			return B_PACKAGE_INFO_COPYRIGHTS;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_LICENSE:
			return B_PACKAGE_INFO_LICENSES;
		// Unlike the relations in expression_info_attribute(), this one is a bare string without
		// operator or version.
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_REPLACES:
			return B_PACKAGE_INFO_REPLACES;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_CHECKSUM:
			return B_PACKAGE_INFO_CHECKSUM;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_URL:
			return B_PACKAGE_INFO_URLS;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_SOURCE_URL:
			return B_PACKAGE_INFO_SOURCE_URLS;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_INSTALL_PATH:
			return B_PACKAGE_INFO_INSTALL_PATH;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_BASE_PACKAGE:
			return B_PACKAGE_INFO_BASE_PACKAGE;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_GROUP:
			return B_PACKAGE_INFO_GROUPS;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_POST_INSTALL_SCRIPT:
			return B_PACKAGE_INFO_POST_INSTALL_SCRIPTS;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_PRE_UNINSTALL_SCRIPT:
			return B_PACKAGE_INFO_PRE_UNINSTALL_SCRIPTS;
		default:
			return B_PACKAGE_INFO_ENUM_COUNT;
	}
}


// The relations that share the name, operator and version form. B_PACKAGE_INFO_ENUM_COUNT means
// the id is not one of them.
BPackageInfoAttributeID
expression_info_attribute(uint8 id)
{
	switch (id) {
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_REQUIRES:
			return B_PACKAGE_INFO_REQUIRES;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_SUPPLEMENTS:
			return B_PACKAGE_INFO_SUPPLEMENTS;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_CONFLICTS:
			return B_PACKAGE_INFO_CONFLICTS;
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_FRESHENS:
			return B_PACKAGE_INFO_FRESHENS;
		default:
			return B_PACKAGE_INFO_ENUM_COUNT;
	}
}

}	// namespace


// Turns a top-level attribute into a package-info value. A compound one with children is handed to
// a child handler, which reports it later. One without children is reported here at once, whether
// compound or simple.
status_code
PackageAttributeHandler::HandleAttribute(AttributeHandlerContext* context,
	uint8 id, const BPackageAttributeValue& value, AttributeHandler** _handler)
{
	AttributeHandler* childHandler = NULL;
	bool isCompound;
	// Without children no child handler is wanted, so childHandler stays NULL and the value goes
	// to the report below. A version consisting of a major part alone takes that way.
	status_code status = _StartCompound(id, value,
		_handler != NULL ? &childHandler : NULL, &isCompound);
	if (status != STATUS_OK)
		return status;

	if (!isCompound) {
		BPackageInfoAttributeID infoID = simple_info_attribute(id);
		if (infoID == B_PACKAGE_INFO_ENUM_COUNT) {
			// If unknown attributes are ignored, this returns STATUS_OK and fPackageInfoValue
			// keeps the cleared state, with no attribute number set.
			status = unexpected_package_attribute(context, id, "");
			if (status != STATUS_OK)
				return status;
		} else if (infoID == B_PACKAGE_INFO_ARCHITECTURE
			&& value.unsignedInt > kMaxPackageArchitecture) {
			return invalid_package_attribute_value(context,
				"Invalid package architecture", value.unsignedInt);
		} else if (infoID == B_PACKAGE_INFO_FLAGS) {
			// Only the low 8 bits of the flags are kept: 0x102 becomes 0x02.
			fPackageInfoValue.SetTo(infoID, value.unsignedInt & 0xff);
		} else if (infoID == B_PACKAGE_INFO_ARCHITECTURE) {
			fPackageInfoValue.SetTo(infoID, value.unsignedInt);
		} else {
			// Of the simple attributes just the flags and the architecture are numbers, all others
			// are strings.
			fPackageInfoValue.SetTo(infoID, value.string);
		}
	}

	// The value is deliberately not cleared on this path, since the child handler goes on filling
	// it through its reference.
	if (childHandler != NULL) {
		// reported by the child handler when the children are done
		*_handler = childHandler;
		return STATUS_OK;
	}
	// The attribute is dropped without a report, and *_handler is left as the caller set it.
	if (_handler != NULL) {
		// an attribute of another kind that comes with children
		fPackageInfoValue.Clear();
		return STATUS_OK;
	}

	status = context->ReportPackageAttribute(fPackageInfoValue);
	// Comes after the report, which reads the value by reference, and happens even if the report
	// failed.
	fPackageInfoValue.Clear();
	return status;
}


// Stores the attribute's own string and number in the shared value and creates the handler for its
// children. It relies on the value being cleared beforehand: flags such as haveVersion are not
// reset here and would otherwise carry over from the attribute before.
status_code
PackageAttributeHandler::_StartCompound(uint8 id,
	const BPackageAttributeValue& value, AttributeHandler** _handler,
	bool* _isCompound)
{
	BPackageInfoAttributeValue& info = fPackageInfoValue;
	*_isCompound = true;
	BPackageInfoAttributeID expressionID = expression_info_attribute(id);
	// Four ids share one struct and one handler, and attributeID alone tells them apart
	// afterwards.
	if (expressionID != B_PACKAGE_INFO_ENUM_COUNT) {
		info.resolvableExpression.name = value.string;
		info.attributeID = expressionID;
		return new_child_handler<ResolvableExpressionAttributeHandler>(
			_handler, info);
	}

	switch (id) {
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MAJOR:
			info.attributeID = B_PACKAGE_INFO_VERSION;
			// The package's own version has no enclosing handler to report it, so this is the one
			// place that asks the version handler to do so.
			return start_version(info, info.version, value.string, _handler,
				true);
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_PROVIDES:
			info.resolvable.name = value.string;
			info.attributeID = B_PACKAGE_INFO_PROVIDES;
			return new_child_handler<ResolvableAttributeHandler>(_handler,
				info);
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_GLOBAL_WRITABLE_FILE:
			info.globalWritableFileInfo.path = value.string;
			// The cleared value would read as update type 0, which is a valid type, so "not given"
			// must be stored explicitly.
			info.globalWritableFileInfo.updateType
				= kWritableFileUpdateTypeNone;
			info.globalWritableFileInfo.isDirectory = false;
			info.attributeID = B_PACKAGE_INFO_GLOBAL_WRITABLE_FILES;
			return new_child_handler<GlobalWritableFileInfoAttributeHandler>(
				_handler, info);
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_USER_SETTINGS_FILE:
			info.userSettingsFileInfo.path = value.string;
			info.userSettingsFileInfo.templatePath = NULL;
			info.userSettingsFileInfo.isDirectory = false;
			info.attributeID = B_PACKAGE_INFO_USER_SETTINGS_FILES;
			return new_child_handler<UserSettingsFileInfoAttributeHandler>(
				_handler, info);
		case B_KPKG_ATTRIBUTE_ID_PACKAGE_USER:
			info.user.name = value.string;
			info.attributeID = B_PACKAGE_INFO_USERS;
			return new_child_handler<UserAttributeHandler>(_handler, info);
		// Not a compound attribute: the shared value is untouched, and the caller looks the id up
		// among the simple ones.
		default:
			*_isCompound = false;
			return STATUS_OK;
	}
}

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit
