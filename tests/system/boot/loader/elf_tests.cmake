# The ELF loader tests beyond the ones of the directory's glob: the facts of
# the probe kernel, read by elf_facts.py when the kernel is linked, and the
# mutation run on the fenced heap of the corruption fuzzes.

set(facts_dir "${CMAKE_CURRENT_BINARY_DIR}/probe_kernel_facts")
set(facts_header "${facts_dir}/probe_kernel_facts.h")
add_custom_command(OUTPUT "${facts_header}"
	COMMAND "${CMAKE_COMMAND}" -E make_directory "${facts_dir}"
	COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/elf_facts.py"
		"$<TARGET_FILE:probe_kernel>" "${facts_header}"
	DEPENDS probe_kernel "${CMAKE_CURRENT_SOURCE_DIR}/elf_facts.py"
	COMMENT "facts of the probe kernel"
	VERBATIM)
add_custom_target(probe_kernel_facts DEPENDS "${facts_header}")

kelvo_fuzz_objects(fuzz_objects)
kelvo_loader_test(loader_elf_mutation_fuzz SOURCES elf_mutation_fuzz.cpp
	OBJECTS ${fuzz_objects})
foreach(test loader_elf_probe_kernel_test loader_elf_mutation_fuzz)
	if(TARGET ${test})
		add_dependencies(${test} probe_kernel_facts)
		target_include_directories(${test} PRIVATE "${facts_dir}"
			"${CMAKE_SOURCE_DIR}/tests/kits")
	endif()
endforeach()
