#ifndef MKKPKG_FILE_DATA_H
#define MKKPKG_FILE_DATA_H

// A regular file's contents, read while the package is written: up to
// kInlineDataLimit bytes are kept for the TOC, anything longer is streamed
// into the heap.

#include <string>

#include "attribute_tree.h"
#include "error.h"
#include "heap_writer.h"

// Reads the file at `path` to its end and sets `data` to its "data"
// attribute: inline bytes, or the heap range it was appended to. An empty
// file gets no attribute (`hasData` false).
bool file_data_write(const std::string& path, HeapWriter& heap,
	Attribute& data, bool& hasData, Error& error);

#endif
