# SPDX-License-Identifier: GPL-3.0-or-later
# Writes one entry point of the GNOME Shell extension: HEAD, then each of PARTS (comma-separated),
# then TAIL, into OUTPUT, with the locale folder and Quellmar's installed program put in. Run with cmake -P.
file(READ ${HEAD} text)
string(REPLACE "," ";" PARTS "${PARTS}")
foreach(part IN LISTS PARTS)
  file(READ ${part} body)
  string(APPEND text "${body}")
endforeach()
file(READ ${TAIL} tail)
string(APPEND text "${tail}")
string(REPLACE "@QUELLMAR_LOCALE_DIR@" "${LOCALE_DIR}" text "${text}")
string(REPLACE "@QUELLMAR_PROGRAM@" "${PROGRAM}" text "${text}")
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
