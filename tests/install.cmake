# The installed layout: an installed copy runs the worked example with no
# part of the build tree on any search path; the optimized build's Debian
# package holds what it should, depends on what it needs and is clean by
# lintian's measure, while a sanitized tree makes none; and a clean clone
# runs the README's set-up, samples, install and package steps.
add_test(NAME Install.InstalledCopyRunsTheWorkedExample
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install/installed_copy.sh ${CMAKE_BINARY_DIR})
set_tests_properties(Install.InstalledCopyRunsTheWorkedExample PROPERTIES TIMEOUT 300)
# The package is made from the build users get.
if(ORVANTA_SANITIZE)
  add_test(NAME Install.SanitizedTreeMakesNoPackage
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install/sanitized_package.sh ${CMAKE_BINARY_DIR})
else()
  add_test(NAME Install.DebianPackageHoldsTheProgramsAndDependsOnWhatTheyNeed
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install/debian_package.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Install.DebianPackageHoldsTheProgramsAndDependsOnWhatTheyNeed PROPERTIES TIMEOUT 300)
  # A whole configure and build of its own (most objects from ccache).
  add_test(NAME Install.CleanCloneRunsTheReadmeAfterRunAlone
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install/clean_clone.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(Install.CleanCloneRunsTheReadmeAfterRunAlone PROPERTIES TIMEOUT 1500 PROCESSORS 4)
endif()
# The set-up names the packages it installs and asks apt-get for those alone.
add_test(NAME Install.SetupNamesThePackagesItInstalls
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install/setup_packages.sh ${CMAKE_SOURCE_DIR})
add_test(NAME Install.DesktopEntryOpensProjects
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install/desktop_entry.sh ${CMAKE_BINARY_DIR})
set_tests_properties(Install.DesktopEntryOpensProjects PROPERTIES TIMEOUT 300)
