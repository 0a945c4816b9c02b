# The loader's third-party code: the decompression side of zlib and zstd,
# compiled from Debian's source packages with the loader's own flags (the
# prebuilt Debian libraries assume a red zone and the host's stack
# protector). scripts/fetch-debian-source unpacks them into KELVO_DEPS_DIR
# once; later configure runs work offline.

set(KELVO_ZLIB_DIR "${KELVO_DEPS_DIR}/zlib")
set(KELVO_ZSTD_DIR "${KELVO_DEPS_DIR}/zstd/lib")

if(NOT EXISTS "${KELVO_DEPS_DIR}/stamp"
		OR NOT EXISTS "${KELVO_ZLIB_DIR}/zlib.h"
		OR NOT EXISTS "${KELVO_ZSTD_DIR}/zstd.h")
	execute_process(
		COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch-debian-source"
			"${KELVO_DEPS_DIR}"
		RESULT_VARIABLE result)
	if(NOT result EQUAL 0)
		message(FATAL_ERROR "The dependency sources could not be fetched "
			"into ${KELVO_DEPS_DIR} (see the messages above).")
	endif()
endif()
file(STRINGS "${KELVO_DEPS_DIR}/stamp" versions)
list(JOIN versions ", " versions)
message(STATUS "Dependency sources: ${versions}")

# Only the public headers are offered to loader code, so that the libraries'
# internal headers cannot shadow the loader's own.
set(KELVO_DEPENDENCY_INCLUDE_DIR "${CMAKE_BINARY_DIR}/dependency-headers")
file(COPY
	"${KELVO_ZLIB_DIR}/zlib.h"
	"${KELVO_ZLIB_DIR}/zconf.h"
	"${KELVO_ZSTD_DIR}/zstd.h"
	"${KELVO_ZSTD_DIR}/zstd_errors.h"
	DESTINATION "${KELVO_DEPENDENCY_INCLUDE_DIR}")
list(APPEND KELVO_LOADER_SYSTEM_INCLUDES "${KELVO_DEPENDENCY_INCLUDE_DIR}")

# inflate with the zlib and gzip wrappers, and uncompress on top of it.
kelvo_loader_objects(kelvo_zlib
	"${KELVO_ZLIB_DIR}/adler32.c"
	"${KELVO_ZLIB_DIR}/crc32.c"
	"${KELVO_ZLIB_DIR}/inffast.c"
	"${KELVO_ZLIB_DIR}/inflate.c"
	"${KELVO_ZLIB_DIR}/inftrees.c"
	"${KELVO_ZLIB_DIR}/uncompr.c"
	"${KELVO_ZLIB_DIR}/zutil.c")

# The single-threaded decompressor in portable C: the x86-64 assembly
# variant of the Huffman decoder and the SSE2 intrinsics would need host
# headers; trace hooks would leave undefined weak symbols in the image.
file(GLOB kelvo_zstd_sources
	"${KELVO_ZSTD_DIR}/common/*.c"
	"${KELVO_ZSTD_DIR}/decompress/*.c")
list(FILTER kelvo_zstd_sources EXCLUDE REGEX "/(pool|threading)\\.c$")
kelvo_loader_objects(kelvo_zstd ${kelvo_zstd_sources})
target_compile_definitions(kelvo_zstd PRIVATE
	ZSTD_DISABLE_ASM=1 ZSTD_NO_INTRINSICS ZSTD_TRACE=0 ZSTD_LEGACY_SUPPORT=0
	DEBUGLEVEL=0)

foreach(target kelvo_zlib kelvo_zstd)
	target_compile_options(${target} PRIVATE -w)
endforeach()

# What a platform adds to the loader's objects.
set(KELVO_DEPENDENCY_OBJECTS kelvo_zlib kelvo_zstd)
