# What the fuzz programs of the fuzzer's build (CMakeLists.txt) and of the
# replay in the tests (replay/) share: one program per input format, of the
# format's target, the helpers the targets use and the loader's objects in
# their fuzz form (the fenced heap), all of it trapping on undefined
# behaviour.

set(KELVO_FUZZ_FORMATS
	driver_settings kernel_message gpt intel fat bfs tar package elf)
# the formats of the EFI platform, read by its own code on the host against
# the stand-ins of the EFI tests for the processor and the timer
set(KELVO_FUZZ_EFI_FORMATS acpi edid)

# kelvo_fuzz_programs(PREFIX OUTPUT_DIR ENTRY RESULT): the programs
# PREFIX_FORMAT in OUTPUT_DIR, entered through the object library ENTRY;
# RESULT receives their names.
function(kelvo_fuzz_programs prefix output_dir entry result)
	set(directory "${CMAKE_SOURCE_DIR}/tests/fuzz")
	# everything the targets run traps, not only the on-disk readers
	if(NOT TARGET kelvo_fuzz_loader_trapping)
		kelvo_sources_of(kelvo_fuzz_loader sources)
		kelvo_loader_objects(kelvo_fuzz_loader_trapping ${sources})
		target_compile_options(kelvo_fuzz_loader_trapping PRIVATE
			${KELVO_FUZZ_TRAP_OPTIONS})
	endif()
	kelvo_fuzz_objects(objects TRAPPING kelvo_support_kit kelvo_package_kit)
	kelvo_fuzz_objects(efiObjects FROM ${KELVO_EFI_LOADER_OBJECTS}
		kelvo_host_process
		TRAPPING kelvo_support_kit kelvo_package_kit kelvo_platform_efi)
	list(TRANSFORM objects REPLACE "^kelvo_fuzz_loader$"
		kelvo_fuzz_loader_trapping)
	list(TRANSFORM efiObjects REPLACE "^kelvo_fuzz_loader$"
		kelvo_fuzz_loader_trapping)
	set(efiTests "${CMAKE_SOURCE_DIR}/tests/system/boot/platform/efi")
	kelvo_loader_objects(${prefix}_efi_machine
		"${efiTests}/simulated_cpu.cpp" "${efiTests}/simulated_timer.cpp")
	kelvo_loader_objects(${prefix}_helpers
		"${directory}/fuzz_run.cpp"
		"${directory}/memory_input.cpp"
		"${directory}/partition_scan.cpp"
		"${directory}/volume_walk.cpp")
	target_compile_options(${prefix}_helpers PRIVATE ${KELVO_FUZZ_TRAP_OPTIONS})

	set(programs)
	foreach(format IN LISTS KELVO_FUZZ_FORMATS KELVO_FUZZ_EFI_FORMATS)
		if(format IN_LIST KELVO_FUZZ_EFI_FORMATS)
			set(formatObjects ${efiObjects} ${prefix}_efi_machine)
		else()
			set(formatObjects ${objects})
		endif()
		kelvo_host_executable(${prefix}_${format} "${output_dir}"
			SOURCES "${directory}/${format}_target.cpp"
			OBJECTS ${formatObjects} ${prefix}_helpers ${entry})
		target_compile_options(${prefix}_${format} PRIVATE
			${KELVO_FUZZ_TRAP_OPTIONS})
		# clang takes the loader's -no-pie for linking only, and says so
		target_link_options(${prefix}_${format} PRIVATE
			$<$<CXX_COMPILER_ID:Clang>:-Wno-unused-command-line-argument>)
		# The image's entry, which the host programs never run, names what
		# only the image's linker script defines; clang's objects keep the
		# references past the section collection.
		if(format IN_LIST KELVO_FUZZ_EFI_FORMATS)
			target_link_options(${prefix}_${format} PRIVATE
				-Wl,--defsym=__ctor_list=0 -Wl,--defsym=__ctor_end=0
				-Wl,--defsym=__image_base=0)
		endif()
		list(APPEND programs ${prefix}_${format})
	endforeach()
	set(${result} ${programs} PARENT_SCOPE)
endfunction()
