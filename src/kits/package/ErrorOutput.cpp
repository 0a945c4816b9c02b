/*
 * Packs the arguments of PrintError() into a va_list and passes them to PrintErrorVarArgs().
 */
#include <package/kpkg/ErrorOutput.h>

namespace BPackageKit {
namespace BKPKG {


BErrorOutput::~BErrorOutput()
{
}


void
BErrorOutput::PrintError(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	PrintErrorVarArgs(format, args);
	va_end(args);
}

}	// namespace BKPKG
}	// namespace BPackageKit
