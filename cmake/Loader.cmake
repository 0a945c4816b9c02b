# Compile and link settings of the loader world.

set(KELVO_LOADER_INCLUDES
	"${CMAKE_SOURCE_DIR}/headers/libc"
	"${CMAKE_SOURCE_DIR}/headers/cpp"
	"${CMAKE_SOURCE_DIR}/headers/private"
	"${CMAKE_SOURCE_DIR}/headers/private/kernel"
	"${CMAKE_SOURCE_DIR}/src/system/boot/platform")

set(KELVO_LOADER_COMPILE_OPTIONS
	-ffreestanding -nostdinc
	-fno-stack-protector -mno-red-zone -fPIC -fno-plt -fvisibility=hidden
	-fno-asynchronous-unwind-tables -fno-unwind-tables
	-fno-strict-aliasing -fcheck-new
	"-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/="
	-Wall -Wextra -Wno-unused-parameter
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
		${KELVO_LOADER_INCLUDES})
	target_compile_options(${target} PRIVATE ${KELVO_LOADER_COMPILE_OPTIONS})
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
