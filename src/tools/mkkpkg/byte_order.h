#ifndef MKKPKG_BYTE_ORDER_H
#define MKKPKG_BYTE_ORDER_H

// Big-endian integers and unsigned LEB128, as the package format stores
// them.

#include <cstddef>
#include <cstdint>
#include <string>

// Stores the low `bytes` bytes of `value`, most significant first.
void store_big_endian(uint8_t* target, uint64_t value, size_t bytes);
void append_big_endian(std::string& target, uint64_t value, size_t bytes);

void append_leb128(std::string& target, uint64_t value);
size_t leb128_length(uint64_t value);

#endif
