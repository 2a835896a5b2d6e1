# Shared build settings for every project target.
add_library(dm_options INTERFACE)
target_compile_options(dm_options INTERFACE
  -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wformat=2 -Wformat-security
  -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual -Wno-missing-field-initializers)
if(DM_WERROR)
  target_compile_options(dm_options INTERFACE -Werror)
endif()
target_include_directories(dm_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(dm_options INTERFACE DM_VERSION="${PROJECT_VERSION}")
if(DM_SANITIZE)
  target_compile_options(dm_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The sanitizer builds' executables are the tests and their tools: linked
  # at a fixed address they need no two million start-up relocations, which
  # take a quarter of a test process's start and most of its link.
  target_link_options(dm_options INTERFACE -fsanitize=address,undefined -no-pie)
endif()
# The gold linker links the large test executables three times faster than
# the default one; where it is missing the default links.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold DM_HAVE_GOLD)
if(DM_HAVE_GOLD)
  target_link_options(dm_options INTERFACE -fuse-ld=gold)
endif()
if(DM_TSAN)
  if(DM_SANITIZE)
    message(FATAL_ERROR "DM_TSAN and DM_SANITIZE exclude each other")
  endif()
  target_compile_options(dm_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(dm_options INTERFACE -fsanitize=thread)
endif()
if(DM_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz executables link its runtime.
  target_compile_options(dm_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Unity builds: a target's sources compiled in batches, each batch as one
# translation unit. Most of a test source's processor time goes to the
# standard library's and GoogleTest's headers, which a batch reads once: the
# AI tests take 156 s of processor time in batches of 16 against 338 s source
# by source. The test executables and the libraries are built so. Sources of
# one batch share a translation unit, so their file-scope names (helpers,
# types and constants in anonymous namespaces, `using namespace`) must not
# clash; scripts/clang-check reads each batch as the build compiles it.
option(DM_UNITY "Compile each target's sources in batches, each batch as one translation unit" ON)
function(dm_unity target batch)
  if(DM_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# The debug builds' own test code (test executables, seed runners, benchmarks)
# is compiled at -Og without line tables: the sanitizers still check every
# line of it, the game's code it calls keeps the preset's -O1 and line
# tables, and a unity batch of tests compiles in less than half the time
# (GoogleTest's assertions are most of the code there, and at -O1 or with
# line tables GCC spends most of a batch's time on them). -Og rather than
# -O0: the linker keeps one copy of each inline function of the game's
# headers, often the test code's, and at -O0 that copy slows the plays.
function(dm_light_code target)
  if(NOT DM_FUZZ)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-Og -g0>)
  endif()
endfunction()

# One static library per subsystem folder: every .cpp in the folder and its
# subfolders except main.cpp.
# dm_subsystem(NAME DEPS...) makes target dm_<NAME>.
function(dm_subsystem name)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A folder's main.cpp belongs to its executable, not to its library.
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  add_library(dm_${name} STATIC ${_srcs})
  target_link_libraries(dm_${name} PUBLIC dm_options ${ARGN})
  dm_unity(dm_${name} 16)
  if(DM_UNITY)
    # A class of the library may hold a member of a type from its source's
    # anonymous namespace; in a batch GCC takes the included source for a
    # header shared between translation units, which it is not.
    target_compile_options(dm_${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # Sources named in DM_UNITY_ALONE (paths under the folder) are compiled on
  # their own: their file-local names clash with another source's.
  foreach(_alone ${DM_UNITY_ALONE})
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${_alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# Every test executable's main (tests/support/gtest_main.cpp) and how its
# tests become ctest cases (dm_register_gtest).
include(${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake)

# Tests of one subsystem: every *_test.cpp under the folder becomes part of one
# test executable dm_<NAME>_tests. Its tests reach ctest one case per suite
# (<NAME>/<Suite>, see cmake/GTestSuites.cmake), or one case per test where
# the folder sets DM_TESTS_ONE_BY_ONE before the call: there ctest properties
# (locks, fixtures, weights) name single tests. The sources are compiled in
# unity batches of 16.
function(dm_subsystem_tests name)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(dm_${name}_tests ${_srcs})
  dm_unity(dm_${name}_tests 16)
  if(DM_UNITY)
    # A test's fixture lives in its source's anonymous namespace and GoogleTest
    # derives each test's class from it outside; in a batch every source is
    # an included file, where GCC takes that for a header shared between
    # translation units, which it is not.
    target_compile_options(dm_${name}_tests PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  dm_light_code(dm_${name}_tests)
  target_link_libraries(dm_${name}_tests PRIVATE dm_options ${ARGN} dm_gtest_main GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(dm_${name}_tests PRIVATE
    DM_REFDATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    DM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DM_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    DM_DEMO_DATA_DIR="${DM_DEMO_DATA_DIR}")
  # Tests that run on the demo data find it built; the others do not wait
  # for the tools and the data (a folder reads it when a test names
  # DM_DEMO_DATA_DIR or includes a shared helper that does).
  if(TARGET dm_demo_data)
    file(GLOB _helpers ${PROJECT_SOURCE_DIR}/tests/support/*.h)
    set(_readers "DM_DEMO_DATA_DIR")
    foreach(_helper ${_helpers})
      file(STRINGS ${_helper} _uses REGEX "DM_DEMO_DATA_DIR")
      if(_uses)
        get_filename_component(_helper_name ${_helper} NAME)
        string(REPLACE "." "\\." _helper_name ${_helper_name})
        string(APPEND _readers "|support/${_helper_name}")
      endif()
    endforeach()
    foreach(_src ${_srcs})
      file(STRINGS ${_src} _uses REGEX "${_readers}")
      if(_uses)
        add_dependencies(dm_${name}_tests dm_demo_data)
        break()
      endif()
    endforeach()
  endif()
  # Each build tree gets its own temporary folder, so suites of several
  # checkouts running at once never share scratch files.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tmp)
  # A case that hangs still ends at its time-out: ten minutes, or what the
  # folder sets in DM_TESTS_TIMEOUT (seconds) before the call.
  set(_one_by_one)
  if(DM_TESTS_ONE_BY_ONE)
    set(_one_by_one ONE_BY_ONE)
  endif()
  set(_timeout 600)
  if(DM_TESTS_TIMEOUT)
    set(_timeout ${DM_TESTS_TIMEOUT})
  endif()
  dm_register_gtest(dm_${name}_tests LABEL ${name} WORKDIR ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT ${_timeout}
                    TMPDIR ${CMAKE_BINARY_DIR}/tmp ${_one_by_one})
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in the
# order given, so new subsystems plug in without editing this file.
function(dm_add_existing)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
