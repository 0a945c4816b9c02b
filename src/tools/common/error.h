#ifndef TOOL_ERROR_H
#define TOOL_ERROR_H

// Why a tool refused or failed: the offending path (or option) and what is
// wrong with it, shown as "TOOL: SUBJECT: REASON".

#include <string>

class Error {
public:
	// Both return false, so that a failing step can end with
	// `return error.Set(...)`.
	bool Set(const std::string& subject, const std::string& reason);
	// The reason is `action` followed by the text of the current errno.
	bool SetFromErrno(const std::string& subject, const std::string& action);

	const std::string& Message() const { return fMessage; }

private:
	std::string fMessage;
};

#endif
