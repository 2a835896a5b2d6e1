# Builds the small project beside this file, whose tests pass, fail and skip
# in every mix, and checks how its ctest reports each case: a case with a
# failure fails (whatever else was skipped), a case is skipped only when
# every test it ran was skipped and nothing failed, and a run with a failed
# case fails while one with only passed and skipped cases passes.
#
#   cmake -DDM_SOURCE_DIR=<source> -DSCRATCH=<scratch folder> -DCXX=<compiler>
#         [-DLAUNCHER=<compiler launcher>] -P check.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
set(_launcher)
if(LAUNCHER)
  set(_launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${SCRATCH} -G Ninja
                        -DDM_SOURCE_DIR=${DM_SOURCE_DIR} -DCMAKE_CXX_COMPILER=${CXX} ${_launcher}
                OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _code)
if(NOT _code EQUAL 0)
  message(FATAL_ERROR "configuring the small project failed (${_code}):\n${_out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH}
                OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _code)
if(NOT _code EQUAL 0)
  message(FATAL_ERROR "building the small project failed (${_code}):\n${_out}")
endif()

execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${SCRATCH} -j 4
                OUTPUT_VARIABLE _all ERROR_VARIABLE _all RESULT_VARIABLE _all_code)
set(_faults)
foreach(_case
    "suites/Passes|Passed" "suites/Fails|Failed" "suites/Skips|Skipped" "suites/SkipsAndPasses|Passed"
    "suites/FailsAndSkips|Failed" "suites/FailsThenSkips|Failed" "suites/FailingSetUp|Failed"
    "Passes.Passes|Passed" "Fails.Fails|Failed" "Skips.Skips|Skipped" "SkipsAndPasses.Skips|Skipped"
    "SkipsAndPasses.Passes|Passed" "FailsAndSkips.Fails|Failed" "FailsAndSkips.Skips|Skipped"
    "FailsThenSkips.FailsThenSkips|Failed" "FailingSetUp.Skips|Failed")
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _want)
  string(REPLACE "." "\\." _pattern "${_name}")
  if(NOT _all MATCHES "#[0-9]+: ${_pattern} \\.+ *(\\*\\*\\*)?(Passed|Failed|Skipped)")
    list(APPEND _faults "${_name}: not in ctest's report")
  elseif(NOT CMAKE_MATCH_2 STREQUAL _want)
    list(APPEND _faults "${_name}: ${CMAKE_MATCH_2}, wanted ${_want}")
  endif()
endforeach()
if(_all_code EQUAL 0)
  list(APPEND _faults "the run with failed cases passed")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${SCRATCH} -j 4 -E Fail
                OUTPUT_VARIABLE _clean ERROR_VARIABLE _clean RESULT_VARIABLE _clean_code)
if(NOT _clean_code EQUAL 0)
  list(APPEND _faults "the run of only passing and skipping cases failed (${_clean_code})")
endif()
if(_faults)
  string(REPLACE ";" "\n  " _faults "${_faults}")
  message(FATAL_ERROR "ctest reports the small project's cases wrongly:\n  ${_faults}\nctest said:\n${_all}")
endif()
message(STATUS "every case is reported as it ended")
