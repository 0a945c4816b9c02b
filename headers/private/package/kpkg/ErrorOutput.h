#ifndef KELVO_PACKAGE_KPKG_ERROR_OUTPUT_H
#define KELVO_PACKAGE_KPKG_ERROR_OUTPUT_H

// Where the package reader and its heap reader write their messages; the
// caller decides what becomes of them.

#include <stdarg.h>

namespace BPackageKit {
namespace BKPKG {

class BErrorOutput {
public:
	virtual ~BErrorOutput();

	virtual void PrintErrorVarArgs(const char* format, va_list args) = 0;
	void PrintError(const char* format, ...)
		__attribute__((format(printf, 2, 3)));
};

}	// namespace BKPKG
}	// namespace BPackageKit

#endif
