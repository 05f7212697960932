# SPDX-License-Identifier: GPL-3.0-or-later
# Joins the template extracted from the sources with the one from the data files; a text found in
# both keeps one entry. The data files are plain ASCII, so xgettext leaves their character set
# open; it is UTF-8 like the rest.
file(READ ${DATA} data)
string(REPLACE "charset=CHARSET" "charset=UTF-8" data "${data}")
file(WRITE ${DATA} "${data}")
execute_process(COMMAND msgcat --use-first --no-location --output-file=${OUTPUT} ${SOURCES} ${DATA}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "msgcat could not join ${SOURCES} and ${DATA}")
endif()
