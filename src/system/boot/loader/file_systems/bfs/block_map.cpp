// The block map of a data stream: which extent holds a file position, found
// through the direct runs, the indirect run list or the two-level array of
// equally long runs.

#include "stream.h"

#include "volume.h"

namespace BFS {


static status_code
add_run_length(off_t& end, const block_run& run, uint32 blockShift)
{
	off_t length = (off_t)run.length << blockShift;
	return __builtin_add_overflow(end, length, &end) ? STATUS_BAD_DATA
		: STATUS_OK;
}


status_code
Stream::FindBlockRun(off_t pos, block_run& run, off_t& offset) const
{
	status_code status;
	if (pos < data.max_direct_range || data.max_direct_range <= 0)
		status = _FindDirectRun(pos, run, offset);
	else if (data.max_double_indirect_range <= 0
		|| pos < data.max_indirect_range)
		status = _FindIndirectRun(pos, run, offset);
	else
		status = _FindDoubleIndirectRun(pos, run, offset);
	if (status != STATUS_OK)
		return status;

	status = fVolume->ValidateBlockRun(run);
	if (status != STATUS_OK)
		return status;

	// A run that passes the group checks may still end past the volume (in
	// group num_ags), and a run of the double-indirect array may be shorter
	// than the array says: neither is read.
	if (!fVolume->IsValidBlockRange(fVolume->ToBlock(run), run.length)
		|| pos < offset
		|| ((uint64)(pos - offset) >> fVolume->BlockShift()) >= run.length) {
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


status_code
Stream::_FindDirectRun(off_t pos, block_run& run, off_t& offset) const
{
	uint32 shift = fVolume->BlockShift();
	off_t end = 0;
	for (int32 i = 0; i < kDirectRunCount; i++) {
		const block_run& direct = data.direct[i];
		if (direct.IsZero())
			return STATUS_NO_SUCH_ENTRY;
		end += (off_t)direct.length << shift;
		if (end > pos) {
			run = direct;
			offset = end - ((off_t)direct.length << shift);
			return STATUS_OK;
		}
	}
	return STATUS_NO_SUCH_ENTRY;
}


// A lookup at or past the last run found resumes there instead of at the
// list's start, so that a pass over the file walks the list once.
status_code
Stream::_FindIndirectRun(off_t pos, block_run& run, off_t& offset) const
{
	const block_run& indirect = data.indirect;
	if (!indirect.IsZero()) {
		status_code status = fVolume->ValidateBlockRun(indirect);
		if (status != STATUS_OK)
			return status;
	}

	uint32 shift = fVolume->BlockShift();
	uint32 runsPerBlock = fVolume->BlockSize() / sizeof(block_run);
	int64 firstBlock = fVolume->ToBlock(indirect);
	IndirectPosition at = {0, 0, data.max_direct_range};
	if (fLastIndirect.block >= 0 && fLastIndirect.start <= pos)
		at = fLastIndirect;
	boot::CachedBlock cached = fVolume->BlockBuffer();
	for (; at.block < indirect.length; at.block++, at.index = 0) {
		const block_run* runs
			= (const block_run*)cached.SetTo(firstBlock + at.block);
		if (runs == NULL)
			return STATUS_IO_ERROR;
		for (; at.index < runsPerBlock && !runs[at.index].IsZero();
				at.index++) {
			off_t end = at.start;
			if (add_run_length(end, runs[at.index], shift) != STATUS_OK)
				return STATUS_BAD_DATA;
			if (end > pos) {
				run = runs[at.index];
				offset = at.start;
				fLastIndirect = at;
				return STATUS_OK;
			}
			at.start = end;
		}
	}
	return STATUS_ERROR;
}


// Every run reached through the array has as many blocks as the array's own
// run; the array is indexed by arithmetic instead of being walked.
status_code
Stream::_FindDoubleIndirectRun(off_t pos, block_run& run, off_t& offset) const
{
	const block_run& doubleIndirect = data.double_indirect;
	status_code status = fVolume->ValidateBlockRun(doubleIndirect);
	if (status != STATUS_OK)
		return status;

	int64 runsPerBlock = fVolume->BlockSize() / sizeof(block_run);
	int64 runLength = doubleIndirect.length;
	int64 bytesPerRun = (int64)fVolume->BlockSize() * runLength;
	int64 bytesPerArray = runsPerBlock * bytesPerRun * runLength;

	off_t position;
	if (__builtin_sub_overflow(pos, data.max_indirect_range, &position))
		return STATUS_BAD_DATA;
	int64 arrayIndex = position / bytesPerArray;
	int64 runIndex = position % bytesPerArray / bytesPerRun;
	if (arrayIndex / runsPerBlock >= runLength)
		return STATUS_BAD_DATA;

	boot::CachedBlock cached = fVolume->BlockBuffer();
	const block_run* arrays = (const block_run*)cached.SetTo(
		fVolume->ToBlock(doubleIndirect) + arrayIndex / runsPerBlock);
	if (arrays == NULL)
		return STATUS_ERROR;
	block_run array = arrays[arrayIndex % runsPerBlock];
	status = fVolume->ValidateBlockRun(array);
	if (status != STATUS_OK)
		return status;
	if (runIndex / runsPerBlock >= array.length)
		return STATUS_BAD_DATA;

	const block_run* runs = (const block_run*)cached.SetTo(
		fVolume->ToBlock(array) + runIndex / runsPerBlock);
	if (runs == NULL)
		return STATUS_ERROR;
	run = runs[runIndex % runsPerBlock];
	offset = data.max_indirect_range + arrayIndex * bytesPerArray
		+ runIndex * bytesPerRun;
	return STATUS_OK;
}

}	// namespace BFS
