# The built demo data holds the built files and nothing else: no save, no
# settings or folders a game run makes, which would reach every test that
# copies the folder.
#
#   cmake -DDIR=<built demo data> -DLIST=<built files list> -P DemoDataFiles.cmake
cmake_minimum_required(VERSION 3.25)

foreach(_var DIR LIST)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "DemoDataFiles: ${_var} must be set")
  endif()
endforeach()

file(STRINGS ${LIST} _built)
file(GLOB_RECURSE _present LIST_DIRECTORIES false RELATIVE ${DIR} ${DIR}/*)
# Empty folders hold no file but show that something ran there.
file(GLOB_RECURSE _folders LIST_DIRECTORIES true RELATIVE ${DIR} ${DIR}/*)
set(_strays)
foreach(_path IN LISTS _present)
  if(NOT _path IN_LIST _built)
    list(APPEND _strays "${_path}")
  endif()
endforeach()
foreach(_path IN LISTS _folders)
  if(IS_DIRECTORY ${DIR}/${_path})
    file(GLOB _inside ${DIR}/${_path}/*)
    if(NOT _inside)
      list(APPEND _strays "${_path}/")
    endif()
  endif()
endforeach()
if(_strays)
  list(JOIN _strays "\n  " _text)
  message(FATAL_ERROR "${DIR} holds what the build did not make:\n  ${_text}")
endif()
list(LENGTH _built _count)
message(STATUS "${DIR}: the ${_count} built files and nothing else")
