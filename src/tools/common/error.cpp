// Failure messages that name what they are about.

#include "error.h"

#include <cerrno>
#include <cstring>


bool
Error::Set(const std::string& subject, const std::string& reason)
{
	fMessage = subject + ": " + reason;
	return false;
}


bool
Error::SetFromErrno(const std::string& subject, const std::string& action)
{
	return Set(subject, action + ": " + strerror(errno));
}
