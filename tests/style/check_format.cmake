# cmake -DROOT=<source tree> -DCLANG_FORMAT=<program> -P check_format.cmake
#
# Runs clang-format over every C++ file of the tree (build trees left out)
# without changing any, and fails naming each file it would change. To mend:
# clang-format -i FILE (or git clang-format for the lines of a change).
cmake_minimum_required(VERSION 3.25)
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "check_format: clang-format is not installed (scripts/setup.sh installs it)")
endif()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.cpp ${ROOT}/*.h)
list(FILTER sources EXCLUDE REGEX "^(build|\\.git)")
list(FILTER sources EXCLUDE REGEX "^[^/]*build[^/]*/")

# One run over all files; each line it would change is reported as
# "FILE:LINE:COL: error: code should be clang-formatted".
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources} WORKING_DIRECTORY ${ROOT}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE report)
string(REGEX MATCHALL "[^\n:]+:[0-9]+:[0-9]+: error" lines "${report}")
set(unformatted "")
foreach(line ${lines})
  string(REGEX REPLACE ":[0-9]+:[0-9]+: error$" "" file "${line}")
  list(APPEND unformatted ${file})
endforeach()
list(REMOVE_DUPLICATES unformatted)
if(NOT rc EQUAL 0 AND NOT unformatted)
  message(FATAL_ERROR "check_format: clang-format failed:\n${report}")
endif()

list(LENGTH sources checked)
if(unformatted)
  list(JOIN unformatted "\n  " shown)
  message(FATAL_ERROR "check_format: not in the house format (clang-format -i FILE):\n  ${shown}")
endif()
message(STATUS "check_format: ${checked} files in the house format")
