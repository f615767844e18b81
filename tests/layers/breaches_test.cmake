# cmake -DCHECKER=<check_layers.cmake> -DROOT=<tree of breaches> -P breaches_test.cmake
#
# Runs the layer check on a small tree holding one include of each kind that
# breaks the table, beside includes that keep it, and fails unless the check
# fails naming exactly the breaches; then on the tree's docs/architecture.md,
# whose copy of the table is not the check's.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CHECKER}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree of breaches:\n${text}")
endif()
set(expected
  "terrain/uses_qt.cpp: includes <QString>: the engine layer does not use Qt"
  # A sub-folder of an engine folder (other than ui/) is the engine too.
  "terrain/raster/uses_qt_below.cpp: includes <QImage>: the engine layer does not use Qt"
  "sdk/uses_front_end.cpp: includes \"app/main.h\": the engine layer may not include the desktop layer"
  "sdk/uses_seam.cpp: includes \"seams/dialogs.h\": the engine layer may not include the seams layer"
  "controls/uses_form.cpp: includes \"import/ui/Unit5.h\": the controls layer may not include the forms layer"
  "seams/uses_control.h: includes \"controls/anyimage.h\": the seams layer may not include the controls layer"
  "cli/uses_desktop.cpp: includes \"app/main.h\": the batch layer may not include the desktop layer"
  "extra/unlisted.h: its folder has no layer"
  # The same breaches written round about: through "..", from the including
  # file's folder, or as <...>.
  "terrain/uses_desktop_by_parent.cpp: includes \"terrain/../app/main.h\" (that is \"app/main.h\"): the engine layer may not include the desktop layer"
  "store/uses_desktop_beside.cpp: includes \"../app/main.h\" (that is \"app/main.h\"): the engine layer may not include the desktop layer"
  "controls/uses_form_by_angle.cpp: includes <import/ui/Unit5.h>: the controls layer may not include the forms layer"
  "app/uses_batch_by_parent.cpp: includes <terrain/../cli/batch.h> (that is \"cli/batch.h\"): the desktop layer may not include the batch layer"
  "sdk/leaves_the_tree.cpp: includes \"../../outside.h\", which lies outside the tree"
  "sdk/leaves_the_tree.cpp: includes <../outside.h>, which lies outside the tree")
foreach(line IN LISTS expected)
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the layer check did not report: ${line}\nIt said:\n${text}")
  endif()
endforeach()
list(LENGTH expected count)
if(NOT text MATCHES "[ \n]${count} includes against the layer table")
  message(FATAL_ERROR "the layer check reported other than the ${count} breaches:\n${text}")
endif()
# Nothing else: the files that keep the table, and the tests, are not named.
foreach(fine terrain/fine.h import/ui/fine.cpp app/fine.cpp controls/numedit.h tests/anything.cpp "cell.h\"")
  string(FIND "${text}" "${fine}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the layer check reported an include that keeps the table (${fine}):\n${text}")
  endif()
endforeach()

# A document whose copy of the table differs from the check's fails too.
execute_process(COMMAND ${CMAKE_COMMAND} -DDOC=${ROOT}/docs/architecture.md -P ${CHECKER}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT "${out}${err}" MATCHES "does[ \n]+not[ \n]+quote")
  message(FATAL_ERROR "the layer check took a misquoted table for its own:\n${out}${err}")
endif()
