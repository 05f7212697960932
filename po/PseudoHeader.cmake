# SPDX-License-Identifier: GPL-3.0-or-later
# The template's header leaves the character set and the plural rule open; the pseudo-locale
# uses UTF-8 and English plurals.
file(READ ${PO} text)
string(REPLACE "charset=CHARSET" "charset=UTF-8" text "${text}")
string(REPLACE "nplurals=INTEGER; plural=EXPRESSION;" "nplurals=2; plural=(n != 1);" text "${text}")
file(WRITE ${PO} "${text}")
