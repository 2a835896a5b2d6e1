# The folders of src/ stand on floors, lowest first. A folder may include
# headers of its own folder and of folders on lower floors only, and its
# library may link only libraries of lower floors; folders that share a floor
# know nothing of each other. docs/architecture.md draws the same floors.
#
#   cmake -DSOURCE_DIR=<repository> -P cmake/IncludeLayers.cmake
#
# prints every include line and link dependency that reaches sideways or up
# (file:line, the two folders and their floors) and fails when there is one.
cmake_minimum_required(VERSION 3.25)

set(DM_FLOORS
  "platform"
  "core"
  "gfx net audio"
  "models ai"
  "rpg"
  "world"
  "units"
  "party"
  "script"
  "server"
  "client"
  "terrain effects"
  "ui"
  "screens"
  "app")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "IncludeLayers: SOURCE_DIR is not set")
endif()

set(_floor 1)
set(_known)
foreach(_row IN LISTS DM_FLOORS)
  string(REPLACE " " ";" _names "${_row}")
  foreach(_name IN LISTS _names)
    set(_floor_of_${_name} ${_floor})
    list(APPEND _known ${_name})
  endforeach()
  math(EXPR _floor "${_floor} + 1")
endforeach()

set(_faults 0)
set(_lines "")

# Folders of src/ that are missing from the floors are faults too: a new
# folder takes its place in the order before it joins the build.
file(GLOB _folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(_folder IN LISTS _folders)
  if(IS_DIRECTORY ${SOURCE_DIR}/src/${_folder} AND NOT _folder IN_LIST _known)
    string(APPEND _lines "src/${_folder}/: the folder stands on no floor\n")
    math(EXPR _faults "${_faults} + 1")
  endif()
endforeach()

# Include lines.
file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
list(SORT _files)
foreach(_file IN LISTS _files)
  string(REGEX REPLACE "^src/([^/]+)/.*" "\\1" _from "${_file}")
  if(NOT DEFINED _floor_of_${_from})
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${_file} _text)
  set(_number 0)
  foreach(_line IN LISTS _text)
    math(EXPR _number "${_number} + 1")
    if(NOT _line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/")
      continue()
    endif()
    set(_to "${CMAKE_MATCH_1}")
    if(_to STREQUAL _from OR NOT DEFINED _floor_of_${_to})
      continue()
    endif()
    if(NOT _floor_of_${_to} LESS _floor_of_${_from})
      string(APPEND _lines "${_file}:${_number}: ${_from} (floor ${_floor_of_${_from}}) includes ${_to} (floor ${_floor_of_${_to}})\n")
      math(EXPR _faults "${_faults} + 1")
    endif()
  endforeach()
endforeach()

# Link dependencies: dm_subsystem(name dm_a dm_b ...) in each folder.
file(GLOB _lists RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*/CMakeLists.txt)
list(SORT _lists)
foreach(_list IN LISTS _lists)
  string(REGEX REPLACE "^src/([^/]+)/.*" "\\1" _from "${_list}")
  if(NOT DEFINED _floor_of_${_from})
    continue()
  endif()
  file(READ ${SOURCE_DIR}/${_list} _text)
  string(REGEX MATCHALL "dm_[a-z0-9_]+" _targets "${_text}")
  foreach(_target IN LISTS _targets)
    string(REGEX REPLACE "^dm_" "" _to "${_target}")
    if(_to STREQUAL _from OR NOT DEFINED _floor_of_${_to})
      continue()
    endif()
    if(NOT _floor_of_${_to} LESS _floor_of_${_from})
      string(APPEND _lines "${_list}: dm_${_from} (floor ${_floor_of_${_from}}) links ${_target} (floor ${_floor_of_${_to}})\n")
      math(EXPR _faults "${_faults} + 1")
    endif()
  endforeach()
endforeach()

if(_faults GREATER 0)
  message(NOTICE "${_lines}${_faults} include lines or links reach a folder that is not on a lower floor")
  message(FATAL_ERROR "The folders' floors are broken")
endif()
message(STATUS "Every folder includes and links only folders on lower floors")
