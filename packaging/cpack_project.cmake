# Read by cpack before it makes a package of the build tree: refuses a
# sanitized tree, and gives the Debian package the run-time libraries that
# its programs and libraries link, as dpkg-shlibdeps finds them (our private
# library folder named to it, so that it knows libzeveruveze.so as ours).

if(CPACK_ORVANTA_SANITIZED)
  message(FATAL_ERROR "This build tree is sanitized (ORVANTA_SANITIZE=ON): make the package from an optimized "
                      "build without sanitizers, such as build/release.")
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  # dpkg-shlibdeps reads the package's name from a debian/control of the
  # folder it runs in.
  file(REMOVE_RECURSE "${CPACK_ORVANTA_WORK_DIR}")
  file(MAKE_DIRECTORY "${CPACK_ORVANTA_WORK_DIR}/debian")
  file(WRITE "${CPACK_ORVANTA_WORK_DIR}/debian/control"
       "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
  execute_process(COMMAND dpkg-shlibdeps -O "-l${CPACK_ORVANTA_PRIVATE_LIBDIR}" ${CPACK_ORVANTA_ELF_FILES}
                  WORKING_DIRECTORY "${CPACK_ORVANTA_WORK_DIR}"
                  RESULT_VARIABLE status
                  OUTPUT_VARIABLE found
                  ERROR_VARIABLE why)
  file(REMOVE_RECURSE "${CPACK_ORVANTA_WORK_DIR}")
  if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no run-time libraries: ${why}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${CMAKE_MATCH_1}")
endif()
