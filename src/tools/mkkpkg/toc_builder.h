#ifndef MKKPKG_TOC_BUILDER_H
#define MKKPKG_TOC_BUILDER_H

// The table of contents: one "dir:entry" per entry of the source tree,
// nested as the tree is, with the entry's type, permissions, modification
// time and data or link target. File contents go into the heap as the
// entries are visited, so the heap holds them in TOC order.

#include "attribute_tree.h"
#include "error.h"
#include "heap_writer.h"
#include "source_tree.h"

// Refuses, naming the path, what the TOC cannot hold or the loader would
// refuse: names that are empty, "." or "..", or contain "/" or NUL, and
// modification times before 1970.
bool toc_check(const SourceEntry& root, Error& error);

// The entries below `root` (which itself has no entry).
bool toc_build(const SourceEntry& root, HeapWriter& heap, AttributeList& toc,
	Error& error);

#endif
