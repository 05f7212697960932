# SPDX-License-Identifier: GPL-3.0-or-later
# Removes every file listed in MANIFEST, then the manifest itself. Folders stay: standard ones
# such as /usr/local/bin must not go when they happen to be empty.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist (no install from this "
    "build folder)")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}")
      message(FATAL_ERROR "Could not remove ${file}")
    endif()
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
