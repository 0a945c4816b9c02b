# Fails unless the linked ELF image can relocate itself: _relocate applies
# only R_X86_64_RELATIVE records (R_X86_64_NONE is padding it skips), and no
# symbol may be left for a dynamic linker that the firmware does not have.
# Usage: cmake -DREADELF=readelf -DIMAGE=loader.so -P this file

execute_process(COMMAND "${READELF}" --wide --relocs "${IMAGE}"
	OUTPUT_VARIABLE relocations RESULT_VARIABLE result)
if(NOT result EQUAL 0)
	message(FATAL_ERROR "readelf cannot read ${IMAGE}")
endif()
string(REGEX MATCHALL "R_X86_64_[A-Z0-9_]+" types "${relocations}")
list(REMOVE_DUPLICATES types)
list(REMOVE_ITEM types R_X86_64_RELATIVE R_X86_64_NONE)
if(types)
	message(FATAL_ERROR "${IMAGE} has dynamic relocations that _relocate "
		"does not apply: ${types}")
endif()

execute_process(COMMAND "${READELF}" --wide --dyn-syms "${IMAGE}"
	OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
	message(FATAL_ERROR "readelf cannot read the symbols of ${IMAGE}")
endif()
# symbol lines: "Num: Value Size Type Bind Vis Ndx Name"; entry 0 is the
# null symbol
string(REGEX MATCHALL "\n +[1-9][0-9]*: [0-9a-f]+ +[0-9]+ [A-Z_]+ +[A-Z_]+ +[A-Z_]+ +UND [^\n]*"
	undefined "${symbols}")
if(undefined)
	message(FATAL_ERROR "${IMAGE} has unresolved symbols:${undefined}")
endif()
