#ifndef KELVO_TEST_FUZZ_RANDOM_H
#define KELVO_TEST_FUZZ_RANDOM_H

// The deterministic generator of the corruption tests (xorshift): one seed
// gives the same damage on every run.

#include <system/defs.h>

inline uint64&
fuzz_random_state()
{
	static uint64 sState = 1;
	return sState;
}


inline void
fuzz_random_seed(uint64 seed)
{
	fuzz_random_state() = seed;
}


// The seed of the index-th of several test cases that share one fuzz: far
// apart from each other's (xorshift streams from nearby seeds begin alike).
inline uint64
fuzz_case_seed(uint64 seed, int index)
{
	return seed + (uint64)index * 0x9e3779b97f4a7c15ULL;
}


inline uint64
next_random()
{
	uint64& state = fuzz_random_state();
	state ^= state << 13;
	state ^= state >> 7;
	state ^= state << 17;
	return state;
}


// 0 for a limit of 0, as for an empty range.
inline uint64
random_below(uint64 limit)
{
	return limit == 0 ? 0 : next_random() % limit;
}


inline bool
random_one_in(uint64 count)
{
	return random_below(count) == 0;
}

#endif
