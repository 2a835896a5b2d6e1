# The demo game data: readable sources under content/, built by the project's
# own tools into one folder, DM_DEMO_DATA_DIR (<build tree>/demo-data), which
# only the build writes: tests and benchmarks read it or play in copies of it.
# The game itself plays in the work folder DM_WORK_FOLDER (<build tree>/data,
# `make run`), where the player's saves, settings files and key bindings
# stay: each build copies into it the built files that are missing there or
# newer than its own (cmake/WorkFolder.cmake), and nothing else.
#
# Every built file is one call in content/CMakeLists.txt:
#
#   dm_demo_data(<output> FROM <source> [TOOL <tool target> <verb>] [DEPENDS <file>...])
#
#   <output>  the file's path inside the data folder, e.g. res/texts.res
#   FROM      a file or folder under content/; every file of a folder is a
#             dependency (files added later are found at the next build)
#   TOOL      the project tool that makes it, run as
#             `<tool> <verb> <source> <output>`; without TOOL the source file
#             is copied as it is
#   DEPENDS   further files under content/ that the tool reads beside the
#             source (the scripts a zone object source names)
#
# A new file kind needs its tool to take that form, and one call. The tools
# write no time stamps and order members by name, so the same sources always
# give the same bytes; the test DemoData.RebuildIsByteIdentical builds the
# whole folder again elsewhere and compares every file.
set(DM_CONTENT_DIR ${PROJECT_SOURCE_DIR}/content)
set(DM_DEMO_DATA_DIR ${CMAKE_BINARY_DIR}/demo-data)
set(DM_WORK_FOLDER ${CMAKE_BINARY_DIR}/data)
# Every built file's path inside the folder, one a line: the files the work
# folder is brought up to date with, and all DM_DEMO_DATA_DIR may hold.
set(DM_DEMO_DATA_LIST ${CMAKE_BINARY_DIR}/demo-data-files.txt)

function(dm_demo_data output)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FROM" "TOOL;DEPENDS")
  if(NOT arg_FROM)
    message(FATAL_ERROR "dm_demo_data(${output}): FROM is missing")
  endif()
  set(source ${DM_CONTENT_DIR}/${arg_FROM})
  set(target_file ${DM_DEMO_DATA_DIR}/${output})
  if(IS_DIRECTORY ${source})
    file(GLOB_RECURSE depends CONFIGURE_DEPENDS ${source}/*)
  elseif(EXISTS ${source})
    set(depends ${source})
  else()
    message(FATAL_ERROR "dm_demo_data(${output}): no source ${source}")
  endif()
  foreach(extra ${arg_DEPENDS})
    list(APPEND depends ${DM_CONTENT_DIR}/${extra})
  endforeach()
  if(arg_TOOL)
    list(LENGTH arg_TOOL count)
    if(NOT count EQUAL 2)
      message(FATAL_ERROR "dm_demo_data(${output}): TOOL takes a target and a verb")
    endif()
    list(GET arg_TOOL 0 tool)
    list(GET arg_TOOL 1 verb)
    set(command $<TARGET_FILE:${tool}> ${verb} ${source} ${target_file})
    list(APPEND depends ${tool})
    set(step "${tool}|${verb}|${source}|${output}")
  else()
    set(command ${CMAKE_COMMAND} -E copy ${source} ${target_file})
    set(step "copy||${source}|${output}")
  endif()
  get_filename_component(folder ${target_file} DIRECTORY)
  add_custom_command(OUTPUT ${target_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${command}
    DEPENDS ${depends}
    COMMENT "Demo data: ${output}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY DM_DEMO_DATA_OUTPUTS ${target_file})
  set_property(GLOBAL APPEND PROPERTY DM_DEMO_DATA_FILES ${output})
  set_property(GLOBAL APPEND PROPERTY DM_DEMO_DATA_STEPS "${step}")
endfunction()

# Ends content/CMakeLists.txt: the target dm_demo_data that builds every file
# (part of the default build), the target dm_work_folder that brings the work
# folder up to date after it, the list of the built files and the script
# behind the rebuild test.
function(dm_demo_data_target)
  get_property(outputs GLOBAL PROPERTY DM_DEMO_DATA_OUTPUTS)
  get_property(files GLOBAL PROPERTY DM_DEMO_DATA_FILES)
  get_property(steps GLOBAL PROPERTY DM_DEMO_DATA_STEPS)
  add_custom_target(dm_demo_data ALL DEPENDS ${outputs})
  list(JOIN files "\n" listing)
  file(CONFIGURE OUTPUT ${DM_DEMO_DATA_LIST} CONTENT "${listing}\n" @ONLY)
  add_custom_target(dm_work_folder ALL
    COMMAND ${CMAKE_COMMAND} -DFROM=${DM_DEMO_DATA_DIR} -DTO=${DM_WORK_FOLDER} -DLIST=${DM_DEMO_DATA_LIST}
            -P ${PROJECT_SOURCE_DIR}/cmake/WorkFolder.cmake
    COMMENT "Work folder: built files brought into ${DM_WORK_FOLDER}"
    VERBATIM)
  add_dependencies(dm_work_folder dm_demo_data)
  set(lines "")
  foreach(step ${steps})
    string(REPLACE "|" ";" parts "${step}")
    list(GET parts 0 tool)
    list(GET parts 1 verb)
    list(GET parts 2 source)
    list(GET parts 3 output)
    if(tool STREQUAL "copy")
      set(program "")
    else()
      set(program "$<TARGET_FILE:${tool}>")
    endif()
    string(APPEND lines "dm_demo_step(\"${program}\" \"${verb}\" \"${source}\" \"${output}\")\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/demo-data-rebuild.cmake CONTENT
"# Generated: builds the demo data again into DEST and compares every file
# with the one in REF. Run by the test DemoData.RebuildIsByteIdentical.
include(${PROJECT_SOURCE_DIR}/cmake/DemoDataRebuild.cmake)
${lines}")
endfunction()
