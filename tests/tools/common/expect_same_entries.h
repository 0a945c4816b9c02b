#ifndef TOOL_TEST_EXPECT_SAME_ENTRIES_H
#define TOOL_TEST_EXPECT_SAME_ENTRIES_H

// Comparing the entries a reader found in a tool's output, by path, with
// the ones the test expects.

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// Both hold the same paths, and each path's entries agree in `kind`,
// `permissions` and `data` and in what `expectRest(is, should)` checks.
template<typename Entry, typename ExpectRest>
void
expect_same_entries(const std::map<std::string, Entry>& found,
	const std::map<std::string, Entry>& expected, ExpectRest expectRest)
{
	std::vector<std::string> foundPaths, expectedPaths;
	for (const auto& entry : found)
		foundPaths.push_back(entry.first);
	for (const auto& entry : expected)
		expectedPaths.push_back(entry.first);
	EXPECT_EQ(foundPaths, expectedPaths);

	for (const auto& entry : expected) {
		auto match = found.find(entry.first);
		if (match == found.end())
			continue;
		SCOPED_TRACE("path \"" + entry.first + "\"");
		const Entry& is = match->second;
		const Entry& should = entry.second;
		EXPECT_EQ(is.kind, should.kind);
		EXPECT_EQ(is.permissions, should.permissions);
		expectRest(is, should);
		EXPECT_EQ(is.data.size(), should.data.size());
		// not EXPECT_EQ: the contents may be megabytes
		EXPECT_TRUE(is.data == should.data) << "contents differ";
	}
}

#endif
