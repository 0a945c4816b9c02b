#ifndef KELVO_BOOT_FIXED_WIDTH_POINTER_H
#define KELVO_BOOT_FIXED_WIDTH_POINTER_H

#include <system/defs.h>

// A pointer field of the kernel's records: always 8 bytes and byte-aligned,
// so that the packed layouts stay the same on every platform. While the
// loader runs it holds a loader address; the hand-off stores a kernel
// address into it.
template<typename T>
class FixedWidthPointer {
public:
	operator T*() const { return Pointer(); }
	T* operator->() const { return Pointer(); }

	FixedWidthPointer& operator=(T* pointer)
	{
		fValue = (addr_t)pointer;
		return *this;
	}

	T* Pointer() const { return (T*)(addr_t)fValue; }
	uint64 Get() const { return fValue; }
	void SetTo(uint64 value) { fValue = value; }

private:
	uint64 fValue;
} KELVO_PACKED;

#endif
