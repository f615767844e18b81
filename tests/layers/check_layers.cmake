# cmake -DROOT=<source tree> -P check_layers.cmake
#
# Checks every #include of the C++ files under ROOT against the layer table
# below and fails with one line per include that breaks it. A file's layer is
# told by its folder; the test programs (tests/) and benchmarks (bench/) may
# include any layer and are not read.
#
#   layer     folders                                 may include
#   engine    terrain import sdk store about           engine; no Qt
#   library   zeveruveze                               engine
#   seams     seams                                    engine
#   controls  controls                                 engine, seams
#   forms     <engine folder>/ui                       engine, seams, controls
#   desktop   app                                      all but batch
#   batch     cli                                      engine, library
#
# Every layer may include its own files, and all but the engine may include
# Qt. A file in a folder the table does not name fails, so a new folder gets
# its row here.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_layers: pass -DROOT=<source tree>")
endif()

set(engine_folders terrain import sdk store about)
set(skipped_folders tests bench build packaging scripts docs)

set(allowed_engine engine)
set(allowed_library engine library)
set(allowed_seams engine seams)
set(allowed_controls engine seams controls)
set(allowed_forms engine seams controls forms)
set(allowed_desktop engine library seams controls forms desktop)
set(allowed_batch engine library batch)

# The layer of a path relative to ROOT ("terrain/cell.h"), or "" when the
# table does not name its folder.
function(layer_of path out)
  string(REPLACE "/" ";" parts "${path}")
  list(LENGTH parts count)
  list(GET parts 0 top)
  set(layer "")
  if(top IN_LIST engine_folders)
    set(layer engine)
    if(count GREATER 2)
      list(GET parts 1 second)
      if(second STREQUAL "ui")
        set(layer forms)
      endif()
    endif()
  elseif(top STREQUAL "zeveruveze")
    set(layer library)
  elseif(top STREQUAL "seams")
    set(layer seams)
  elseif(top STREQUAL "controls")
    set(layer controls)
  elseif(top STREQUAL "app")
    set(layer desktop)
  elseif(top STREQUAL "cli")
    set(layer batch)
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.cpp" "${ROOT}/*.cpp.in")
list(SORT files)
set(breaches "")
set(checked 0)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]*" top "${file}")
  if(top IN_LIST skipped_folders OR top MATCHES "^(build|\\.)")
    continue()
  endif()
  layer_of("${file}" layer)
  if(layer STREQUAL "")
    list(APPEND breaches "${file}: its folder has no layer")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*" "\\1;\\2" inc "${line}")
    list(GET inc 0 kind)
    list(GET inc 1 name)
    if(kind STREQUAL "<")
      if(layer STREQUAL "engine" AND name MATCHES "^Q")
        list(APPEND breaches "${file}: includes <${name}>: the engine does not use Qt")
      endif()
      continue()
    endif()
    layer_of("${name}" target)
    if(target STREQUAL "")
      list(APPEND breaches "${file}: includes \"${name}\", which lies in no layer")
    elseif(NOT target IN_LIST allowed_${layer})
      list(APPEND breaches "${file}: includes \"${name}\": the ${layer} layer may not include the ${target} layer")
    endif()
  endforeach()
endforeach()

if(breaches)
  foreach(line IN LISTS breaches)
    message("${line}")
  endforeach()
  list(LENGTH breaches count)
  message(FATAL_ERROR "${count} includes against the layer table")
endif()
message(STATUS "check_layers: the includes of ${checked} files follow the layer table")
