/* The baseline reader of the benchmarks: the bytes of a file's extents read
 * raw out of a volume image, in the order listed, and written to standard
 * output, in pieces of at most 1 MiB (as dd bs=1M reads).
 * usage: read_extents IMAGE LIST   (LIST: one "OFFSET LENGTH" line each) */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kPiece = 1 << 20 };

static int
copy(int image, long long offset, long long length, char* buffer)
{
	while (length > 0) {
		size_t piece = length < kPiece ? (size_t)length : kPiece;
		ssize_t got = pread(image, buffer, piece, offset);
		if (got <= 0)
			return -1;
		for (ssize_t written = 0; written < got; ) {
			ssize_t result = write(1, buffer + written, got - written);
			if (result <= 0)
				return -1;
			written += result;
		}
		offset += got;
		length -= got;
	}
	return 0;
}


int
main(int argc, char** argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: read_extents IMAGE LIST\n");
		return 64;
	}
	int image = open(argv[1], O_RDONLY);
	FILE* list = fopen(argv[2], "r");
	// page-aligned as dd's buffer is: the kernel copies into it faster
	char* buffer = aligned_alloc(4096, kPiece);
	if (image < 0 || list == NULL || buffer == NULL) {
		perror("read_extents");
		return 1;
	}
	long long offset, length;
	while (fscanf(list, "%lld %lld", &offset, &length) == 2) {
		if (copy(image, offset, length, buffer) != 0) {
			perror("read_extents");
			return 1;
		}
	}
	return 0;
}
