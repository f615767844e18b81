# The files the install copies that the build makes. The target
# orvanta-programs builds them all (./run builds it), and the first install
# rule checks that they are all there, so that an install copies either all
# of them or nothing. Included before the subdirectories, so that the check
# runs before any of their install rules.

set(orvanta_installed_targets orvanta orvanta-batch orvanta-sample-tile orvanta-sample-dem zeveruveze orvanta-gdal
    orvanta-render)
set(orvanta_manual_pages orvanta orvanta-batch orvanta-sample-tile orvanta-sample-dem)

# Manual pages and the changelog go in compressed, as Debian keeps them:
# gzip -9 without the name and time stamp, so that a rebuild is the same.
set(orvanta_packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(orvanta_packaging_files)
foreach(f IN LISTS orvanta_manual_pages ITEMS changelog)
  if(f STREQUAL "changelog")
    set(in ${CMAKE_CURRENT_LIST_DIR}/changelog)
    set(out ${orvanta_packaging_out}/changelog.gz)
  else()
    set(in ${CMAKE_CURRENT_LIST_DIR}/${f}.1)
    set(out ${orvanta_packaging_out}/${f}.1.gz)
  endif()
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${orvanta_packaging_out}
                     COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${in} ${out}
                     DEPENDS ${in}
                     VERBATIM)
  list(APPEND orvanta_packaging_files ${out})
endforeach()
add_custom_target(orvanta-packaging-files ALL DEPENDS ${orvanta_packaging_files})
add_custom_target(orvanta-programs)
add_dependencies(orvanta-programs ${orvanta_installed_targets} orvanta-packaging-files)

# Before anything is copied: every built file of the install is there.
set(orvanta_built_files ${orvanta_packaging_files})
foreach(t IN LISTS orvanta_installed_targets)
  list(APPEND orvanta_built_files "$<TARGET_FILE:${t}>")
endforeach()
list(TRANSFORM orvanta_built_files PREPEND "\"" OUTPUT_VARIABLE orvanta_quoted)
list(TRANSFORM orvanta_quoted APPEND "\"")
list(JOIN orvanta_quoted " " orvanta_quoted)
install(CODE "
  set(missing)
  foreach(f ${orvanta_quoted})
    if(NOT EXISTS \"\${f}\")
      list(APPEND missing \"\${f}\")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing \"\n  \" missing)
    message(FATAL_ERROR \"The build lacks what the install copies (build the target orvanta-programs, as ./run does):\n  \${missing}\nNothing was installed.\")
  endif()
")

