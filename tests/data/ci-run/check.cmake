# Runs .ci/run with a stand-in for make that notes the CI variable it was
# given and stops the run, and checks that CI's run tells the tests it is CI:
# CI set when it was not, and a value already set kept.
#
#   cmake -DSOURCE_DIR=<source> -DSCRATCH=<scratch folder> -P check.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/bin)
file(WRITE ${SCRATCH}/bin/make "#!/bin/sh\nprintf '%s' \"\${CI-unset}\" > '${SCRATCH}/ci'\nexit 3\n")
file(CHMOD ${SCRATCH}/bin/make PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(_faults)
foreach(_case "unset|true" "yes|yes" "false|false")
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _given)
  list(GET _parts 1 _want)
  set(_ci --unset=CI)
  if(NOT _given STREQUAL "unset")
    set(_ci CI=${_given})
  endif()
  file(REMOVE ${SCRATCH}/ci)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_ci} "PATH=${SCRATCH}/bin:$ENV{PATH}" ${SOURCE_DIR}/.ci/run
                  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE _code)
  set(_seen "(make was not run)")
  if(EXISTS ${SCRATCH}/ci)
    file(READ ${SCRATCH}/ci _seen)
  endif()
  if(NOT _seen STREQUAL _want)
    list(APPEND _faults "CI ${_given}: make saw CI ${_seen}, wanted ${_want}")
  endif()
  if(_code EQUAL 0)
    list(APPEND _faults "CI ${_given}: .ci/run went on after make failed")
  endif()
endforeach()
if(_faults)
  string(REPLACE ";" "\n  " _faults "${_faults}")
  message(FATAL_ERROR ".ci/run:\n  ${_faults}")
endif()
