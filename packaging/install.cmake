# The installed layout and the Debian package.
#
#   bin/orvanta, bin/orvanta-batch, bin/orvanta-sample-tile, bin/orvanta-sample-dem
#   lib/orvanta/libzeveruveze.so     found through the run path $ORIGIN/../lib/orvanta
#   lib/orvanta/liborvanta-gdal.so   the elevation module, opened by its absolute path
#   share/applications/orvanta.desktop, share/icons/hicolor/scalable/apps/orvanta.svg
#   share/man/man1/orvanta-batch.1
#
# `cmake --install BUILD --prefix DIR` installs it anywhere; `cpack -G DEB`
# in the optimized build makes orvanta_<version>_amd64.deb with prefix /usr.

install(TARGETS orvanta orvanta-batch orvanta-sample-tile orvanta-sample-dem
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zeveruveze
        LIBRARY DESTINATION ${ORVANTA_PRIVATE_LIBDIR} NAMELINK_SKIP)
install(TARGETS orvanta-gdal
        LIBRARY DESTINATION ${ORVANTA_PRIVATE_LIBDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orvanta.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orvanta.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orvanta-batch.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VENDOR "Orvanta")
set(CPACK_PACKAGE_CONTACT "Orvanta developers <orvanta@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvanta cuts an area out of public elevation data, shows it as a picture, lets the author refine and paint the elevations, and drives a flight simulator's terrain SDK tools to build scenery. orvanta-batch runs the same commands from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries from the shared-library scan; our private library
# folder is named to the scan so that it knows libzeveruveze.so as ours.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/${ORVANTA_PRIVATE_LIBDIR})
# Nothing links the image-format plugins, but the picture formats need them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
# The terrain SDK's tools are Windows programs, run through Wine.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
include(CPack)
