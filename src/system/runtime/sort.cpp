// Sorting and searching of the loader's C library.

#include <stdlib.h>

namespace {

// Sorts arrays in place with a heap and searches sorted ones by halving. qsort() builds a heap
// with the largest element in front, then repeatedly swaps that element to the end and repairs the
// shortened heap with sift_down(). Equal elements may change their order.
void
swap_elements(char* a, char* b, size_t size)
{
	for (size_t i = 0; i < size; i++) {
		char temporary = a[i];
		a[i] = b[i];
		b[i] = temporary;
	}
}


// Heap sort: no recursion and no extra memory, which suits the loader's
// small stack.
void
sift_down(char* base, size_t start, size_t count, size_t size,
	int (*compare)(const void*, const void*))
{
	size_t root = start;
	while (root * 2 + 1 < count) {
		size_t child = root * 2 + 1;
		if (child + 1 < count
			&& compare(base + child * size, base + (child + 1) * size) < 0) {
			child++;
		}
		if (compare(base + root * size, base + child * size) >= 0)
			return;
		swap_elements(base + root * size, base + child * size, size);
		root = child;
	}
}

}	// namespace


extern "C" void
qsort(void* base, size_t count, size_t elementSize,
	int (*compare)(const void*, const void*))
{
	char* elements = (char*)base;
	if (count < 2 || elementSize == 0)
		return;
	// Elements from count / 2 on have no children. Testing before decrementing lets index 0 be
	// handled without the unsigned index wrapping: 5 elements give starts 1 and 0.
	for (size_t start = count / 2; start-- > 0;)
		sift_down(elements, start, count, elementSize, compare);
	for (size_t end = count - 1; end > 0; end--) {
		swap_elements(elements, elements + end * elementSize, elementSize);
		sift_down(elements, 0, end, elementSize, compare);
	}
}


extern "C" void*
bsearch(const void* key, const void* base, size_t count, size_t elementSize,
	int (*compare)(const void*, const void*))
{
	const char* elements = (const char*)base;
	size_t low = 0;
	size_t high = count;
	// The candidates are those from low up to but not including high; the array must be ascending
	// under the same comparison.
	while (low < high) {
		size_t middle = low + (high - low) / 2;
		const char* element = elements + middle * elementSize;
		int result = compare(key, element);
		if (result == 0)
			return (void*)element;
		if (result < 0)
			high = middle;
		else
			low = middle + 1;
	}
	return NULL;
}
