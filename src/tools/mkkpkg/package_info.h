#ifndef MKKPKG_PACKAGE_INFO_H
#define MKKPKG_PACKAGE_INFO_H

// What the package says about itself, as given on the command line, and
// its translation into the package attributes section.

#include <string>
#include <utility>
#include <vector>

#include "attribute_tree.h"
#include "error.h"

struct PackageInfo {
	std::string fName;
	std::string fVersion;		// MAJOR[.MINOR[.MICRO]][~PRERELEASE][-REVISION]
	std::string fSummary;
	std::string fArchitecture = "0";	// a number from 0 to 10
	// --attribute NAME=VALUE, in command-line order
	std::vector<std::pair<std::string, std::string>> fAttributes;
};

// The top-level attributes of the section, in the order name, summary,
// version, architecture, then the extras; refuses values the format or the
// loader's reader cannot take.
bool package_info_attributes(const PackageInfo& info, AttributeList& list,
	Error& error);

#endif
