# SPDX-License-Identifier: GPL-3.0-or-later
# `make package` (the `package` target): a Debian package built by CPack from this build.
# Installed under /usr, so the polkit actions land where polkit reads them. Its dependencies
# are computed from the program's shared libraries (dpkg-shlibdeps) plus what it talks to at
# run time. The debug information is not packaged: it is left beside the package as
# quellmar_<version>_<arch>.debug.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quellmar)
set(CPACK_PACKAGE_VENDOR "The Quellmar developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps chosen desktop apps private")
# The long description; CPack puts the summary above it and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "When a protected application comes to the front without a valid unlock,
Quellmar hides it, covers every screen with an opaque shield that names it,
and asks the system's authentication prompt (polkit) to confirm the owner.
Quellmar never sees a password: it only learns yes or no.

It covers and hides windows; it does not encrypt files, and quitting it ends
protection.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quellmar developers <packages@quellmar.io>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The authentication prompt is polkit's; Wayland sessions need Qt's Wayland platform.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "polkitd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# The GNOME Shell extension comes in the one form the target's GNOME Shell loads
# (data/gnome-shell): a GNOME Shell outside the range that form serves would not load it.
list(GET QUELLMAR_GNOME_SHELL_SERVED 0 first_served)
list(GET QUELLMAR_GNOME_SHELL_SERVED 1 first_unserved)
set(CPACK_DEBIAN_PACKAGE_BREAKS
  "gnome-shell (<< ${first_served}), gnome-shell (>= ${first_unserved})")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageDebugFile.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageInstalledSize.cmake)
include(CPack)
