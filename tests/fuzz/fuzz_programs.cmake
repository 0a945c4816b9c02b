# What the fuzz programs of the fuzzer's build (CMakeLists.txt) and of the
# replay in the tests (replay/) share: one program per input format, of the
# format's target, the helpers the targets use and the loader's objects in
# their fuzz form (the fenced heap), all of it trapping on undefined
# behaviour.

set(KELVO_FUZZ_FORMATS
	driver_settings kernel_message gpt intel fat bfs tar package elf)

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
	list(TRANSFORM objects REPLACE "^kelvo_fuzz_loader$"
		kelvo_fuzz_loader_trapping)
	kelvo_loader_objects(${prefix}_helpers
		"${directory}/fuzz_run.cpp"
		"${directory}/memory_input.cpp"
		"${directory}/partition_scan.cpp"
		"${directory}/volume_walk.cpp")
	target_compile_options(${prefix}_helpers PRIVATE ${KELVO_FUZZ_TRAP_OPTIONS})

	set(programs)
	foreach(format IN LISTS KELVO_FUZZ_FORMATS)
		kelvo_host_executable(${prefix}_${format} "${output_dir}"
			SOURCES "${directory}/${format}_target.cpp"
			OBJECTS ${objects} ${prefix}_helpers ${entry})
		target_compile_options(${prefix}_${format} PRIVATE
			${KELVO_FUZZ_TRAP_OPTIONS})
		# clang takes the loader's -no-pie for linking only, and says so
		target_link_options(${prefix}_${format} PRIVATE
			$<$<CXX_COMPILER_ID:Clang>:-Wno-unused-command-line-argument>)
		list(APPEND programs ${prefix}_${format})
	endforeach()
	set(${result} ${programs} PARENT_SCOPE)
endfunction()
