# SPDX-License-Identifier: GPL-3.0-or-later
# Runs at install time, after the program is copied: moves its debug information into a file of
# its own under lib/debug/.build-id (where gdb and debuginfod clients look, by the build ID) and
# leaves the installed program stripped, pointing at that file with a .gnu_debuglink.
#   QUELLMAR_INSTALLED_PROGRAM  the installed program, without DESTDIR
set(program "$ENV{DESTDIR}${QUELLMAR_INSTALLED_PROGRAM}")
find_program(QUELLMAR_OBJCOPY NAMES objcopy)
find_program(QUELLMAR_READELF NAMES readelf)
if(NOT QUELLMAR_OBJCOPY OR NOT QUELLMAR_READELF)
  message(WARNING "objcopy or readelf missing: ${program} keeps its debug information")
  return()
endif()

execute_process(COMMAND ${QUELLMAR_READELF} --notes ${program}
  OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(WARNING "${program} has no build ID: it keeps its debug information")
  return()
endif()
# Written straight to its place (a scratch file in the build tree would be shared by installs
# that run at the same time, such as a package build beside a test's install).
set(debug_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
get_filename_component(debug_folder "${debug_file}" DIRECTORY)
file(MAKE_DIRECTORY "${debug_folder}")
message(STATUS "Installing: ${debug_file}")
execute_process(COMMAND ${QUELLMAR_OBJCOPY} --only-keep-debug --compress-debug-sections
  ${program} ${debug_file} COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The same sections dh_strip removes from a program.
execute_process(COMMAND ${QUELLMAR_OBJCOPY} --strip-unneeded --remove-section=.comment
  --remove-section=.note --add-gnu-debuglink=${debug_file} ${program} COMMAND_ERROR_IS_FATAL ANY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${debug_file}")
