# Compile and link settings of the loader world.

# What every layer of the loader sees: its C library, the private headers
# shared between the layers (and with the kernel) and, added by
# Dependencies.cmake, the public headers of zlib and zstd. A layer's own
# headers are reached by quoted includes from beside its sources; the loader
# core and its file-system and partitioning modules see nothing else, so
# that no layer reaches into another's private headers.
# Only the C and C++ library headers and the dependencies' headers are
# system headers: warnings apply to the project's own.
set(KELVO_LOADER_SYSTEM_INCLUDES
	"${CMAKE_SOURCE_DIR}/headers/libc"
	"${CMAKE_SOURCE_DIR}/headers/cpp")
set(KELVO_LOADER_INCLUDES
	"${CMAKE_SOURCE_DIR}/headers/private"
	"${CMAKE_SOURCE_DIR}/headers/private/kernel")

# Warnings as errors where asked (CI builds so: make test WERROR=ON).
option(KELVO_WERROR "treat compiler warnings as errors" OFF)
if(KELVO_WERROR)
	set(KELVO_WARNING_OPTIONS -Werror)
endif()

set(KELVO_LOADER_COMPILE_OPTIONS
	-ffreestanding -nostdinc
	-fno-stack-protector -mno-red-zone -fPIC -fno-plt -fvisibility=hidden
	-fno-asynchronous-unwind-tables -fno-unwind-tables
	-fno-strict-aliasing -fcheck-new
	"-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/="
	-Wall -Wextra -Wno-unused-parameter ${KELVO_WARNING_OPTIONS}
	$<$<COMPILE_LANGUAGE:CXX>:-std=gnu++17 -nostdinc++ -fno-exceptions
		-fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
		-Wno-missing-field-initializers>
	$<$<COMPILE_LANGUAGE:C>:-std=gnu11>)

# Loader objects: compiled once with the loader's flags, linked into the EFI
# application, the host process and the freestanding tests.
function(kelvo_loader_objects name)
	add_library(${name} OBJECT ${ARGN})
	kelvo_loader_flags(${name})
endfunction()

function(kelvo_loader_flags target)
	target_include_directories(${target} SYSTEM BEFORE PRIVATE
		${KELVO_LOADER_SYSTEM_INCLUDES})
	target_include_directories(${target} BEFORE PRIVATE
		${KELVO_LOADER_INCLUDES})
	target_compile_options(${target} PRIVATE ${KELVO_LOADER_COMPILE_OPTIONS})
endfunction()

# kelvo_platform_includes(TARGET LAYER...): lets a platform include the
# headers of the named layers of src/system/boot/platform as <LAYER/...>
# (the generic code, itself) and no other: the include directory holds a
# link to each named layer only. __FILE__ still names the source tree.
function(kelvo_platform_includes target)
	set(view "${CMAKE_BINARY_DIR}/platform-includes/${target}")
	file(MAKE_DIRECTORY "${view}")
	foreach(layer IN LISTS ARGN)
		file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/system/boot/platform/${layer}"
			"${view}/${layer}" SYMBOLIC)
	endforeach()
	target_include_directories(${target} BEFORE PRIVATE "${view}")
	target_compile_options(${target} PRIVATE
		"-fmacro-prefix-map=${view}/=src/system/boot/platform/")
	# for copies of the target built otherwise (the fuzz builds)
	set_property(TARGET ${target} PROPERTY KELVO_PLATFORM_LAYERS ${ARGN})
endfunction()

# A statically linked Linux executable without the host C library: the host
# platform supplies _start and the system calls.
function(kelvo_host_executable name output_dir)
	cmake_parse_arguments(ARG "" "" "SOURCES;OBJECTS" ${ARGN})
	add_executable(${name} ${ARG_SOURCES})
	kelvo_loader_flags(${name})
	foreach(objects IN LISTS ARG_OBJECTS)
		target_sources(${name} PRIVATE $<TARGET_OBJECTS:${objects}>)
	endforeach()
	target_link_options(${name} PRIVATE -nostdlib -static -no-pie
		-Wl,--gc-sections -Wl,--build-id=none)
	target_link_libraries(${name} PRIVATE gcc)
	set_target_properties(${name} PROPERTIES
		RUNTIME_OUTPUT_DIRECTORY "${output_dir}" LINKER_LANGUAGE CXX)
	set_property(GLOBAL APPEND PROPERTY KELVO_HOST_BINARIES
		"$<TARGET_FILE:${name}>")
endfunction()
