# SPDX-License-Identifier: GPL-3.0-or-later
# CPack runs this after installing into its staging folder: the program's debug file leaves the
# package and is kept beside it, so the package stays small and the debug file stays at hand.
set(staged_debug "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/lib/debug")
file(GLOB_RECURSE debug_files "${staged_debug}/*.debug")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
  OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(file IN LISTS debug_files)
  file(COPY_FILE "${file}"
    "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${arch}.debug")
endforeach()
file(REMOVE_RECURSE "${staged_debug}")
file(GLOB left "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/lib/*")
if(NOT left)
  file(REMOVE_RECURSE "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/lib")
endif()
