# The includes of every source file against the layer table of
# layers/check_layers.cmake, the check itself on a tree of breaches, and the
# table as docs/architecture.md quotes it (the same check, given DOC).
add_test(NAME Layers.IncludesFollowTheLayerTable
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/layers/check_layers.cmake)
add_test(NAME Layers.CheckNamesEachBreach
         COMMAND ${CMAKE_COMMAND} -DCHECKER=${CMAKE_CURRENT_LIST_DIR}/layers/check_layers.cmake
                 -DROOT=${CMAKE_CURRENT_LIST_DIR}/layers/breaches -P ${CMAKE_CURRENT_LIST_DIR}/layers/breaches_test.cmake)
add_test(NAME Layers.ArchitectureQuotesTheTable
         COMMAND ${CMAKE_COMMAND} -DDOC=${CMAKE_SOURCE_DIR}/docs/architecture.md
                 -P ${CMAKE_CURRENT_LIST_DIR}/layers/check_layers.cmake)
