# The installed layout and the Debian package.
#
#   bin/orvanta, bin/orvanta-batch, bin/orvanta-sample-tile, bin/orvanta-sample-dem
#   lib/orvanta/libzeveruveze.so     found through the run path $ORIGIN/../lib/orvanta
#   lib/orvanta/liborvanta-gdal.so   the elevation module, opened by its absolute path
#   lib/orvanta/liborvanta-render.so the 3D drawing, opened by its absolute path for render
#   share/applications/orvanta.desktop, share/icons/hicolor/scalable/apps/orvanta.svg
#   share/man/man1/*.1.gz            a manual page for each program
#   share/doc/orvanta/copyright, share/doc/orvanta/changelog.gz
#   share/mime/packages/orvanta.xml  the file type of *.tpr, which the desktop entry opens
#
# `cmake --install BUILD --prefix DIR` installs it anywhere; `cpack -G DEB`
# in the optimized build makes orvanta_<version>_amd64.deb with prefix /usr.
# What the install copies is built by the target orvanta-programs and
# checked before the first copy (packaging/built_files.cmake).

install(TARGETS orvanta orvanta-batch orvanta-sample-tile orvanta-sample-dem
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zeveruveze
        LIBRARY DESTINATION ${ORVANTA_PRIVATE_LIBDIR} NAMELINK_SKIP)
install(TARGETS orvanta-gdal orvanta-render
        LIBRARY DESTINATION ${ORVANTA_PRIVATE_LIBDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orvanta.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orvanta-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME orvanta.xml)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orvanta.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(page IN LISTS orvanta_manual_pages)
  install(FILES ${orvanta_packaging_out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${orvanta_packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvanta)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VENDOR "Orvanta")
set(CPACK_PACKAGE_CONTACT "Orvanta developers <developers@orvanta.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The extended description in lines that fit a terminal, as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
    "Orvanta cuts an area out of public elevation data, shows it as a picture,
lets the author refine and paint the elevations, and drives a flight
simulator's terrain SDK tools to build scenery. orvanta-batch runs the same
commands from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries come from dpkg-shlibdeps, run on the build's
# programs and libraries by packaging/cpack_project.cmake rather than by
# CPack: CPack's own scan also adds ldconfig to postinst and postrm for any
# library under /usr/lib, which our private folder does not need (the
# programs find it by their run path).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(orvanta_elf_files)
foreach(t IN LISTS orvanta_installed_targets)
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "EXECUTABLE")
    list(APPEND orvanta_elf_files ${ORVANTA_PROGRAM_DIR}/${t})
  else()
    list(APPEND orvanta_elf_files ${CMAKE_BINARY_DIR}/${ORVANTA_PRIVATE_LIBDIR}/lib${t}.so)
  endif()
endforeach()
set(CPACK_ORVANTA_ELF_FILES "${orvanta_elf_files}")
set(CPACK_ORVANTA_PRIVATE_LIBDIR ${CMAKE_BINARY_DIR}/${ORVANTA_PRIVATE_LIBDIR})
set(CPACK_ORVANTA_WORK_DIR ${CMAKE_BINARY_DIR}/packaging/shlibdeps)
# The package holds what users run: a sanitized tree makes none.
set(CPACK_ORVANTA_SANITIZED ${ORVANTA_SANITIZE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
# Nothing links the image-format plugins, but the picture formats need them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
# The terrain SDK's tools are Windows programs, run through Wine.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
include(CPack)
