# Brings the game's work folder up to date with the built demo data:
#
#   cmake -DFROM=<built demo data> -DTO=<work folder> -DLIST=<built files list> -P WorkFolder.cmake
#
# Each file the list names is copied from FROM into TO where TO lacks it or
# holds an older copy. What the player made or changed in the work folder
# since (saves, the key bindings the options wrote) is left as it is, unless
# the build made that file again afterwards.
cmake_minimum_required(VERSION 3.25)

foreach(_var FROM TO LIST)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "WorkFolder: ${_var} must be set")
  endif()
endforeach()

file(STRINGS ${LIST} _files)
set(_copied 0)
foreach(_file IN LISTS _files)
  set(_from "${FROM}/${_file}")
  set(_to "${TO}/${_file}")
  if(NOT EXISTS "${_from}")
    message(FATAL_ERROR "WorkFolder: ${_from} was not built")
  endif()
  # IS_NEWER_THAN also holds when the work folder lacks the file, and when
  # both carry the same time stamp.
  if(NOT EXISTS "${_to}" OR "${_from}" IS_NEWER_THAN "${_to}")
    get_filename_component(_folder "${_to}" DIRECTORY)
    file(MAKE_DIRECTORY "${_folder}")
    # The copy is stamped now, so it counts as the work folder's own until
    # the build makes the file again.
    file(COPY_FILE "${_from}" "${_to}")
    file(TOUCH_NOCREATE "${_to}")
    math(EXPR _copied "${_copied} + 1")
  endif()
endforeach()
if(_copied GREATER 0)
  message(STATUS "WorkFolder: ${_copied} built files copied into ${TO}")
endif()
