#ifndef KELVO_BFS_LOOP_DETECTOR_H
#define KELVO_BFS_LOOP_DETECTOR_H

// Finds a cycle in a walk along links read from disk (child, sibling and
// duplicate-node links) without remembering the nodes: the walk is compared
// with a saved position that jumps ahead to the current one after 1, 2, 4,
// ... steps, so a walk that enters a cycle of length n meets the saved
// position again within a few multiples of n steps. A walk along a sound
// tree never revisits a node and is never stopped.

#include <system/defs.h>

namespace BFS {

class LoopDetector {
public:
	LoopDetector() { Reset(); }

	void Reset()
	{
		fSaved = -1;
		fSteps = 0;
		fPeriod = 1;
		fLooped = false;
	}

	// Records the next node of the walk; true once the walk has come back
	// to a node it visited before (and from then on).
	bool Visit(off_t offset)
	{
		if (fLooped || offset == fSaved) {
			fLooped = true;
			return true;
		}
		if (++fSteps == fPeriod) {
			fSaved = offset;
			fSteps = 0;
			fPeriod *= 2;
		}
		return false;
	}

private:
	off_t fSaved;
	uint64 fSteps;
	uint64 fPeriod;
	bool fLooped;
};

}	// namespace BFS

#endif
