// The package attributes section from the command line.

#include "package_info.h"

#include "decimal.h"
#include "package_format.h"
#include "resolvable.h"

namespace {

// Translates a PackageInfo into the list of top-level package attributes. package_info_attributes
// adds name, summary, version and architecture, then passes each --attribute pair to
// extra_attribute. That looks the name up in kAttributeNames and lets the entry's ValueSyntax
// decide how the value is parsed or why it is refused. Both append to the caller's list as they
// go, so after a failure it can hold a partial result.
enum ValueSyntax {
	kText,			// the value as it is
	kFlags,			// a number up to kFlagsMaximum
	kExpression,	// NAME [OPERATOR VERSION]
	kProvides,		// NAME [= VERSION [compatible VERSION]]
	kOwnOption,		// set with an option of its own
	kInner,			// only inside another attribute
};

// Ties a name to its ID and syntax. Names that --attribute cannot set have entries as well, so
// that they are refused with a specific reason and not as unknown.
struct AttributeName {
	const char* fName;		// without the "package:" prefix
	uint8_t fID;
	ValueSyntax fSyntax;
	const char* fOption;	// for kOwnOption
};

// A kOwnOption entry needs a non-null fOption, since extra_attribute appends it to the error text.
// Names must be unique, because the search stops at the first match.
const AttributeName kAttributeNames[] = {
	{"name", kpkg::kPackageName, kOwnOption, "--name"},
	{"summary", kpkg::kPackageSummary, kOwnOption, "--summary"},
	{"description", kpkg::kPackageDescription, kText, nullptr},
	{"vendor", kpkg::kPackageVendor, kText, nullptr},
	{"packager", kpkg::kPackagePackager, kText, nullptr},
	{"flags", kpkg::kPackageFlags, kFlags, nullptr},
	{"architecture", kpkg::kPackageArchitecture, kOwnOption,
		"--architecture"},
	{"version.major", kpkg::kPackageVersionMajor, kOwnOption, "--version"},
	{"version.minor", kpkg::kPackageVersionMinor, kInner, nullptr},
	{"version.micro", kpkg::kPackageVersionMicro, kInner, nullptr},
	{"version.revision", kpkg::kPackageVersionRevision, kInner, nullptr},
	{"copyright", kpkg::kPackageCopyright, kText, nullptr},
	{"license", kpkg::kPackageLicense, kText, nullptr},
	{"provides", kpkg::kPackageProvides, kProvides, nullptr},
	{"requires", kpkg::kPackageRequires, kExpression, nullptr},
	{"supplements", kpkg::kPackageSupplements, kExpression, nullptr},
	{"conflicts", kpkg::kPackageConflicts, kExpression, nullptr},
	{"freshens", kpkg::kPackageFreshens, kExpression, nullptr},
	{"replaces", kpkg::kPackageReplaces, kText, nullptr},
	{"resolvable.operator", kpkg::kPackageResolvableOperator, kInner,
		nullptr},
	{"checksum", kpkg::kPackageChecksum, kText, nullptr},
	{"version.prerelease", kpkg::kPackageVersionPrerelease, kInner, nullptr},
	{"provides.compatible", kpkg::kPackageProvidesCompatible, kInner,
		nullptr},
	{"url", kpkg::kPackageURL, kText, nullptr},
	{"source-url", kpkg::kPackageSourceURL, kText, nullptr},
	{"install-path", kpkg::kPackageInstallPath, kText, nullptr},
	{"base-package", kpkg::kPackageBasePackage, kText, nullptr},
	{"global-writable-file", kpkg::kPackageGlobalWritableFile, kText,
		nullptr},
	{"user-settings-file", kpkg::kPackageUserSettingsFile, kText, nullptr},
	{"writable-file-update-type", kpkg::kPackageWritableFileUpdateType, kInner,
		nullptr},
	{"settings-file-template", kpkg::kPackageSettingsFileTemplate, kInner,
		nullptr},
	{"user", kpkg::kPackageUser, kText, nullptr},
	{"user.real-name", kpkg::kPackageUserRealName, kInner, nullptr},
	{"user.home", kpkg::kPackageUserHome, kInner, nullptr},
	{"user.shell", kpkg::kPackageUserShell, kInner, nullptr},
	{"user.group", kpkg::kPackageUserGroup, kInner, nullptr},
	{"group", kpkg::kPackageGroup, kText, nullptr},
	{"post-install-script", kpkg::kPackagePostInstallScript, kText, nullptr},
	{"is-writable-directory", kpkg::kPackageIsWritableDirectory, kInner,
		nullptr},
	{"pre-uninstall-script", kpkg::kPackagePreUninstallScript, kText,
		nullptr},
};

const char kPrefix[] = "package:";


const AttributeName*
find_attribute_name(const std::string& name)
{
	// sizeof counts the terminating NUL, so the prefix length is 9 - 1 = 8. Both package:vendor
	// and vendor end up as vendor, while a name shorter than the prefix compares unequal and stays
	// whole.
	std::string bare = name.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0
		? name.substr(sizeof(kPrefix) - 1) : name;
	for (const AttributeName& entry : kAttributeNames) {
		if (bare == entry.fName)
			return &entry;
	}
	return nullptr;
}


bool
extra_attribute(const std::string& name, const std::string& value,
	AttributeList& list, Error& error)
{
	std::string subject = "--attribute " + name;
	const AttributeName* entry = find_attribute_name(name);
	if (entry == nullptr)
		return error.Set(subject, "not a package attribute");

	Attribute attribute;
	switch (entry->fSyntax) {
		case kText:
			attribute = Attribute::String(entry->fID, value);
			break;
		case kFlags: {
			uint64_t flags;
			if (!decimal_parse(value, kpkg::kFlagsMaximum, flags))
				return error.Set(subject, "flags are a number from 0 to 255");
			attribute = Attribute::Unsigned(entry->fID, flags);
			break;
		}
		case kExpression:
			// The parser's message is kept but set under the --attribute name, so that the user
			// sees which argument it concerns.
			if (!resolvable_expression_parse(entry->fID, value, attribute,
					error))
				return error.Set(subject, error.Message());
			break;
		case kProvides:
			if (!resolvable_provides_parse(value, attribute, error))
				return error.Set(subject, error.Message());
			break;
		// Accepting these would add a second name, version or the like beside the one
		// package_info_attributes has already put in the list.
		case kOwnOption:
			return error.Set(subject, std::string("given with ")
				+ entry->fOption);
		case kInner:
			return error.Set(subject,
				"written only inside another attribute");
	}
	// Repeated names are not merged: two requires arguments give two attributes, in the order
	// given.
	list.push_back(attribute);
	return true;
}

}	// namespace


bool
package_info_attributes(const PackageInfo& info, AttributeList& list,
	Error& error)
{
	list.clear();
	// command_line_parse makes sure that --name was given, not that it has any text.
	if (info.fName.empty())
		return error.Set("--name", "the package name is empty");
	list.push_back(Attribute::String(kpkg::kPackageName, info.fName));
	// Without --summary the attribute is still added, with an empty string.
	list.push_back(Attribute::String(kpkg::kPackageSummary, info.fSummary));

	Attribute version;
	// One attribute under the ID of the major version stands for the whole text. The other parts
	// are kInner in the table, so --attribute cannot add them separately.
	if (!version_parse(kpkg::kPackageVersionMajor, info.fVersion, version,
			error))
		return error.Set("--version", error.Message());
	list.push_back(version);

	uint64_t architecture;
	// Without --architecture the text is the default 0, which passes. 11 is refused, since its
	// second digit meets 1 > (10 - 1) / 10 = 0.
	if (!decimal_parse(info.fArchitecture, kpkg::kArchitectureMaximum,
			architecture)) {
		return error.Set("--architecture " + info.fArchitecture,
			"architectures are numbered from 0 to 10");
	}
	list.push_back(Attribute::Unsigned(kpkg::kPackageArchitecture,
		architecture));

	for (const auto& extra : info.fAttributes) {
		if (!extra_attribute(extra.first, extra.second, list, error))
			return false;
	}
	return true;
}
