# Runs cmake/WorkFolder.cmake on a small built folder and a work folder a
# player has used, and checks what it copied and what it left.
#
#   cmake -DSCRIPT=<cmake/WorkFolder.cmake> -DSCRATCH=<scratch folder> -P check.cmake
cmake_minimum_required(VERSION 3.25)

set(_built ${SCRATCH}/built)
set(_work ${SCRATCH}/work)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${_built}/config ${_built}/res ${_work}/config ${_work}/res ${_work}/saves/save1)
file(WRITE ${SCRATCH}/files.txt "config/keyboard.ini\nres/texts.res\nres/sfx.res\n")

# Stamps a file with a fixed time, so the order never hangs on the clock.
function(write path text stamp)
  file(WRITE ${path} "${text}")
  execute_process(COMMAND touch -d ${stamp} ${path} RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "touch -d ${stamp} ${path} failed")
  endif()
endfunction()
write(${_built}/config/keyboard.ini "built keys" 2021-01-01)
write(${_built}/res/texts.res "built texts" 2021-01-01)
write(${_built}/res/sfx.res "built sounds" 2021-01-01)
# Beside the list: not the work folder's business.
write(${_built}/res/stray.res "stray" 2021-01-01)
# The player bound keys after the build; the texts are an older build's; the
# sounds are missing; a save was made.
write(${_work}/config/keyboard.ini "player's keys" 2022-01-01)
write(${_work}/res/texts.res "older texts" 2020-01-01)
write(${_work}/saves/save1/game.sav "the player's save" 2022-01-01)

execute_process(COMMAND ${CMAKE_COMMAND} -DFROM=${_built} -DTO=${_work} -DLIST=${SCRATCH}/files.txt -P ${SCRIPT}
  RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "WorkFolder.cmake failed (${code})")
endif()

set(_faults)
foreach(_case
    "config/keyboard.ini|player's keys"
    "res/texts.res|built texts"
    "res/sfx.res|built sounds"
    "saves/save1/game.sav|the player's save")
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _path)
  list(GET _parts 1 _want)
  set(_text "")
  if(EXISTS ${_work}/${_path})
    file(READ ${_work}/${_path} _text)
  endif()
  if(NOT _text STREQUAL _want)
    list(APPEND _faults "${_path}: \"${_text}\", not \"${_want}\"")
  endif()
endforeach()
if(EXISTS ${_work}/res/stray.res)
  list(APPEND _faults "res/stray.res was copied though the list does not name it")
endif()

# A second run copies nothing: the copies count as newer than the built files.
execute_process(COMMAND ${CMAKE_COMMAND} -DFROM=${_built} -DTO=${_work} -DLIST=${SCRATCH}/files.txt -P ${SCRIPT}
  OUTPUT_VARIABLE _again RESULT_VARIABLE code)
if(NOT code EQUAL 0 OR _again MATCHES "copied")
  list(APPEND _faults "the second run copied again: ${_again}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "the work folder after the update:\n  ${_text}")
endif()
message(STATUS "the work folder kept the player's files and took the built ones")
