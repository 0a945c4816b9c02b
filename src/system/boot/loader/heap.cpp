// The loader heap: small blocks are carved best-fit out of the block the
// platform provides; large ones get platform regions of their own.

#include <new>
#include <stdlib.h>
#include <string.h>

#include <boot/heap.h>
#include <boot/platform.h>
#include <util/OpenHashTable.h>
#include <util/SplayTree.h>

static const size_t kAlignment = 8;
static const size_t kMinimumPayload = 24;
static const size_t kLargeAllocationThreshold = 16384;
// a chunk is only split when the rest can hold a chunk of its own
static const size_t kSplitThreshold = 32;
static const size_t kLargeAllocationBuckets = 64;
static const uint8 kLargeRegionProtection = 3;	// read + write
// Small blocks are never moved to shrink them: the few bytes won back are
// not worth the copy.
static const size_t kAlwaysKeptSize = 127;


// The header of every chunk of the heap block, used or free. A used chunk
// keeps only fSize; its links are then part of the payload.
class FreeChunk {
public:
	void SetTo(size_t size)
	{
		fSize = size;
		fLeft = NULL;
		fRight = NULL;
		fNext = NULL;
	}

	// the payload size
	size_t Size() const { return fSize - sizeof(fSize); }
	addr_t End() const { return (addr_t)this + fSize; }

	void* AllocatedAddress() { return (uint8*)this + sizeof(fSize); }

	static FreeChunk* FromAllocatedAddress(void* address)
		{ return (FreeChunk*)((uint8*)address - sizeof(fSize)); }

	bool IsTouching(const FreeChunk* other) const
		{ return End() == (addr_t)other || other->End() == (addr_t)this; }

	bool Overlaps(const FreeChunk* other) const
		{ return (addr_t)this < other->End() && (addr_t)other < End(); }

	// Makes this chunk hold a payload of size bytes and turns the rest
	// into a free chunk of its own, which is returned.
	FreeChunk* Split(size_t size)
	{
		size_t chunkSize = size + sizeof(fSize);
		FreeChunk* rest = (FreeChunk*)((uint8*)this + chunkSize);
		rest->SetTo(fSize - chunkSize);
		fSize = chunkSize;
		return rest;
	}

	// The lower of the two adjacent chunks takes in the other.
	FreeChunk* Join(FreeChunk* other)
	{
		FreeChunk* first = other < this ? other : this;
		first->fSize = fSize + other->fSize;
		return first;
	}

	size_t fSize;
	FreeChunk* fLeft;
	FreeChunk* fRight;
	FreeChunk* fNext;
};


// Free chunks are ordered by payload size, then by address; a key without a
// chunk sorts before all chunks of its size.
class FreeChunkKey {
public:
	FreeChunkKey(size_t size, const FreeChunk* chunk = NULL)
		: fSize(size), fChunk(chunk) {}

	int Compare(const FreeChunk* chunk) const
	{
		size_t chunkSize = chunk->Size();
		if (fSize != chunkSize)
			return fSize < chunkSize ? -1 : 1;
		if (fChunk == chunk)
			return 0;
		return (addr_t)fChunk < (addr_t)chunk ? -1 : 1;
	}

private:
	size_t fSize;
	const FreeChunk* fChunk;
};


struct FreeChunkTreeDefinition {
	typedef FreeChunkKey KeyType;
	typedef FreeChunk NodeType;

	static FreeChunkKey GetKey(const FreeChunk* chunk)
		{ return FreeChunkKey(chunk->Size(), chunk); }
	static int Compare(const FreeChunkKey& key, const FreeChunk* chunk)
		{ return key.Compare(chunk); }
	static FreeChunk*& GetLeft(FreeChunk* chunk) { return chunk->fLeft; }
	static FreeChunk*& GetRight(FreeChunk* chunk) { return chunk->fRight; }
	static FreeChunk*& GetListLink(FreeChunk* chunk) { return chunk->fNext; }
};

typedef IteratableSplayTree<FreeChunkTreeDefinition> FreeChunkTree;


// A block that has a platform region of its own.
class LargeAllocation {
public:
	LargeAllocation() : fAddress(NULL), fSize(0), fHashNext(NULL) {}

	status_code Allocate(size_t size)
	{
		fSize = size;
		return platform_allocate_region(&fAddress, size,
			kLargeRegionProtection, false);
	}

	void Free() { platform_free_region(fAddress, fSize); }

	void* Address() const { return fAddress; }
	size_t Size() const { return fSize; }
	LargeAllocation*& HashNext() { return fHashNext; }

private:
	void* fAddress;
	size_t fSize;
	LargeAllocation* fHashNext;
};


struct LargeAllocationHashDefinition {
	typedef void* KeyType;
	typedef LargeAllocation ValueType;

	size_t HashKey(void* address) const { return (addr_t)address >> 3; }
	size_t Hash(LargeAllocation* allocation) const
		{ return HashKey(allocation->Address()); }
	bool Compare(void* address, LargeAllocation* allocation) const
		{ return allocation->Address() == address; }
	LargeAllocation*& GetLink(LargeAllocation* allocation) const
		{ return allocation->HashNext(); }
};

typedef BOpenHashTable<LargeAllocationHashDefinition, false>
	LargeAllocationHashTable;


static addr_t sHeapBase = 0;
static addr_t sHeapEnd = 0;
static size_t sMaxHeapSize = 0;
static size_t sAvailable = 0;
static size_t sMaxHeapUsage = 0;
// The regions of large allocations come from the platform, outside the
// heap block; the peak with them is what a boot really takes.
static size_t sLargeUsage = 0;
static size_t sMaxTotalUsage = 0;
static FreeChunkTree sFreeChunkTree;
static LargeAllocationHashTable sLargeAllocations;


static void
update_max_heap_usage()
{
	size_t usage = sMaxHeapSize - sAvailable;
	if (usage > sMaxHeapUsage)
		sMaxHeapUsage = usage;
	if (usage + sLargeUsage > sMaxTotalUsage)
		sMaxTotalUsage = usage + sLargeUsage;
}


static bool
is_heap_address(const void* address)
{
	return (addr_t)address >= sHeapBase && (addr_t)address < sHeapEnd;
}


static void
insert_free_chunk(FreeChunk* chunk)
{
	sFreeChunkTree.Insert(chunk);
	sAvailable += chunk->Size();
}


static void
remove_free_chunk(FreeChunk* chunk)
{
	sFreeChunkTree.Remove(chunk);
	sAvailable -= chunk->Size();
}


status_code
heap_init(stage2_args* args)
{
	void* base;
	void* top;
	if (platform_init_heap(args, &base, &top) < STATUS_OK)
		return STATUS_ERROR;

	sHeapBase = (addr_t)base;
	sHeapEnd = (addr_t)top;
	sMaxHeapSize = sHeapEnd - sHeapBase;
	sAvailable = 0;
	sFreeChunkTree = FreeChunkTree();

	FreeChunk* chunk = (FreeChunk*)base;
	chunk->SetTo(sMaxHeapSize);
	insert_free_chunk(chunk);
	sMaxHeapUsage = sMaxHeapSize - sAvailable;
	sMaxTotalUsage = sMaxHeapUsage;

	if (sLargeAllocations.Init(kLargeAllocationBuckets) != STATUS_OK)
		return STATUS_NO_MEMORY;
	return STATUS_OK;
}


void
heap_release(stage2_args* args)
{
	platform_release_heap(args, (void*)sHeapBase);

	sHeapBase = 0;
	sHeapEnd = 0;
	sMaxHeapSize = 0;
	sAvailable = 0;
	sMaxHeapUsage = 0;
	sLargeUsage = 0;
	sMaxTotalUsage = 0;
	sFreeChunkTree = FreeChunkTree();
	// The bucket array and the records went with the heap block, so the
	// table is forgotten rather than emptied. Regions of blocks still
	// allocated stay with the platform.
	sLargeAllocations = LargeAllocationHashTable();
}


int
heap_available()
{
	return (int)sAvailable;
}


void
heap_print_statistics()
{
	dprintf("maximum boot loader heap usage: %zu, currently used: %zu; with "
		"large allocations: maximum %zu, currently %zu\n", sMaxHeapUsage,
		sMaxHeapSize - sAvailable, sMaxTotalUsage,
		sMaxHeapSize - sAvailable + sLargeUsage);
}


static void*
large_allocation_failed(LargeAllocation* allocation)
{
	dprintf("malloc_large(): Out of memory!\n");
	delete allocation;
	return NULL;
}


static void*
malloc_large(size_t size)
{
	// so close to the top of the address space it cannot even be rounded
	if (size > SIZE_MAX - (kAlignment - 1))
		return large_allocation_failed(NULL);
	size = ROUNDUP(size, kAlignment);

	LargeAllocation* allocation = new(std::nothrow) LargeAllocation;
	if (allocation == NULL || allocation->Allocate(size) != STATUS_OK)
		return large_allocation_failed(allocation);

	sLargeAllocations.Insert(allocation);
	sLargeUsage += size;
	update_max_heap_usage();
	return allocation->Address();
}


// size is rounded already.
static void*
malloc_small(size_t size)
{
	if (sAvailable < size) {
		dprintf("malloc(): Out of memory allocating a block of %ld bytes, "
			"only %ld left!\n", (long)size, (long)sAvailable);
		return NULL;
	}

	FreeChunk* chunk = sFreeChunkTree.FindLowerBound(FreeChunkKey(size));
	if (chunk == NULL) {
		dprintf("malloc(): Out of memory allocating a block of %ld bytes, "
			"no free chunks!\n", (long)size);
		return NULL;
	}

	remove_free_chunk(chunk);
	if (chunk->Size() >= size + kSplitThreshold)
		insert_free_chunk(chunk->Split(size));

	update_max_heap_usage();
	return chunk->AllocatedAddress();
}


extern "C" void*
malloc(size_t size)
{
	if (sHeapBase == 0 || size == 0)
		return NULL;

	size = max_c(size, kMinimumPayload);
	// rounded up, anything above this reaches the large-allocation threshold
	if (size > kLargeAllocationThreshold - kAlignment)
		return malloc_large(size);
	return malloc_small(ROUNDUP(size, kAlignment));
}


extern "C" void*
calloc(size_t count, size_t size)
{
	size_t total;
	if (__builtin_mul_overflow(count, size, &total))
		return NULL;

	void* block = malloc(total);
	if (block != NULL)
		memset(block, 0, total);
	return block;
}


static void
free_large(void* address)
{
	LargeAllocation* allocation = sLargeAllocations.Lookup(address);
	if (allocation == NULL)
		panic("free_large(%p): unknown allocation!\n", address);

	sLargeAllocations.Remove(allocation);
	sLargeUsage -= allocation->Size();
	allocation->Free();
	delete allocation;
}


// Stops the loader when the chunk cannot be a used one: too large to be in
// use, or lying in a free chunk (a double free), or when the free list is
// clobbered.
static void
check_freed_chunk(const FreeChunk* chunk)
{
	if (chunk->Size() > sMaxHeapSize - sAvailable) {
		panic("freed chunk %p clobbered (%#zx)!\n", chunk, chunk->Size());
	}

	FreeChunkTree::Iterator iterator = sFreeChunkTree.GetIterator();
	while (iterator.HasNext()) {
		FreeChunk* freeChunk = iterator.Next();
		if (freeChunk->Size() > sAvailable || freeChunk->Overlaps(chunk)) {
			panic("invalid chunk in free list (%p (%zu)), or double free\n",
				freeChunk, freeChunk->Size());
		}
	}
}


// Takes the free chunks right before and behind the chunk out of the tree
// and joins them with it; there are at most two.
static FreeChunk*
join_free_neighbours(FreeChunk* chunk)
{
	int joins = 0;
	FreeChunkTree::Iterator iterator = sFreeChunkTree.GetIterator();
	while (joins < 2 && iterator.HasNext()) {
		FreeChunk* freeChunk = iterator.Next();
		if (!freeChunk->IsTouching(chunk))
			continue;
		remove_free_chunk(freeChunk);
		chunk = chunk->Join(freeChunk);
		joins++;
	}
	return chunk;
}


extern "C" void
free(void* address)
{
	if (address == NULL)
		return;
	if (!is_heap_address(address)) {
		free_large(address);
		return;
	}

	FreeChunk* chunk = FreeChunk::FromAllocatedAddress(address);
	check_freed_chunk(chunk);
	insert_free_chunk(join_free_neighbours(chunk));
	update_max_heap_usage();
}


extern "C" void*
realloc(void* address, size_t newSize)
{
	if (newSize == 0) {
		free(address);
		return NULL;
	}

	size_t oldSize = 0;
	if (is_heap_address(address))
		oldSize = FreeChunk::FromAllocatedAddress(address)->Size();
	else if (address != NULL) {
		LargeAllocation* allocation = sLargeAllocations.Lookup(address);
		if (allocation == NULL) {
			panic("realloc(%p, %zu): unknown allocation!\n", address,
				newSize);
		}
		oldSize = allocation->Size();
	}

	if (newSize <= oldSize
		&& (oldSize <= kAlwaysKeptSize || newSize > oldSize / 3)) {
		return address;
	}

	void* newAddress = malloc(newSize);
	if (newAddress == NULL)
		return NULL;
	if (oldSize > 0)
		memcpy(newAddress, address, min_c(oldSize, newSize));
	free(address);
	return newAddress;
}
