# Builds the project from clean and counts the compiler warnings of its own
# code; fails when there is one.
#
#   cmake [-DBUILD_DIR=<build>] -P cmake/CheckWarnings.cmake
#
# <build> is the build folder (default: $BUILD_DIR, else build/ in the tree),
# configured as scripts/setup does (Release, Ninja); run scripts/setup once
# before, for the npm packages. The folder is cleaned and built again with
# "-k 0", so that every unit compiles even after a failed one; ccache, when
# present, replays the warnings of the units it serves. The whole build log is
# kept in <build>/warnings.log.
#
# Own code is every file of the tree outside the build folder and
# node_modules; a warning of a header is counted once, however many units
# include it. The script prints each warning of the own code (file:line: text),
# the count per folder, then how many compile commands carry -Wall -Wextra and
# how many compile generated code with -w. Other warnings (system headers,
# generated code, the linker) are counted and listed apart; they do not fail
# the check.
cmake_minimum_required(VERSION 3.25)

get_filename_component(tree ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT BUILD_DIR)
  if(DEFINED ENV{BUILD_DIR})
    set(BUILD_DIR $ENV{BUILD_DIR})
  else()
    set(BUILD_DIR ${tree}/build)
  endif()
endif()
get_filename_component(build ${BUILD_DIR} ABSOLUTE)
set(log ${build}/warnings.log)

execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${build} -G Ninja -DCMAKE_BUILD_TYPE=Release
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring ${build} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target clean OUTPUT_QUIET)
message(STATUS "building ${build} from clean (log: ${log})")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} -- -k 0
                OUTPUT_FILE ${log} ERROR_FILE ${log} RESULT_VARIABLE build_failed)

# One list entry a line; a semicolon of a line is kept aside as <sc>.
file(READ ${log} lines)
string(REPLACE ";" "<sc>" lines "${lines}")
string(REPLACE "\n" ";" lines "${lines}")
list(FILTER lines INCLUDE REGEX "warning: ")
set(own)
set(other)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^: ]+):([0-9]+):([0-9]+): warning: (.*)$")
    set(file ${CMAKE_MATCH_1})
    set(where "${CMAKE_MATCH_2}")
    set(what "${CMAKE_MATCH_4}")
    # The compiler names a file as the command line or an include path gave it:
    # absolute, or relative to the build folder.
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${build} NORMALIZE OUTPUT_VARIABLE file)
    cmake_path(IS_PREFIX tree ${file} NORMALIZE in_tree)
    cmake_path(IS_PREFIX build ${file} NORMALIZE in_build)
    string(FIND "${file}" "${tree}/node_modules/" in_modules)
    if(in_tree AND NOT in_build AND in_modules EQUAL -1)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${tree})
      list(APPEND own "${file}:${where}: warning: ${what}")
      continue()
    endif()
  endif()
  list(APPEND other "${line}")
endforeach()
list(REMOVE_DUPLICATES own)
list(SORT own COMPARE NATURAL)
list(LENGTH own own_count)
list(REMOVE_DUPLICATES other)
list(LENGTH other other_count)

# Folders: the first level, or the first two below platform/, corekit/ and cirrolanode/.
set(folders)
string(ASCII 59 semicolon)
foreach(entry IN LISTS own)
  string(REPLACE "<sc>" "${semicolon}" shown "${entry}")
  message("${shown}")
  if(entry MATCHES "^((platform|corekit|cirrolanode)/[^/]+)/")
    list(APPEND folders ${CMAKE_MATCH_1})
  elseif(entry MATCHES "^([^/]+)/")
    list(APPEND folders ${CMAKE_MATCH_1})
  else()
    list(APPEND folders "(top)")
  endif()
endforeach()
set(seen ${folders})
list(REMOVE_DUPLICATES seen)
foreach(folder IN LISTS seen)
  set(n 0)
  foreach(f IN LISTS folders)
    if(f STREQUAL folder)
      math(EXPR n "${n} + 1")
    endif()
  endforeach()
  message("  ${folder}: ${n}")
endforeach()

file(STRINGS ${build}/compile_commands.json commands REGEX "\"command\": ")
list(LENGTH commands total)
set(warned 0)
set(quiet 0)
foreach(command IN LISTS commands)
  if(command MATCHES " -Wall " AND command MATCHES " -Wextra ")
    math(EXPR warned "${warned} + 1")
  endif()
  if(command MATCHES " -w ")
    math(EXPR quiet "${quiet} + 1")
  endif()
endforeach()
message("compile commands: ${total}, with -Wall -Wextra: ${warned}, generated code with -w: ${quiet}")
message("warnings outside the own code (system headers, generated code, linker): ${other_count}")
foreach(line IN LISTS other)
  string(REPLACE "<sc>" "${semicolon}" shown "${line}")
  message("  ${shown}")
endforeach()
if(build_failed)
  message(FATAL_ERROR "the build failed; see ${log}")
endif()
if(own_count GREATER 0)
  message(FATAL_ERROR "${own_count} warnings in the project's own code")
endif()
message("no warnings in the project's own code")
