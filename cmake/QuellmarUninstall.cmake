# SPDX-License-Identifier: GPL-3.0-or-later
# `make uninstall` (the `uninstall` target) removes what the last install put on this system.
#
# CMake's own install_manifest.txt is rewritten by every install, also the staging installs of
# CPack and the tests (DESTDIR), so it may list a package's files rather than what was installed
# here. The last install rule therefore keeps a manifest of its own, written only by an install
# without DESTDIR, that is one onto this system.
set(QUELLMAR_INSTALLED_FILES ${CMAKE_BINARY_DIR}/quellmar-installed-files.txt)
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    list(JOIN CMAKE_INSTALL_MANIFEST_FILES \"\\n\" installed)
    file(WRITE \"${QUELLMAR_INSTALLED_FILES}\" \"\${installed}\\n\")
  endif()")
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${QUELLMAR_INSTALLED_FILES}
    -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
  COMMENT "Removing the files of the last install"
  VERBATIM)
