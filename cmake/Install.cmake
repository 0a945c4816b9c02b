# make install / cmake --install: the EFI application, the host tools and
# their manual pages, made by help2man from each tool's --help and
# --version when they are installed.

include(GNUInstallDirs)

install(FILES "${KELVO_EFI_IMAGE}"
	DESTINATION "${CMAKE_INSTALL_LIBDIR}/kelvo")
install(TARGETS loader-host mkbfs mkkpkg
	RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# a packed Python program, which runs mkbfs and mkkpkg from its own directory
set(KELVO_MKDISK_PROGRAM "${KELVO_OUTPUT_DIR}/tools/mkdisk")
install(PROGRAMS "${KELVO_MKDISK_PROGRAM}"
	DESTINATION "${CMAKE_INSTALL_BINDIR}")

find_program(KELVO_HELP2MAN help2man)
set(KELVO_MAN_PAGES
	"loader-host|runs the Kelvo boot loader against disk images|$<TARGET_FILE:loader-host>"
	"mkbfs|builds a BFS volume from a directory tree|$<TARGET_FILE:mkbfs>"
	"mkkpkg|writes a Kelvo package file from a directory tree|$<TARGET_FILE:mkkpkg>"
	"mkdisk|builds a bootable Kelvo disk image from a description file|${KELVO_MKDISK_PROGRAM}")
foreach(page IN LISTS KELVO_MAN_PAGES)
	install(CODE "
		set(page \"${page}\")
		string(REPLACE \"|\" \";\" fields \"\${page}\")
		list(GET fields 0 name)
		list(GET fields 1 description)
		list(GET fields 2 program)
		if(NOT EXISTS \"${KELVO_HELP2MAN}\")
			message(FATAL_ERROR \"help2man is needed for the manual pages \"
				\"(Debian package help2man)\")
		endif()
		set(directory \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
		file(MAKE_DIRECTORY \"\${directory}\")
		message(STATUS \"Installing: \${directory}/\${name}.1\")
		execute_process(COMMAND \"${KELVO_HELP2MAN}\" --no-info
				--name \"\${description}\" --output \"\${directory}/\${name}.1\"
				\"\${program}\"
			RESULT_VARIABLE result)
		if(NOT result EQUAL 0)
			message(FATAL_ERROR \"help2man failed for \${name}\")
		endif()
	")
endforeach()
