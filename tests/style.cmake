# Every C++ source follows the house format of .clang-format.
find_program(ORVANTA_CLANG_FORMAT NAMES clang-format clang-format-14)
add_test(NAME Style.SourcesFollowTheHouseFormat
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DCLANG_FORMAT=${ORVANTA_CLANG_FORMAT}
                 -P ${CMAKE_CURRENT_LIST_DIR}/style/check_format.cmake)
