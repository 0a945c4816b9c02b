#ifndef KELVO_FATFS_CODE_PAGE_437_H
#define KELVO_FATFS_CODE_PAGE_437_H

// 8.3 names are bytes of a DOS code page; volumes made by the common tools
// use code page 437, whose lower half is ASCII.

#include <system/defs.h>

namespace FATFS {

// The UTF-16 unit of one code page 437 byte.
uint16 code_page_437_unit(uint8 byte);

}	// namespace FATFS

#endif
