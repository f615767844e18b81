# The installed layout: an installed copy runs the worked example with no
# part of the build tree on any search path; the optimized build's Debian
# package holds what it should and depends on what it needs.
add_test(NAME Install.InstalledCopyRunsTheWorkedExample
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install/installed_copy.sh ${CMAKE_BINARY_DIR})
set_tests_properties(Install.InstalledCopyRunsTheWorkedExample PROPERTIES TIMEOUT 300)
# The package is made from the build users get.
if(NOT ORVANTA_SANITIZE)
  add_test(NAME Install.DebianPackageHoldsTheProgramsAndDependsOnWhatTheyNeed
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install/debian_package.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Install.DebianPackageHoldsTheProgramsAndDependsOnWhatTheyNeed PROPERTIES TIMEOUT 300)
endif()
