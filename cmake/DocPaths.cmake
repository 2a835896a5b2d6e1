# Every path a document names in backticks exists in the repository, so the
# map newcomers read does not point at files that have gone.
#
#   cmake -DSOURCE_DIR=<repository> -DDOC=docs/architecture.md -P cmake/DocPaths.cmake
#
# A backticked word is taken as a path when it holds a slash; "*" matches as
# in a file glob, and words with a placeholder ("<name>") are passed over.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT DOC)
  message(FATAL_ERROR "DocPaths: SOURCE_DIR and DOC must be set")
endif()

file(READ "${SOURCE_DIR}/${DOC}" _text)
string(REGEX MATCHALL "`[^`\n]+`" _quoted "${_text}")
set(_missing)
set(_checked 0)
foreach(_word IN LISTS _quoted)
  string(REGEX REPLACE "^`(.*)`$" "\\1" _path "${_word}")
  if(NOT _path MATCHES "/" OR _path MATCHES "[<> ]")
    continue()
  endif()
  string(REGEX REPLACE "/$" "" _path "${_path}")
  math(EXPR _checked "${_checked} + 1")
  if(_path MATCHES "\\*")
    file(GLOB _found "${SOURCE_DIR}/${_path}")
    if(NOT _found)
      list(APPEND _missing "${_path}")
    endif()
  elseif(NOT EXISTS "${SOURCE_DIR}/${_path}")
    list(APPEND _missing "${_path}")
  endif()
endforeach()

if(_missing)
  list(REMOVE_DUPLICATES _missing)
  list(JOIN _missing "\n  " _lines)
  message(FATAL_ERROR "DocPaths: ${DOC} names paths that do not exist:\n  ${_lines}")
endif()
message(STATUS "DocPaths: ${DOC}: all ${_checked} named paths exist")
