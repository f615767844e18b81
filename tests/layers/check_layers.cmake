# cmake -DROOT=<source tree> -P check_layers.cmake
# cmake -DDOC=<docs/architecture.md> -P check_layers.cmake
#
# Checks every #include of the C++ files under ROOT against the layer table
# below and fails with one line per include that breaks it. A file's layer is
# told by its folder; the test programs (tests/) and benchmarks (bench/) may
# include any layer and are not read.
#
# The table is read from this comment, column by column under its heading.
# docs/architecture.md quotes it line for line; given DOC, the check fails
# unless that file holds the table's lines in order, each as it stands here
# (the spaces between columns aside), and reads no tree.
#
#   layer     folders                           Qt   may include
#   engine    terrain import sdk store about    no   engine
#   library   zeveruveze                        yes  engine library
#   seams     seams                             yes  engine seams
#   controls  controls                          yes  engine seams controls
#   view3d    view3d                            yes  engine view3d
#   forms     <engine folder>/ui                yes  engine seams controls forms
#   desktop   app                               yes  engine library seams controls forms view3d desktop
#   batch     cli                               yes  engine library view3d batch
#
# Every include is resolved as the compiler finds it: a "..." name beside the
# including file if a file of that name is there, else from the top of the
# tree, where the <...> names of the tree's folders are found too; ".." is
# followed in both. A name that reaches above the tree, or lands in a folder
# the table does not name, fails, as does any file in such a folder, so a new
# folder gets its row here. Other <...> names are the system's and Qt's
# (Qt's begin with Q), and only the Qt column is asked of them.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT AND NOT DEFINED DOC)
  message(FATAL_ERROR "check_layers: pass -DROOT=<source tree> or -DDOC=<document>")
endif()

# The table: the comment's lines from its heading to the first that is no row.
file(STRINGS "${CMAKE_CURRENT_LIST_FILE}" comment REGEX "^#")
set(table "")
foreach(line IN LISTS comment)
  if(line MATCHES "^#   layer ")
    set(table "${line}")
  elseif(table AND line MATCHES "^#   [a-z]")
    list(APPEND table "${line}")
  elseif(table)
    break()
  endif()
endforeach()

if(DEFINED DOC)
  set(quote "")
  foreach(row IN LISTS table)
    string(REGEX REPLACE "^#[ \t]+" "" row "${row}")
    string(REGEX REPLACE "[ \t]+" " " row "${row}")
    string(APPEND quote "${row}\n")
  endforeach()
  file(READ "${DOC}" doc)
  string(REGEX REPLACE "[ \t]+" " " doc "${doc}")
  string(REGEX REPLACE "\n " "\n" doc "${doc}")
  string(REGEX REPLACE " \n" "\n" doc "${doc}")
  string(FIND "${doc}" "\n${quote}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${DOC} does not quote the layer table of ${CMAKE_CURRENT_LIST_FILE}:\n${quote}")
  endif()
  message(STATUS "check_layers: ${DOC} quotes the layer table")
  return()
endif()

set(skipped_folders tests bench build packaging scripts docs)

# Each row's columns start where the heading's words do.
list(POP_FRONT table heading)
string(FIND "${heading}" "layer" layer_at)
string(FIND "${heading}" "folders" folders_at)
string(FIND "${heading}" "Qt" qt_at)
string(FIND "${heading}" "may include" allowed_at)
math(EXPR layer_length "${folders_at} - ${layer_at}")
math(EXPR folders_length "${qt_at} - ${folders_at}")
math(EXPR qt_length "${allowed_at} - ${qt_at}")
set(layers "")
set(top_folders "")
foreach(row IN LISTS table)
  string(SUBSTRING "${row}" ${layer_at} ${layer_length} layer)
  string(SUBSTRING "${row}" ${folders_at} ${folders_length} folders)
  string(SUBSTRING "${row}" ${qt_at} ${qt_length} qt)
  string(SUBSTRING "${row}" ${allowed_at} -1 allowed)
  string(STRIP "${layer}" layer)
  string(STRIP "${folders}" folders)
  string(STRIP "${qt}" qt_${layer})
  string(STRIP "${allowed}" allowed)
  separate_arguments(allowed_${layer} UNIX_COMMAND "${allowed}")
  list(APPEND layers ${layer})
  if(folders MATCHES "^<([a-z]+) folder>/([a-z]+)$")
    # A sub-folder of every folder of another layer.
    set(sub_parent_${layer} ${CMAKE_MATCH_1})
    set(sub_name_${layer} ${CMAKE_MATCH_2})
    set(sub_layers ${sub_layers} ${layer})
  else()
    separate_arguments(folders_${layer} UNIX_COMMAND "${folders}")
    list(APPEND top_folders ${folders_${layer}})
  endif()
endforeach()

# The layer of a path relative to ROOT ("terrain/raster/cell.h"), or "" when the
# table does not name its folder.
function(layer_of path out)
  string(REPLACE "/" ";" parts "${path}")
  list(LENGTH parts count)
  list(GET parts 0 top)
  set(layer "")
  foreach(candidate IN LISTS layers)
    if(top IN_LIST folders_${candidate})
      set(layer ${candidate})
    endif()
  endforeach()
  if(count GREATER 2)
    list(GET parts 1 second)
    foreach(sub IN LISTS sub_layers)
      if(layer STREQUAL sub_parent_${sub} AND second STREQUAL sub_name_${sub})
        set(layer ${sub})
        break()
      endif()
    endforeach()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# The path relative to ROOT that an include of `name` in `file` reaches, with
# ".." followed; it begins with "../" when it reaches above the tree, and is
# "" for a <...> name that is not the tree's.
function(resolve file kind name out)
  set(found "")
  if(kind STREQUAL "\"")
    get_filename_component(folder "${file}" DIRECTORY)
    if(folder)
      set(beside "${folder}/${name}")
      cmake_path(NORMAL_PATH beside)
      if(NOT beside MATCHES "^\\.\\./" AND EXISTS "${ROOT}/${beside}" AND NOT IS_DIRECTORY "${ROOT}/${beside}")
        set(found "${beside}")
      endif()
    endif()
  endif()
  if(found STREQUAL "")
    set(from_top "${name}")
    cmake_path(NORMAL_PATH from_top)
    string(REGEX MATCH "^[^/]*" top "${from_top}")
    if(kind STREQUAL "\"" OR top STREQUAL ".." OR top IN_LIST top_folders
       OR (IS_DIRECTORY "${ROOT}/${top}" AND NOT top STREQUAL "" AND from_top MATCHES "/"))
      set(found "${from_top}")
    endif()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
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
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)([>\"]).*" "\\1;\\2;\\3" inc "${line}")
    list(GET inc 0 kind)
    list(GET inc 1 name)
    list(GET inc 2 close)
    set(written "${kind}${name}${close}")
    resolve("${file}" "${kind}" "${name}" reached)
    if(reached STREQUAL "")
      if(qt_${layer} STREQUAL "no" AND name MATCHES "^Q")
        list(APPEND breaches "${file}: includes ${written}: the ${layer} layer does not use Qt")
      endif()
      continue()
    endif()
    if(NOT reached STREQUAL name)
      string(APPEND written " (that is \"${reached}\")")
    endif()
    if(reached MATCHES "^\\.\\.(/|$)")
      list(APPEND breaches "${file}: includes ${written}, which lies outside the tree")
      continue()
    endif()
    layer_of("${reached}" target)
    if(target STREQUAL "")
      list(APPEND breaches "${file}: includes ${written}, which lies in no layer")
    elseif(NOT target IN_LIST allowed_${layer})
      list(APPEND breaches "${file}: includes ${written}: the ${layer} layer may not include the ${target} layer")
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
