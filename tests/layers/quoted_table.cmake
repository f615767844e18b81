# cmake -DCHECKER=<check_layers.cmake> -DDOC=<docs/architecture.md> -P quoted_table.cmake
#
# Fails unless DOC holds the layer table of the check's heading comment, its
# rows in order and each as it stands there (the spaces between columns
# aside), so the notes never say other than what the check applies.
file(STRINGS "${CHECKER}" rows REGEX "^#   [a-z]")
set(table "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^#[ \t]+" "" row "${row}")
  string(REGEX REPLACE "[ \t]+" " " row "${row}")
  string(APPEND table "${row}\n")
endforeach()
file(READ "${DOC}" doc)
string(REGEX REPLACE "[ \t]+" " " doc "${doc}")
string(REGEX REPLACE "\n " "\n" doc "${doc}")
string(REGEX REPLACE " \n" "\n" doc "${doc}")
string(FIND "${doc}" "\n${table}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DOC} does not quote the layer table of ${CHECKER}:\n${table}")
endif()
