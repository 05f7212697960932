# SPDX-License-Identifier: GPL-3.0-or-later
# CPack runs this after building the package. CPack's Installed-Size adds up the bytes of every
# entry, each folder's own size included (4 KiB apiece), so it overstates what an install takes.
# Debian's own tools (dpkg-gencontrol) count each file and link in whole KiB and each other entry
# as 1 KiB; the package is rebuilt with dpkg-deb carrying that figure.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(folder "${deb}" DIRECTORY)
  set(tree "${folder}/installed-size-tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)

  execute_process(COMMAND find "${tree}" -path "${tree}/DEBIAN" -prune -o -printf "%y %s\\n"
    OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" entries "${entries}")
  set(kib 0)
  foreach(entry IN LISTS entries)
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 type)
    list(GET entry 1 bytes)
    if(type STREQUAL "f" OR type STREQUAL "l")
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    else()
      math(EXPR kib "${kib} + 1")
    endif()
  endforeach()

  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control
    "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
  message(STATUS "Installed-Size: ${kib} KiB")
endforeach()
